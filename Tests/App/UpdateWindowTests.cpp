// The update dialog of the real app, read through AT-SPI as a screen reader reads it: whenever the
// feed answers a check the user started (before the window manager has framed the dialog, just
// after, or seconds later), the release notes and the buttons below them lie one under the other,
// in a window as tall as they ask, wholly on the screen. Runs on an 800x500 and a 1440x900 screen
// (see Tests/App/CMakeLists); the pictures land in the build folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

class UpdateWindowTest : public AtSpiEndToEndTest {
  protected:
    void SetUp() override {
        AtSpiEndToEndTest::SetUp();
        if (IsSkipped()) return;
        screen_ = QRect(QPoint(0, 0), screenSize());
        ASSERT_FALSE(screen_.isEmpty());
    }

    std::optional<DialogLayout> readLayout(qint64 pid, const QString& window) const {
        const auto app = atSpi_->application(pid);
        if (!app) return std::nullopt;
        const auto dialog =
            atSpi_->findNamed(*app, QStringLiteral("dialog"), QStringLiteral("Software Update"));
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

    QRect screen_;
};

TEST_F(UpdateWindowTest, TheAnswerIsLaidOutWhateverItsTiming) {
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        bool fromSettings;
    };
    using namespace std::chrono_literals;
    const Case cases[] = {
        {"at-once", 0ms, false},  // before the dialog is framed
        {"just-after", 300ms, false},
        {"seconds-later", 2000ms, false},
        {"from-settings", 0ms, true},
    };
    const bool small = screen_.height() < 600;
    std::vector<int> heights;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        LoopbackHttpServer::Reply answer{
            200,
            {},
            feed(item("9.0.0", "https://example.org/meterlark/", "Faster refresh.\nA quieter panel."))};
        answer.delay = c.delay;
        server.route("/appcast.xml", answer);
        writeDefaults(R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false,)"
                      R"( "update.feedURL": ")" +
                      server.url("/appcast.xml") + R"("})");
        const auto [app, panel] = launchWithPanel();
        ASSERT_TRUE(panel.has_value());
        if (c.fromSettings) {
            xdotool({"key", "super+comma"});
            ASSERT_TRUE(waitForWindow(QStringLiteral("Meterlark Settings")).has_value());
            const auto root = atSpi_->application(app.processId());
            ASSERT_TRUE(root.has_value());
            const auto button =
                atSpi_->findNamed(*root, QStringLiteral("push button"), QStringLiteral("Check for Updates…"));
            ASSERT_TRUE(button.has_value());
            ASSERT_TRUE(atSpi_->press(*button));
        } else {
            // No provider items: "Settings…" and then "Check for Updates…" lead the menu.
            const auto menu = openPanelMenu(*panel);
            ASSERT_TRUE(menu.has_value());
            typeIntoMenu(*menu, {"Down", "Down", "Return"});
        }
        const auto dialog = waitForWindow(QStringLiteral("Software Update"));
        ASSERT_TRUE(dialog.has_value());
        ASSERT_TRUE(server.waitForRequests(1));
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
        stop(app);
    }
    // As tall as the content asks every time: the same height as when the answer came late.
    for (const int height : heights)
        EXPECT_EQ(height, heights[2]);
}

}  // namespace
}  // namespace meterlark
