/*
 * Tests the feedback form, the presenter that shows it, and the command that opens it, reaching
 * each widget through its Qt object name. FakeSubmitter takes the place of the network submit:
 * each send records the draft and keeps its completion callback. A test then ends that submission
 * when it chooses, passing std::nullopt for success or a FeedbackError for failure. The fixture's
 * makeView builds and shows a view whose close callback only counts into `closes`. The tests
 * follow the phases from editing to sending to failed or sent, checking the footer text, its
 * colour, and the state of the buttons.
 */
#include "Murmur/FeedbackView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "Murmur/FeedbackPresenter.h"
#include "Murmur/FormWidgets.h"
#include "SpinUntil.h"

namespace murmur {
namespace {

using meterlark::testing::spinUntil;

// The footer message is drawn in this accent colour only while the consent hint is showing; the
// tests compare against it to tell the hint apart from the other messages.
constexpr AccentColor kAccent{10, 132, 255};

// Stands in for the server: keeps each submission's draft and its answer callback.
struct FakeSubmitter {
    // Both vectors grow together in the submit function, so index i of drafts and index i of
    // answers describe the same submission.
    std::vector<FeedbackDraft> drafts;
    std::vector<std::function<void(std::optional<FeedbackError>)>> answers;

    // The lambda captures `this`, so the fake must outlive every view holding it. Views are locals
    // in each test body and are destroyed before the fixture and its fake.
    SubmitFunction function() {
        return [this](FeedbackDraft draft, std::function<void(std::optional<FeedbackError>)> done) {
            drafts.push_back(std::move(draft));
            answers.push_back(std::move(done));
        };
    }
};

class FeedbackViewTest : public ::testing::Test {
  protected:
    // With the default empty logProvider, the view creates no "attachLog" checkbox. The view is
    // shown so that visibility checks and key events behave as they would for a user.
    std::unique_ptr<FeedbackView> makeView(std::function<std::optional<std::string>()> logProvider = {}) {
        FeedbackConfig config{"meterlark", "https://meterlark.invalid/feedback-submit.php", kAccent,
                              std::move(logProvider)};
        auto view = std::make_unique<FeedbackView>(
            config, FeedbackEnvironment{"0.1.0", "1", "Test OS"}, [this] { ++closes; }, fake.function());
        view->show();
        return view;
    }

    // EXPECT_NE reports a missing object name as a failure tagged with that name, but does not
    // stop the test; the pointer is returned either way.
    template <typename Widget>
    static Widget* child(const FeedbackView& view, const char* name) {
        auto* widget = view.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static void fillAllButConsent(FeedbackView& view) {
        // keyClicks types the title one key at a time, so validation runs on each keystroke; the
        // body is set in one call.
        QTest::keyClicks(child<QLineEdit>(view, "title"), "Panel flickers");
        child<QPlainTextEdit>(view, "body")->setPlainText("When I open it.");
    }

    static QColor messageColor(const FeedbackView& view) {
        return child<ElidedLabel>(view, "message")->color();
    }

    FakeSubmitter fake;
    int closes = 0;
};

// A fresh form lacks a title, so the footer asks for one in the normal colour and Send stays
// disabled. The environment line joins version, build and OS as "v0.1.0 (1) · Test OS".
TEST_F(FeedbackViewTest, ANewFormAsksForATitleAndCannotSend) {
    auto view = makeView();
    EXPECT_EQ(view->footerMessage(), "Add a short title.");
    EXPECT_EQ(child<ElidedLabel>(*view, "message")->text(), "Add a short title.");
    EXPECT_NE(messageColor(*view), toQColor(kAccent));
    EXPECT_FALSE(child<QPushButton>(*view, "send")->isEnabled());
    EXPECT_EQ(child<ElidedLabel>(*view, "environment")->text(), "v0.1.0 (1) · Test OS");

    // Return in the title field would submit a valid draft, but here the draft is invalid, so
    // nothing reaches the fake. Escape then closes the form through the callback, making closes 1.
    QTest::keyClick(child<QLineEdit>(*view, "title"), Qt::Key_Return);
    EXPECT_TRUE(fake.drafts.empty()) << "Return sends nothing while the draft is invalid";
    QTest::keyClick(child<QLineEdit>(*view, "title"), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

// The hint needs every field except consent to be filled. With only the body set, the title is
// also missing, so the frame stays plain and the title message takes priority.
TEST_F(FeedbackViewTest, TheConsentHintLightsUpOnlyWhenConsentIsAllThatIsMissing) {
    auto view = makeView();
    auto* frame = child<ConsentFrame>(*view, "consentFrame");
    child<QPlainTextEdit>(*view, "body")->setPlainText("Body");
    EXPECT_FALSE(view->consentHint()) << "the title is missing too";
    EXPECT_FALSE(frame->isHighlighted());

    fillAllButConsent(*view);
    EXPECT_TRUE(view->consentHint());
    EXPECT_TRUE(frame->isHighlighted());
    EXPECT_EQ(view->footerMessage(), "Please tick the box so it can be listed publicly.");
    EXPECT_EQ(messageColor(*view), toQColor(kAccent));

    // Ticking consent is the last requirement: the hint and the footer message clear, and Send
    // becomes enabled.
    child<QCheckBox>(*view, "consent")->setChecked(true);
    EXPECT_FALSE(view->consentHint());
    EXPECT_FALSE(frame->isHighlighted());
    EXPECT_TRUE(view->footerMessage().isEmpty());
    EXPECT_TRUE(child<QPushButton>(*view, "send")->isEnabled());
}

// A send passes the view's exact draft to the submitter and enters the sending phase. While
// sending, a second click and a Return key are both ignored, so the fake holds one draft.
TEST_F(FeedbackViewTest, SendingFailingAndSendingAgain) {
    auto view = makeView();
    fillAllButConsent(*view);
    child<QCheckBox>(*view, "consent")->setChecked(true);
    child<QPushButton>(*view, "send")->click();

    ASSERT_EQ(fake.drafts.size(), 1u);
    EXPECT_EQ(fake.drafts[0], view->draft());
    EXPECT_EQ(view->phase(), FeedbackView::Phase::sending);
    auto* send = child<QPushButton>(*view, "send");
    EXPECT_EQ(send->text(), "Sending…");
    EXPECT_FALSE(send->isEnabled());
    send->click();
    QTest::keyClick(child<QLineEdit>(*view, "title"), Qt::Key_Return);
    EXPECT_EQ(fake.drafts.size(), 1u) << "one submission at a time";

    // An error answer moves the form to failed and shows the error's own text in the normal
    // colour. The draft is kept for another try, and the button returns to an enabled "Send".
    fake.answers[0](FeedbackError{FeedbackError::Kind::rateLimited, "Too many submissions — try later."});
    EXPECT_EQ(view->phase(), FeedbackView::Phase::failed);
    EXPECT_EQ(view->footerMessage(), "Too many submissions — try later.");
    EXPECT_NE(messageColor(*view), toQColor(kAccent));
    EXPECT_EQ(view->draft().title, "Panel flickers") << "the draft stays for another try";
    EXPECT_EQ(send->text(), "Send");
    EXPECT_TRUE(send->isEnabled());

    // Editing keeps the failure in view; only a new send clears it.
    child<QLineEdit>(*view, "title")->setText("");
    EXPECT_EQ(view->footerMessage(), "Too many submissions — try later.");
    // Emptying the title disables Send by validation, while the footer still shows the earlier
    // failure.
    EXPECT_FALSE(send->isEnabled());
    child<QLineEdit>(*view, "title")->setText("Panel flickers again");
    send->click();
    EXPECT_EQ(view->phase(), FeedbackView::Phase::sending);
    // The retry submits the edited title as a second draft, and entering sending clears the
    // failure text.
    EXPECT_EQ(fake.drafts.at(1).title, "Panel flickers again");
    EXPECT_TRUE(view->footerMessage().isEmpty());
}

TEST_F(FeedbackViewTest, SentShowsThanksAndReturnPressesDone) {
    auto view = makeView();
    fillAllButConsent(*view);
    child<QCheckBox>(*view, "consent")->setChecked(true);
    view->send();
    // Cancel closes while a submission is under way.
    child<QPushButton>(*view, "cancel")->click();
    // Closing only runs the callback, so the form still exists to receive the answer below.
    EXPECT_EQ(closes, 1);

    // A std::nullopt answer means success: the form switches to the sent page, showing Done
    // instead of Send. Return on the view then triggers Done, so closes becomes 2 and no new draft
    // is sent.
    fake.answers.at(0)(std::nullopt);
    EXPECT_EQ(view->phase(), FeedbackView::Phase::sent);
    EXPECT_EQ(child<QLabel>(*view, "sentText")->text(), "Thanks — your bug was sent.");
    EXPECT_TRUE(child<QPushButton>(*view, "done")->isVisible());
    EXPECT_FALSE(child<QPushButton>(*view, "send")->isVisible());
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(fake.drafts.size(), 1u);
}

// The thanks text names the chosen type. One Right press moves the picker from its starting type
// to feature, so the message reads "feature request" rather than "bug".
TEST_F(FeedbackViewTest, TheTypeNamesTheThanks) {
    auto view = makeView();
    auto* picker = child<SegmentedPicker>(*view, "type");
    QTest::keyClick(picker, Qt::Key_Right);
    EXPECT_EQ(view->draft().type, FeedbackType::feature);
    fillAllButConsent(*view);
    child<QCheckBox>(*view, "consent")->setChecked(true);
    view->send();
    fake.answers.at(0)(std::nullopt);
    EXPECT_EQ(child<QLabel>(*view, "sentText")->text(), "Thanks — your feature request was sent.");
}

// The answer callback outlives the form here. Calling it with both a success and an error checks
// that neither path reaches the destroyed view.
TEST_F(FeedbackViewTest, AnAnswerAfterTheFormClosedChangesNothing) {
    auto view = makeView();
    fillAllButConsent(*view);
    child<QCheckBox>(*view, "consent")->setChecked(true);
    view->send();
    view.reset();
    ASSERT_EQ(fake.answers.size(), 1u);
    fake.answers[0](std::nullopt);  // must not touch the deleted form
    fake.answers[0](FeedbackError{FeedbackError::Kind::server, "Server error (503)."});
}

// The log provider is called only when the box is ticked, never while the form is being built.
// Unticking drops the captured text, and ticking again reads it fresh, so the counter moves from
// "log 1" to "log 2".
TEST_F(FeedbackViewTest, TheLogIsCapturedWhenTheBoxIsTicked) {
    auto plain = makeView();
    EXPECT_EQ(plain->findChild<QCheckBox*>("attachLog"), nullptr) << "no provider, no attachment";

    int asked = 0;
    auto view =
        makeView([&asked]() -> std::optional<std::string> { return "log " + std::to_string(++asked); });
    auto* attach = child<QCheckBox>(*view, "attachLog");
    EXPECT_EQ(asked, 0) << "nothing is read before the box is ticked";
    attach->setChecked(true);
    EXPECT_TRUE(view->draft().attachLog);
    EXPECT_EQ(view->draft().attachedLog, "log 1");
    attach->setChecked(false);
    EXPECT_EQ(view->draft().attachedLog, std::nullopt);
    attach->setChecked(true);
    EXPECT_EQ(view->draft().attachedLog, "log 2");
}

// The version comes from QCoreApplication and the build from a text property named
// "applicationBuild" on the application. A non-text property gives "?", and with both unset the
// field reads "? (?)". The test changes global application state and clears it at the end.
TEST(FeedbackViewDefaults, TheEnvironmentComesFromTheApplication) {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1"));
    qApp->setProperty("applicationBuild", QStringLiteral("77"));
    FeedbackEnvironment environment = currentFeedbackEnvironment();
    EXPECT_EQ(environment.appVersionField(), "2.0.1 (77)");
    EXPECT_FALSE(environment.osVersion.empty());

    qApp->setProperty("applicationBuild", 77);  // not a text
    EXPECT_EQ(currentFeedbackEnvironment().build, "?");
    qApp->setProperty("applicationBuild", QVariant());
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(currentFeedbackEnvironment().appVersionField(), "? (?)");
}

// With an empty close callback, Cancel closes the top-level window that holds the view. The view
// is parented to `window`, which deletes it.
TEST(FeedbackViewDefaults, CloseWithoutACallbackClosesTheWindow) {
    FakeSubmitter fake;
    QWidget window;
    auto* view = new FeedbackView(FeedbackConfig{"x", "https://x.invalid/", kAccent, {}}, {"1", "2", "3"}, {},
                                  fake.function(), &window);
    window.show();
    ASSERT_TRUE(window.isVisible());
    view->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(window.isVisible());
}

class FeedbackPresenterTest : public ::testing::Test {
  protected:
    // shared() returns one presenter for the whole process, so any window it still holds is
    // deleted here; the next test then starts with none.
    void TearDown() override {
        if (QWidget* window = FeedbackPresenter::shared().window()) delete window;
    }
    static FeedbackConfig config() { return FeedbackConfig{"x", "https://x.invalid/", kAccent, {}}; }
};

// Presenting while a form is open reuses the same window and keeps its typed text. After a close,
// the window is destroyed only once events are processed, which spinUntil does. A later present
// builds a new, empty draft.
TEST_F(FeedbackPresenterTest, OneFormAtATimeAndANewDraftAfterClosing) {
    auto& presenter = FeedbackPresenter::shared();
    presenter.present(config());
    QPointer<QWidget> first = presenter.window();
    ASSERT_TRUE(first);
    // No window is active here, so the form opens as a separate window at FeedbackView::kWidth ×
    // kHeight instead of as a sheet.
    EXPECT_FALSE(presenter.isSheet());
    EXPECT_EQ(first->size(), QSize(FeedbackView::kWidth, FeedbackView::kHeight));
    first->findChild<QLineEdit*>("title")->setText("kept");

    presenter.present(config());
    EXPECT_EQ(presenter.window(), first.data());
    EXPECT_EQ(first->findChild<QLineEdit*>("title")->text(), "kept");

    first->close();
    ASSERT_TRUE(meterlark::testing::spinUntil([&] { return !first; }));
    EXPECT_EQ(presenter.window(), nullptr);
    presenter.present(config());
    ASSERT_TRUE(presenter.window());
    EXPECT_TRUE(presenter.window()->findChild<QLineEdit*>("title")->text().isEmpty());
}

// Some platforms never activate a window, and there the test is skipped. Over an active host, the
// form becomes a window-modal child of it, and presenting again returns that same sheet.
TEST_F(FeedbackPresenterTest, OverAnActiveWindowTheFormIsASheetAndStaysPut) {
    QWidget host;
    host.resize(600, 600);
    host.show();
    host.activateWindow();
    if (!spinUntil([&] { return QApplication::activeWindow() == &host; })) {
        GTEST_SKIP() << "this platform activates no window";
    }
    auto& presenter = FeedbackPresenter::shared();
    presenter.present(config());
    QWidget* sheet = presenter.window();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(presenter.isSheet());
    EXPECT_EQ(sheet->parentWidget(), &host);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    presenter.present(config());
    EXPECT_EQ(presenter.window(), sheet);
}

// makeActions builds exactly one action, parented to `owner`. Triggering it opens the presenter's
// window, which is then deleted so later tests start with none.
TEST(FeedbackCommandsTests, OneCommandThatOpensTheForm) {
    QObject owner;
    const auto actions =
        FeedbackCommands(FeedbackConfig{"x", "https://x.invalid/", kAccent, {}}).makeActions(&owner);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "Send Feedback…");
    actions[0]->trigger();
    QPointer<QWidget> window = FeedbackPresenter::shared().window();
    ASSERT_TRUE(window);
    delete window.data();
}

}  // namespace
}  // namespace murmur
