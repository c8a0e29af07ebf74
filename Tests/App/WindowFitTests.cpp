// The real app's titled windows on a small (800x500) and a desktop (1280x800) screen: each opens
// wholly on the screen, title bar included, shortened with its content scrolling where the screen
// is too short, and at its own size where there is room. Each case runs under the harness once per
// screen size (see Tests/App/CMakeLists); the pictures of the small screen land in the build folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

#include "EndToEndSupport.h"

namespace meterlark {
namespace {

using namespace testing;

class WindowFitTest : public AppEndToEndTest {
  protected:
    void SetUp() override {
        AppEndToEndTest::SetUp();
        if (IsSkipped()) return;
        screen_ = QRect(QPoint(0, 0), screenSize());
        ASSERT_FALSE(screen_.isEmpty());
        // No provider items in the menu, so that its items are where the tests look for them.
        writeDefaults(R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false})");
    }

    bool smallScreen() const { return screen_.height() < 600; }

    // The app with its panel, the pointer on the screen.
    std::optional<QString> launchPanel() {
        movePointer(screen_.center().x(), screen_.bottom() - 20);
        QProcess& app = launch();
        const auto panel = waitForPanel();
        EXPECT_TRUE(panel.has_value()) << app.readAllStandardError().toStdString();
        return panel;
    }

    // The window with this title once it is shown and in its final place.
    std::optional<QString> waitForPlacedWindow(const QString& title) {
        const auto window = waitForWindow(title);
        if (window) settle(*window);
        return window;
    }

    void expectWhollyOnScreen(const QString& window) {
        const QRect frame = frameGeometry(window);
        EXPECT_TRUE(screen_.contains(frame))
            << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_GT(frame.height(), geometry(window).height()) << "the frame includes the title bar";
        EXPECT_GT(frame.width(), geometry(window).width()) << "and the borders";
    }

    QRect screen_;
};

TEST_F(WindowFitTest, SettingsFitTheScreenAndScrollWhenItIsShort) {
    ASSERT_TRUE(launchPanel().has_value());
    xdotool({"key", "super+comma"});
    const auto settings = waitForPlacedWindow(QStringLiteral("Meterlark Settings"));
    ASSERT_TRUE(settings.has_value());
    expectWhollyOnScreen(*settings);
    const QRect inner = geometry(*settings);
    if (!smallScreen()) {
        // As tall as its content, 420 wide: no scroll bar beside it.
        EXPECT_EQ(inner.width(), 420);
        EXPECT_GT(inner.height(), 600);
        return;
    }
    // Shorter than its content, with a scroll bar beside the content's 420.
    EXPECT_GT(inner.width(), 420);
    pause(600);  // the login state is read when the window becomes active
    movePointer(0, 0);
    EXPECT_TRUE(saveScreenshot(frameGeometry(*settings), {}, "window-fit-settings-top.png"));

    // The wheel brings the last section, About, into view.
    const QPoint middle = frameGeometry(*settings).center();
    movePointer(middle.x(), middle.y());
    for (int i = 0; i < 15; ++i)
        xdotool({"click", "5"});
    pause(300);
    movePointer(0, 0);
    EXPECT_TRUE(saveScreenshot(frameGeometry(*settings), {}, "window-fit-settings-bottom.png"));
}

TEST_F(WindowFitTest, TheFeedbackFormKeepsItsFooterOnTheScreen) {
    const auto panel = launchPanel();
    ASSERT_TRUE(panel.has_value());
    // "Send Feedback…" is third from the bottom of the panel's menu.
    const auto menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    typeIntoMenu(*menu, {"Up", "Up", "Up", "Return"});
    const auto feedback = waitForPlacedWindow(QStringLiteral("Send Feedback"));
    ASSERT_TRUE(feedback.has_value());
    expectWhollyOnScreen(*feedback);
    if (!smallScreen()) {
        EXPECT_EQ(geometry(*feedback).size(), QSize(460, 540));
        return;
    }
    // A title, so the footer shows its message about the description.
    xdotool({"type", "--delay", "20", "Panel"});
    pause(300);
    movePointer(0, 0);
    EXPECT_TRUE(saveScreenshot(frameGeometry(*feedback), {}, "window-fit-feedback.png"));
}

TEST_F(WindowFitTest, HelpFitsTheScreenAndASavedFrameIsPulledOntoIt) {
    std::optional<QString> panel = launchPanel();
    ASSERT_TRUE(panel.has_value());
    auto menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    typeIntoMenu(*menu, {"F1"});
    auto help = waitForPlacedWindow(QStringLiteral("Meterlark Help"));
    ASSERT_TRUE(help.has_value());
    expectWhollyOnScreen(*help);
    if (!smallScreen()) EXPECT_EQ(geometry(*help).size(), QSize(820, 560));
    xdotool({"key", "ctrl+w"});
    ASSERT_TRUE(waitForWindowGone(QStringLiteral("Meterlark Help")));
    for (auto& app : apps_)
        stop(*app);

    // A frame saved on a larger screen, beyond this one's edges.
    writeDefaults(R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false,)"
                  R"("MeterlarkHelpWindow": "1500 900 1200 760"})");
    panel = launchPanel();
    ASSERT_TRUE(panel.has_value());
    menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    typeIntoMenu(*menu, {"F1"});
    help = waitForPlacedWindow(QStringLiteral("Meterlark Help"));
    ASSERT_TRUE(help.has_value());
    expectWhollyOnScreen(*help);
}

}  // namespace
}  // namespace meterlark
