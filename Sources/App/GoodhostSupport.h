#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "Goodhost/GoodhostConfig.h"
#include "Murmur/FeedbackTransport.h"
#include "Murmur/FeedbackView.h"
#include "System/HttpTransport.h"
#include "System/Logger.h"

namespace meterlark {

// The feedback form's own window: fixed at the form's size, always dark, closed by Escape and by
// Ctrl+W exactly (Ctrl+Shift+W is left to whatever else wants it).
class FeedbackWindow : public QWidget {
  public:
    FeedbackWindow();
    // Fills the window; make the content with the window as its parent, so it is dark from the start.
    void setContent(QWidget* content);
};

// The app's one self-presentation configuration, and the panel menu's "Send Feedback…" and
// "Leave a Tip".
class GoodhostSupport : public QObject {
    Q_OBJECT

  public:
    // Opens a URL; calls back later with whether it was opened.
    using OpenURL = std::function<void(const QUrl& url, std::function<void(bool opened)> done)>;
    using PresentAlert = std::function<void(const QString& title, const QString& message)>;

    // An empty `openURL` starts xdg-open; an empty `presentAlert` shows a warning box. `submit`
    // replaces the form's submission (tests); empty, it posts to the configured endpoint through
    // feedbackTransport().
    explicit GoodhostSupport(goodhost::GoodhostConfig config, OpenURL openURL = {},
                             PresentAlert presentAlert = {}, murmur::SubmitFunction submit = {});
    ~GoodhostSupport() override;

    // The app's configuration: slug "meterlark", the desktop's accent colour, the maker's endpoints
    // on the host this build was given, no log attachment. Needs the QApplication.
    static goodhost::GoodhostConfig appConfig();
    // Built on first use over appConfig().
    static GoodhostSupport& shared();
    // The feedback kit's way to the server: `transport`, the shared one when empty, so the form
    // goes out as every request of the app does.
    static murmur::FeedbackTransport feedbackTransport(HttpTransport transport = {});

    // Shows the feedback window, or brings the open one forward with its draft.
    void showFeedback();
    // Opens the tip page in the default browser; when that fails, logs it and says so in a warning
    // that shows the full address.
    void leaveTip();

    const goodhost::GoodhostConfig& config() const { return config_; }
    FeedbackWindow* feedbackWindow() const { return feedbackWindow_; }

  private:
    goodhost::GoodhostConfig config_;
    OpenURL openURL_;
    PresentAlert presentAlert_;
    murmur::SubmitFunction submit_;
    Logger logger_{"Goodhost"};
    // Cleared when the window closes (it deletes itself), so the next one starts a new draft.
    QPointer<FeedbackWindow> feedbackWindow_;
};

}  // namespace meterlark
