#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "Murmur/FeedbackDraft.h"
#include "Murmur/FeedbackSubmission.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace meterlark::widgets {
class ElidedLabel;
}

namespace murmur {

using ElidedLabel = meterlark::widgets::ElidedLabel;
class ConsentFrame;
class SegmentedPicker;

// Starts one submission of `draft` and later calls `done` on the main thread with its outcome
// (nothing when the server took it). `done` may find its form gone by then.
using SubmitFunction =
    std::function<void(FeedbackDraft draft, std::function<void(std::optional<FeedbackError>)> done)>;

// Submits through the host's `transport` on Qt's thread pool. A submission runs to its end even when
// its form closes; only quitting the application stops it.
SubmitFunction backgroundSubmitFunction(FeedbackConfig config, FeedbackEnvironment environment,
                                        FeedbackTransport transport);

QColor toQColor(AccentColor color);
AccentColor toAccentColor(const QColor& color);

// The host's version from QCoreApplication::applicationVersion(), its build from the application's
// text property "applicationBuild", and the system's name from /etc/os-release; "?" for each one
// that is not there.
FeedbackEnvironment currentFeedbackEnvironment();

// The feedback form: a category, a title, a description, an optional name and address, the
// optional diagnostic log, the consent box, and Send. Shows the draft's validation message as the
// user types, the server's answer when sending fails, and a thank-you state once sent. The draft
// lives as long as the form.
class FeedbackView : public QWidget {
    Q_OBJECT

  public:
    enum class Phase { editing, sending, sent, failed };

    // The form's size where the screen has room; on a shorter screen its fields scroll between
    // the header and the footer.
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 540;
    static QSize preferredSize() { return {kWidth, kHeight}; }

    // `onClose` is called by Cancel and Done; without one they close the window the form is in.
    // `submit` sends the draft, usually backgroundSubmitFunction over the host's transport; without
    // one sending fails as a connection that could not be made.
    FeedbackView(FeedbackConfig config, FeedbackEnvironment environment, std::function<void()> onClose,
                 SubmitFunction submit, QWidget* parent = nullptr);
    ~FeedbackView() override;

    const FeedbackDraft& draft() const { return draft_; }
    Phase phase() const { return phase_; }
    // The failure's text while the phase is `failed`.
    const QString& failureText() const { return failureText_; }
    // The consent box is the only thing still missing.
    bool consentHint() const;
    // What the footer shows now (a failure, the validation message, or nothing).
    QString footerMessage() const;

    // Sends the draft when Send is enabled; does nothing otherwise.
    void send();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* makeHeader();
    QWidget* makeForm();
    QWidget* makeFooter();
    QWidget* makeSentState();
    QLabel* caption(const QString& title, QWidget* parent);
    // A one-line field that writes into `text` of the draft.
    QLineEdit* lineEdit(const char* name, const QString& placeholder, std::string FeedbackDraft::*text,
                        QWidget* parent);
    QWidget* field(const QString& title, QWidget* control, QWidget* parent);
    // Colours drawn from the palette follow it when the form moves into a window of another look.
    void applyColors();
    void refresh();
    void close();
    void finished(std::optional<FeedbackError> error);

    FeedbackConfig config_;
    FeedbackEnvironment environment_;
    std::function<void()> onClose_;
    SubmitFunction submit_;
    FeedbackDraft draft_;
    Phase phase_ = Phase::editing;
    QString failureText_;
    QColor accent_;

    std::vector<QLabel*> captions_;
    QWidget* divider_ = nullptr;
    ElidedLabel* environmentLabel_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* formPage_ = nullptr;
    QWidget* sentPage_ = nullptr;
    SegmentedPicker* typePicker_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QLineEdit* reporter_ = nullptr;
    QLineEdit* email_ = nullptr;
    QCheckBox* attachLog_ = nullptr;
    QCheckBox* consent_ = nullptr;
    ConsentFrame* consentFrame_ = nullptr;
    QLabel* messageIcon_ = nullptr;
    ElidedLabel* message_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
    QLabel* sentText_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace murmur
