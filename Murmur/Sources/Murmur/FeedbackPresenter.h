#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "Murmur/FeedbackSubmission.h"

class QAction;
class QObject;

namespace murmur {

// Shows the feedback form in a window of its own, one at a time. When another window of the
// application is active the form opens as a sheet on it (a window-modal child); otherwise it opens
// centred on the screen.
class FeedbackPresenter {
  public:
    static FeedbackPresenter& shared();

    // How the forms it shows reach the server: the host's transport, set once before the first form.
    // Without one, sending fails as a connection that could not be made.
    void setTransport(FeedbackTransport transport) { transport_ = std::move(transport); }

    // Shows a new form, or brings the open one forward with its draft. A form open as a sheet is
    // left as it is. `config` is used only when a new form is made.
    void present(const FeedbackConfig& config);

    // The window showing the form, while there is one.
    QWidget* window() const { return window_; }
    bool isSheet() const { return window_ && window_->parentWidget(); }

  private:
    FeedbackTransport transport_;
    // Cleared when the window closes: it deletes itself, and the next form starts a new draft.
    QPointer<QWidget> window_;
};

// The "Send Feedback…" command, for a host's menu.
class FeedbackCommands {
  public:
    explicit FeedbackCommands(FeedbackConfig config) : config_(std::move(config)) {}

    // The command as an action owned by `parent`; it opens the form through the shared presenter.
    QList<QAction*> makeActions(QObject* parent) const;

  private:
    FeedbackConfig config_;
};

}  // namespace murmur
