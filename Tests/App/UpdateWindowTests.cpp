// The update dialog of the real app, read through AT-SPI as a screen reader reads it: whenever the
// feed answers a check the user started (before the window manager has framed the dialog, just
// after, or seconds later), the release notes and the buttons below them lie one under the other,
// in a window as tall as they ask, wholly on the screen; a later check opens as compact as the
// first, whatever the dialog showed before. Runs on an 800x500 and a 1440x900 screen
// (see Tests/App/CMakeLists); the pictures land in the build folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

#include "AppcastFixtures.h"
#include "AtSpi.h"
#include "EndToEndSupport.h"
#include "LoopbackHttpServer.h"

namespace meterlark {
namespace {

using namespace testing;

// Where the dialog's parts are on the screen.
struct DialogLayout {
    QRect frame;   // the window with the window manager's title bar and borders
    QRect window;  // the window's own area
    QRect notes;
    QRect download;
    QRect later;
};

// The window manager, stopped for as long as this lives: a window mapped meanwhile waits, unframed,
// for it. The harness names its process (XVFB_WM_PID).
class WindowManagerPause {
  public:
    WindowManagerPause() : pid_(qEnvironmentVariableIntValue("XVFB_WM_PID")) {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~WindowManagerPause() { resume(); }
    WindowManagerPause(const WindowManagerPause&) = delete;
    WindowManagerPause& operator=(const WindowManagerPause&) = delete;

    bool paused() const { return pid_ > 0; }
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

  private:
    pid_t pid_;
};

class UpdateWindowTest : public AtSpiEndToEndTest {
  protected:
    void SetUp() override {
        AtSpiEndToEndTest::SetUp();
        if (IsSkipped()) return;
        screen_ = QRect(QPoint(0, 0), screenSize());
        ASSERT_FALSE(screen_.isEmpty());
    }

    std::optional<AccessibleRef> dialogOf(qint64 pid) const {
        const auto app = atSpi_->application(pid);
        if (!app) return std::nullopt;
        return atSpi_->findNamed(*app, QStringLiteral("dialog"), QStringLiteral("Software Update"));
    }

    std::optional<DialogLayout> readLayout(qint64 pid, const QString& window) const {
        const auto dialog = dialogOf(pid);
        if (!dialog) return std::nullopt;
        const auto notes = atSpi_->findNamed(*dialog, QStringLiteral("text"), QString());
        const auto download =
            atSpi_->findNamed(*dialog, QStringLiteral("push button"), QStringLiteral("Open Download Page"));
        const auto later = atSpi_->findNamed(*dialog, QStringLiteral("push button"), QStringLiteral("Later"));
        if (!notes || !download || !later) return std::nullopt;
        const auto area = atSpi_->extents(*dialog);
        const auto notesArea = atSpi_->extents(*notes);
        const auto downloadArea = atSpi_->extents(*download);
        const auto laterArea = atSpi_->extents(*later);
        if (!area || !notesArea || !downloadArea || !laterArea) return std::nullopt;
        return DialogLayout{frameGeometry(window), *area, *notesArea, *downloadArea, *laterArea};
    }

    // The checking state's window holds its heading, busy bar and Cancel button and no more: the
    // band between the heading's top and Cancel's foot, with the layout's margins round it.
    void expectCompactChecking(qint64 pid) const {
        const auto dialog = dialogOf(pid);
        ASSERT_TRUE(dialog.has_value());
        const auto heading =
            atSpi_->findNamed(*dialog, QStringLiteral("label"), QStringLiteral("Checking for Updates…"));
        const auto cancel =
            atSpi_->findNamed(*dialog, QStringLiteral("push button"), QStringLiteral("Cancel"));
        ASSERT_TRUE(heading && cancel) << "the checking state is published";
        const auto area = atSpi_->extents(*dialog);
        const auto headingArea = atSpi_->extents(*heading);
        const auto cancelArea = atSpi_->extents(*cancel);
        ASSERT_TRUE(area && headingArea && cancelArea);
        EXPECT_LE(headingArea->top() - area->top(), kMargin) << "no space above the heading";
        EXPECT_LE(area->bottom() - cancelArea->bottom(), kMargin) << "none below the buttons";
        EXPECT_LE(headingArea->height(), 2 * kMargin) << "the heading as tall as its line";
        EXPECT_LE(cancelArea->top() - headingArea->bottom(), 3 * kMargin) << "the busy bar between them";
    }

    // Starts a check as the user does: from the panel's menu, shown again with the shortcut if it
    // has gone, or with Settings' button. `beforeChoosing` runs just before the item or button is
    // chosen.
    void startCheck(
        bool fromSettings, qint64 pid, const std::function<void()>& beforeChoosing = [] {}) {
        if (fromSettings) {
            if (visibleWindows(QStringLiteral("Meterlark Settings")).isEmpty()) {
                if (visiblePanels().isEmpty()) xdotool({"key", "ctrl+alt+super+l"});
                ASSERT_TRUE(waitForPanel().has_value());
                xdotool({"key", "super+comma"});
                ASSERT_TRUE(waitForWindow(QStringLiteral("Meterlark Settings")).has_value());
            }
            const auto root = atSpi_->application(pid);
            ASSERT_TRUE(root.has_value());
            const auto button =
                atSpi_->findNamed(*root, QStringLiteral("push button"), QStringLiteral("Check for Updates…"));
            ASSERT_TRUE(button.has_value());
            beforeChoosing();
            ASSERT_TRUE(atSpi_->press(*button));
            return;
        }
        if (visiblePanels().isEmpty()) xdotool({"key", "ctrl+alt+super+l"});
        const auto panel = waitForPanel();
        ASSERT_TRUE(panel.has_value());
        // No provider items: "Settings…" and then "Check for Updates…" lead the menu.
        const auto menu = openPanelMenu(*panel);
        ASSERT_TRUE(menu.has_value());
        beforeChoosing();
        typeIntoMenu(*menu, {"Down", "Down", "Return"});
    }

    // Dismisses the answer with its Later button.
    void dismiss(qint64 pid) {
        const auto dialog = dialogOf(pid);
        ASSERT_TRUE(dialog.has_value());
        const auto later = atSpi_->findNamed(*dialog, QStringLiteral("push button"), QStringLiteral("Later"));
        ASSERT_TRUE(later.has_value());
        ASSERT_TRUE(atSpi_->press(*later));
        ASSERT_TRUE(waitForWindowGone(QStringLiteral("Software Update")));
    }

    static constexpr int kMargin = 24;
    QRect screen_;
};

// The first check of each case, then a second one after the answer with notes was dismissed, whose
// answer takes seconds: the checking window opens as compact as in a fresh app.
TEST_F(UpdateWindowTest, TheAnswerIsLaidOutWhateverItsTiming) {
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        bool fromSettings;
        // The answer lands before the window manager has framed the dialog, which it is kept
        // from doing until then.
        bool beforeFraming;
    };
    using namespace std::chrono_literals;
    const Case cases[] = {
        {"at-once", 0ms, false, true},
        {"just-after", 300ms, false, false},
        {"seconds-later", 2000ms, false, false},
        {"from-settings", 0ms, true, false},
    };
    constexpr auto kSlowAnswer = 3000ms;
    const bool small = screen_.height() < 600;
    const auto answer = [](std::chrono::milliseconds delay) {
        LoopbackHttpServer::Reply reply{
            200,
            {},
            feed(item("9.0.0", "https://example.org/meterlark/", "Faster refresh.\nA quieter panel."))};
        reply.delay = delay;
        return reply;
    };
    std::vector<int> heights;
    std::vector<int> checkingHeights;
    std::optional<int> freshCheckingHeight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.route("/appcast.xml", answer(c.delay));
        writeDefaults(R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false,)"
                      R"( "update.feedURL": ")" +
                      server.url("/appcast.xml") + R"("})");
        const auto [app, panel] = launchWithPanel();
        ASSERT_TRUE(panel.has_value());
        {
            std::optional<WindowManagerPause> unframed;
            startCheck(c.fromSettings, app.processId(), [&] {
                if (c.beforeFraming) unframed.emplace();
            });
            if (c.beforeFraming)
                ASSERT_TRUE(unframed && unframed->paused()) << "the harness names the window manager";
            ASSERT_TRUE(server.waitForRequests(1));
            if (unframed) pause(800);  // the answer is shown, in a window still waiting for its frame
        }
        const auto dialog = waitForWindow(QStringLiteral("Software Update"));
        ASSERT_TRUE(dialog.has_value());
        if (c.delay >= 2000ms) {
            pause(300);  // placed, and framed
            freshCheckingHeight = geometry(*dialog).height();
        }
        pause(static_cast<int>(c.delay.count()) + 200);
        settle(*dialog);

        const auto layout = readLayout(app.processId(), *dialog);
        ASSERT_TRUE(layout.has_value()) << "the answer's notes and buttons are published";
        EXPECT_TRUE(screen_.contains(layout->frame)) << "wholly on the screen, title bar included";
        EXPECT_GE(layout->notes.height(), 100) << "the notes can be read";
        for (const QRect& button : {layout->download, layout->later}) {
            EXPECT_GE(button.top(), layout->notes.bottom()) << "the buttons lie below the notes";
            EXPECT_TRUE(layout->window.contains(button)) << "and inside the window";
        }
        heights.push_back(layout->window.height());
        const std::string shot =
            std::string("update-dialog-") + c.name + (small ? "-small" : "-large") + ".png";
        EXPECT_TRUE(saveScreenshot(layout->frame, QMargins(8, 8, 8, 8), shot.c_str()));

        // Again, after the notes: the checking window is the checking state's own size.
        dismiss(app.processId());
        server.route("/appcast.xml", answer(kSlowAnswer));
        startCheck(c.fromSettings, app.processId());
        const auto again = waitForWindow(QStringLiteral("Software Update"));
        ASSERT_TRUE(again.has_value());
        pause(300);
        checkingHeights.push_back(geometry(*again).height());
        expectCompactChecking(app.processId());
        EXPECT_TRUE(screen_.contains(frameGeometry(*again)));
        const std::string checking =
            std::string("update-dialog-checking-again-") + c.name + (small ? "-small" : "-large") + ".png";
        EXPECT_TRUE(saveScreenshot(frameGeometry(*again), QMargins(8, 8, 8, 8), checking.c_str()));
        ASSERT_TRUE(server.waitForRequests(2));
        pause(static_cast<int>(kSlowAnswer.count()) + 200);
        settle(*again);
        const auto answered = readLayout(app.processId(), *again);
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(answered->window.height(), layout->window.height()) << "the answer as the first time";
        stop(app);
    }
    // As tall as the content asks every time: the same height as when the answer came late.
    for (const int height : heights)
        EXPECT_EQ(height, heights[2]);
    ASSERT_TRUE(freshCheckingHeight.has_value());
    for (const int height : checkingHeights)
        EXPECT_EQ(height, *freshCheckingHeight) << "checking, as in a fresh app";
}

}  // namespace
}  // namespace meterlark
