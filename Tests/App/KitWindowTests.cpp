// The feedback window and the About window on a real X display with a window manager (see
// scripts/xvfb-run-tests.sh): real key presses through the X server, and screenshots saved in the
// build folder for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

#include "App/GoodhostSupport.h"
#include "App/VibeBudgetEditor.h"
#include "Goodhost/GoodhostAbout.h"
#include "SpinUntil.h"

namespace meterlark {
namespace {

using testing::spinUntil;

QString outputPath(const QString& name) {
    return QStringLiteral(METERLARK_KIT_OUTPUT_DIR "/") + name;
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The window with its frame, as the X server shows it.
void saveScreenshot(QWidget* window, const QString& name) {
    QApplication::processEvents();
    QTest::qWait(300);  // the window manager's frame and the last paint
    const QRect frame = window->frameGeometry().adjusted(-12, -12, 12, 12);
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    ASSERT_TRUE(shot.save(outputPath(name)));
    std::printf("Screenshot: %s\n", qPrintable(outputPath(name)));
}

class KitWindowTest : public ::testing::Test {
  protected:
    // The app's identity, which the About window and the feedback form's environment show.
    static void SetUpTestSuite() {
        QApplication::setApplicationName(QStringLiteral("Meterlark"));
        QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        qApp->setProperty("applicationBuild", QStringLiteral("1"));
    }

    std::unique_ptr<GoodhostSupport> make() {
        return std::make_unique<GoodhostSupport>(
            GoodhostSupport::appConfig(), [](const QUrl&, std::function<void(bool)> done) { done(true); },
            [](const QString&, const QString&) {},
            [this](murmur::FeedbackDraft, std::function<void(std::optional<murmur::FeedbackError>)> done) {
                answer = std::move(done);
            });
    }

    // Shows the feedback window and waits until it has the keyboard.
    FeedbackWindow* showActive(GoodhostSupport& support) {
        support.showFeedback();
        FeedbackWindow* window = support.feedbackWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window; }));
        return window;
    }

    static QString windowId(QWidget* window) { return QString::number(window->winId()); }

    std::function<void(std::optional<murmur::FeedbackError>)> answer;
};

TEST_F(KitWindowTest, FeedbackFormScreenshots) {
    auto support = make();
    FeedbackWindow* window = showActive(*support);
    EXPECT_EQ(window->geometry().size(), QSize(460, 540));
    saveScreenshot(window, QStringLiteral("kit-feedback-form.png"));

    // Everything but the consent box: the hint lights up.
    window->findChild<QLineEdit*>("title")->setText(QStringLiteral("Panel opens on the wrong screen"));
    window->findChild<QPlainTextEdit*>("body")->setPlainText(
        QStringLiteral("With two monitors the panel opens on the left one, wherever the pointer is."));
    window->findChild<QLineEdit*>("reporter")->setText(QStringLiteral("Zoé"));
    saveScreenshot(window, QStringLiteral("kit-feedback-consent.png"));

    window->findChild<QCheckBox*>("consent")->setChecked(true);
    window->findChild<QPushButton*>("send")->click();
    ASSERT_TRUE(answer);
    answer(murmur::FeedbackError{
        murmur::FeedbackError::Kind::server,
        "The feedback board is down for maintenance until 14:00 UTC. Your draft is kept; "
        "please try again later, or write to the maker directly."});
    saveScreenshot(window, QStringLiteral("kit-feedback-failed.png"));

    window->findChild<QPushButton*>("send")->click();
    answer(std::nullopt);
    saveScreenshot(window, QStringLiteral("kit-feedback-sent.png"));
}

TEST_F(KitWindowTest, CtrlWAndEscapeCloseThroughTheServerButCtrlShiftWDoesNot) {
    struct Case {
        const char* keys;
        bool closes;
    } cases[] = {{"ctrl+shift+w", false}, {"ctrl+w", true}, {"Escape", true}};
    for (const auto& c : cases) {
        auto support = make();
        QPointer<FeedbackWindow> window = showActive(*support);
        ASSERT_TRUE(xdotool({"key", "--window", windowId(window), "--clearmodifiers", c.keys})) << c.keys;
        spinUntil([&] { return !window; }, c.closes ? 5000 : 500);
        EXPECT_EQ(!window, c.closes) << c.keys;
    }
}

TEST_F(KitWindowTest, AboutScreenshot) {
    goodhost::GoodhostConfig config = GoodhostSupport::appConfig();
    config.websiteURL = QUrl(QStringLiteral("https://meterlark.invalid/"));
    config.privacyURL = QUrl(QStringLiteral("https://meterlark.invalid/privacy.html"));
    config.supportEmail = QStringLiteral("hello@meterlark.invalid");
    QDialog* about = goodhost::GoodhostAbout::show(config);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    saveScreenshot(about, QStringLiteral("kit-about.png"));
    about->close();
}

// An alert of ours on the screen: the whole title fits the window manager's title bar (beside its
// window icon and three buttons) and `text` is on one line.
void expectFitsItsTitleAndText(QMessageBox* alert, const QString& text) {
    QLabel* shown = nullptr;
    for (QLabel* label : alert->findChildren<QLabel*>()) {
        if (label->text() == text) shown = label;
    }
    ASSERT_NE(shown, nullptr);
    const QFontMetrics metrics(shown->font());
    EXPECT_GE(shown->contentsRect().width(), metrics.horizontalAdvance(text)) << "the whole text";
    // The height of the text as the label lays it out at its width.
    const QMargins margins = shown->contentsMargins();
    const int height = shown->wordWrap()
                           ? shown->heightForWidth(shown->width()) - margins.top() - margins.bottom()
                           : metrics.lineSpacing() * static_cast<int>(text.count(QLatin1Char('\n')) + 1);
    EXPECT_LT(height, 2 * metrics.lineSpacing()) << "on one line";

    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GE(alert->frameGeometry().width(),
              QFontMetrics(bold).horizontalAdvance(alert->windowTitle()) + 4 * 24)
        << "room for the title beside the title bar's icon and buttons";
    EXPECT_TRUE(alert->screen()->availableGeometry().contains(alert->frameGeometry()));
}

// The app's own alert when the browser refuses the tip page: its title and the page's address.
TEST_F(KitWindowTest, TheTipAlertFitsItsTitleAndTheAddressOnOneLine) {
    GoodhostSupport support(
        GoodhostSupport::appConfig(), [](const QUrl&, std::function<void(bool)> done) { done(false); },
        nullptr, [](murmur::FeedbackDraft, std::function<void(std::optional<murmur::FeedbackError>)>) {});
    support.leaveTip();
    const QPointer<QMessageBox> alert = testing::waitForVisibleWindow<QMessageBox>();
    ASSERT_FALSE(alert.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    QTest::qWait(300);  // framed by the window manager
    expectFitsItsTitleAndText(alert, support.config().donateURL().toString(QUrl::FullyEncoded));
    saveScreenshot(alert, QStringLiteral("kit-tip-alert.png"));
    alert->close();
}

// The budget dialog's alert about the amount, over the dialog.
TEST_F(KitWindowTest, TheBudgetAlertFitsItsTitleAndItsMessage) {
    VibeBudgetEditor& editor = VibeBudgetEditor::shared();
    editor.present(std::nullopt, 1, [](std::optional<double>, int) {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.window()));
    editor.amountField()->setText(QStringLiteral("0"));
    editor.save();
    ASSERT_TRUE(spinUntil([&] { return editor.errorAlert() && editor.errorAlert()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.errorAlert()));
    QTest::qWait(300);
    expectFitsItsTitleAndText(editor.errorAlert(), QString::fromLatin1(VibeBudgetEditor::kAmountError));
    const QPoint alertCentre = editor.errorAlert()->frameGeometry().center();
    EXPECT_LE(std::abs(alertCentre.x() - editor.window()->frameGeometry().center().x()), 2)
        << "over the dialog";
    saveScreenshot(editor.errorAlert(), QStringLiteral("kit-budget-alert.png"));
    editor.errorAlert()->close();
    editor.cancel();
}

}  // namespace
}  // namespace meterlark
