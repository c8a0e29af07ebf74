// The feedback window and the About window on a real X display with a window manager (see
// scripts/xvfb-run-tests.sh): real key presses through the X server, and screenshots saved in the
// build folder for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "App/GoodhostSupport.h"
#include "App/VibeBudgetEditor.h"
#include "FrameExtents.h"
#include "Goodhost/GoodhostAbout.h"
#include "SpinUntil.h"

namespace meterlark {
namespace {

using testing::spinUntil;

QString windowIdOf(QWidget* window) {
    return QString::number(window->winId());
}

QString outputPath(const QString& name) {
    return QStringLiteral(METERLARK_KIT_OUTPUT_DIR "/") + name;
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// `window` with the title bar and borders the window manager says it put round it
// (_NET_FRAME_EXTENTS: left, right, top, bottom); null while it has not framed it.
QRect framed(QWidget* window) {
    const std::optional<QMargins> extents = testing::frameExtents(windowIdOf(window));
    return extents && extents->top() > 0 ? window->geometry().marginsAdded(*extents) : QRect();
}

// The window with its frame, as the X server shows it, named for the screen's size ("-small" on
// a short screen, "-large" otherwise).
void saveScreenshot(QWidget* window, const QString& name) {
    QApplication::processEvents();
    QTest::qWait(300);  // the window manager's frame and the last paint
    const QRect frame =
        (framed(window).isNull() ? window->frameGeometry() : framed(window)).adjusted(-12, -12, 12, 12);
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool small = window->screen()->geometry().height() < 600;
    QString file = name;
    file.insert(file.lastIndexOf(QLatin1Char('.')),
                small ? QStringLiteral("-small") : QStringLiteral("-large"));
    ASSERT_TRUE(shot.save(outputPath(file)));
    std::printf("Screenshot: %s\n", qPrintable(outputPath(file)));
}

// A widget as the X server shows it.
QImage onScreen(QWidget* widget) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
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

    std::function<void(std::optional<murmur::FeedbackError>)> answer;
};

TEST_F(KitWindowTest, FeedbackFormScreenshots) {
    auto support = make();
    FeedbackWindow* window = showActive(*support);
    if (window->screen()->availableGeometry().height() >= 600)
        EXPECT_EQ(window->geometry().size(), QSize(460, 540));
    saveScreenshot(window, QStringLiteral("kit-feedback-form.png"));

    // Everything but the consent box: the hint lights up.
    window->findChild<QLineEdit*>("title")->setText(QStringLiteral("Panel opens on the wrong screen"));
    window->findChild<QPlainTextEdit*>("body")->setPlainText(
        QStringLiteral("With two monitors the panel opens on the left one, wherever the pointer is."));
    window->findChild<QLineEdit*>("reporter")->setText(QStringLiteral("Zoé"));
    saveScreenshot(window, QStringLiteral("kit-feedback-consent.png"));

    // A description longer than its box scrolls, with a scroll bar of the form's dark look.
    auto* body = window->findChild<QPlainTextEdit*>("body");
    const QString description = body->toPlainText();
    QStringList lines;
    for (int line = 1; line <= 15; ++line)
        lines.push_back(QStringLiteral("Step %1: open the panel with the shortcut.").arg(line));
    body->setPlainText(lines.join(QLatin1Char('\n')));
    QScrollBar* bar = body->verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->isVisible(); }));
    saveScreenshot(window, QStringLiteral("kit-feedback-long-description.png"));
    const QImage drawn = onScreen(bar);
    double lightness = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            lightness += QColor(drawn.pixel(x, y)).lightnessF();
    }
    EXPECT_LT(lightness / (drawn.width() * drawn.height()), 0.4) << "dark, as the form is";
    body->setPlainText(description);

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
        ASSERT_TRUE(xdotool({"key", "--window", windowIdOf(window), "--clearmodifiers", c.keys})) << c.keys;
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

// The window manager's title bar over `window`, as on the screen; null while it has not framed it.
QImage titleBar(QWidget* window) {
    const QRect frame = framed(window);
    if (frame.isNull()) return {};
    return window->screen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), window->geometry().top() - frame.top())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Waits until the window manager has framed `window` and drawn its title.
bool waitForTitleBar(QWidget* window) {
    const bool framed = spinUntil([&] { return !titleBar(window).isNull(); });
    QTest::qWait(300);  // drawn at the window's present width
    return framed;
}

// Where the title's text lies in the bar of the window made wide, where the window manager draws
// it whole: its bright pixels, clear of the icon at the left and the buttons at the right.
QRect wholeTitle(const QImage& wideBar) {
    QRect text;
    for (int y = 0; y < wideBar.height(); ++y) {
        for (int x = 48; x < wideBar.width() - 96; ++x) {
            if (QColor(wideBar.pixel(x, y)).lightnessF() > 0.9) text |= QRect(x, y, 1, 1);
        }
    }
    return text.isEmpty() ? QRect() : text.adjusted(-1, -1, 1, 1).intersected(wideBar.rect());
}

// The share of `title`'s pixels that `bar` shows, in the same row, where it shows most of them.
double shownShare(const QImage& bar, const QImage& title, int top) {
    const auto close = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b)) <=
               48;
    };
    int best = 0;
    for (int left = 0; left + title.width() <= bar.width(); ++left) {
        int alike = 0;
        for (int y = 0; y < title.height(); ++y) {
            for (int x = 0; x < title.width(); ++x)
                alike += close(bar.pixel(left + x, top + y), title.pixel(x, y));
        }
        best = std::max(best, alike);
    }
    return double(best) / (title.width() * title.height());
}

// The window manager shows `window`'s whole title, as it does in a wide window of the same title:
// not cut short with an ellipsis. The window is left wide.
void expectWholeTitleShown(QWidget* window) {
    ASSERT_TRUE(waitForTitleBar(window));
    const QImage bar = titleBar(window);
    const int wide = std::min(700, window->screen()->availableGeometry().width() - 40);
    window->setFixedWidth(wide);
    ASSERT_TRUE(spinUntil([&] { return titleBar(window).width() > wide; }));
    ASSERT_TRUE(waitForTitleBar(window));
    const QImage wideBar = titleBar(window);
    const QRect title = wholeTitle(wideBar);
    ASSERT_FALSE(title.isEmpty()) << "the title is drawn in bright text";
    EXPECT_GE(shownShare(bar, wideBar.copy(title), title.top()), 0.97) << "the whole title";
}

// An alert of ours on the screen: the whole title fits the window manager's title bar (beside its
// window icon and buttons) and `text` is on one line. Leaves the alert wide.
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
    EXPECT_TRUE(alert->screen()->availableGeometry().contains(framed(alert)));
    expectWholeTitleShown(alert);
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
    saveScreenshot(alert, QStringLiteral("kit-tip-alert.png"));
    expectFitsItsTitleAndText(alert, support.config().donateURL().toString(QUrl::FullyEncoded));
    alert->close();
}

// The budget dialog's alerts about the amount, over the dialog, each sized for its own message,
// whichever came before: the short one after the long one is as narrow as when it came first.
TEST_F(KitWindowTest, TheBudgetAlertFitsItsTitleAndItsMessage) {
    VibeBudgetEditor& editor = VibeBudgetEditor::shared();
    editor.present(std::nullopt, 1, [](std::optional<double>, int) {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.window()));
    struct Case {
        const char* typed;
        const char* picture;
    };
    const Case cases[] = {{"1.2.3", "kit-budget-alert-short"}, {"0", "kit-budget-alert"}, {"1.2.3", nullptr}};
    std::map<QString, int> widths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        editor.amountField()->setText(QString::fromLatin1(c.typed));
        editor.save();
        ASSERT_TRUE(spinUntil([&] { return editor.errorAlert() && editor.errorAlert()->isVisible(); }));
        QMessageBox* alert = editor.errorAlert();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        ASSERT_TRUE(waitForTitleBar(alert));
        const int width = alert->width();
        const auto [first, added] = widths.emplace(alert->text(), width);
        EXPECT_EQ(width, first->second) << "as wide as when this message came first";
        const QPoint alertCentre = framed(alert).center();
        EXPECT_LE(std::abs(alertCentre.x() - framed(editor.window()).center().x()), 2) << "over the dialog";
        if (c.picture) saveScreenshot(alert, QString::fromLatin1(c.picture) + ".png");
        expectFitsItsTitleAndText(alert, alert->text());
        alert->close();
        ASSERT_TRUE(spinUntil([&] { return !alert->isVisible(); }));
    }
    EXPECT_EQ(widths.size(), 2u) << "both messages";
    editor.cancel();
}

}  // namespace
}  // namespace meterlark
