// Drives the real app on a headless X display with a window manager (see
// scripts/xvfb-run-tests.sh): where the panel opens, focus, desktops, dragging, the one-copy rule,
// the help command, a clean, prompt quit (also while a request stalls), and the settings and budget
// windows opened from the panel's menu; the system-wide keys, click-away, the tray item that stands
// in for a key held elsewhere, restart and quit, Ctrl+Q from our windows, a hover tip that waits
// for the pointer to move; the dark menu and the panel's edge over a dark window. Screenshots of the
// panel, its menu, the tray item's menu, a hover tip, the help window, the settings and budget
// windows and the panel over settings are saved in the build folder.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <signal.h>
#include <sys/stat.h>

#include "AppcastFixtures.h"
#include "EndToEndSupport.h"
#include "LoopbackHttpServer.h"
#include "QStringPrinter.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using namespace testing;

// The panel's frame when it first painted, from the app's start-up trace.
std::optional<QRect> firstPaintGeometry(QProcess& app, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    QByteArray seen;
    while (timer.elapsed() < timeoutMs) {
        app.waitForReadyRead(100);
        seen += app.readAllStandardError();
        const qsizetype at = seen.indexOf("opened=");
        const qsizetype end = at < 0 ? -1 : seen.indexOf('\n', at);
        if (end > at) {
            const QList<QByteArray> parts = seen.mid(at + 7, end - at - 7).split(',');
            if (parts.size() != 4) return std::nullopt;
            return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        }
    }
    return std::nullopt;
}

TEST_F(AppEndToEndTest, PanelOpensAboveThePointerWithoutTakingTheFocus) {
    // Another application holds the focus, as it would on a desktop.
    std::unique_ptr<QProcess> other;
    QString otherWindow;
    if (!QStandardPaths::findExecutable(QStringLiteral("xlogo")).isEmpty()) {
        other = std::make_unique<QProcess>();
        other->start(QStringLiteral("xlogo"), {"-geometry", "160x160+20+20"});
        other->waitForStarted();
        QElapsedTimer timer;
        timer.start();
        while (otherWindow.isEmpty() && timer.elapsed() < 15000) {
            const Result found = xdotool({"search", "--onlyvisible", "--class", "xlogo"});
            if (found.exitCode == 0) otherWindow = found.output.split('\n').front();
            pause(50);
        }
        if (otherWindow.isEmpty()) {
            // The focus holder is a helper of the test, not what it checks: without it the panel
            // must still not take the focus.
            std::printf("xlogo did not map: %s\n", other->readAllStandardError().constData());
            other->kill();
            other->waitForFinished();
            other.reset();
        } else {
            xdotool({"windowactivate", "--sync", otherWindow});
        }
    }

    movePointer(600, 500);
    QProcess& app = launch();
    const auto panel = waitForPanel();
    ASSERT_TRUE(panel.has_value()) << app.readAllStandardError().toStdString();

    // Where the panel first painted, as the app reports it: centred on the pointer, its lower
    // edge 16 pixels above it. Data arriving afterwards may grow it, with its top-left corner fixed.
    const std::optional<QRect> opened = firstPaintGeometry(app);
    ASSERT_TRUE(opened.has_value());
    EXPECT_GT(opened->width(), 100);
    EXPECT_GT(opened->height(), 100);
    EXPECT_NEAR(opened->x() + opened->width() / 2.0, 600, 1.0);
    EXPECT_EQ(opened->y() + opened->height(), 500 - 16);

    pause(500);
    const QRect frame = geometry(*panel);
    EXPECT_EQ(frame.topLeft(), opened->topLeft())
        << xdotool({"getwindowgeometry", "--shell", *panel}).output.toStdString() << " / "
        << visiblePanels().join(' ').toStdString() << " / " << panel->toStdString();
    EXPECT_EQ(frame.width(), opened->width());

    pause(300);
    const QString active = activeWindow();
    EXPECT_NE(active, *panel);
    if (!otherWindow.isEmpty()) {
        EXPECT_EQ(active, otherWindow);
    }

    // For a person to look at, once the pointer has left: the panel may have grown under it, and
    // a hover tip would cover a card.
    movePointer(5, 5);
    pause(300);
    EXPECT_TRUE(saveScreenshot(geometry(*panel), QMargins(24, 24, 24, 24), "app-e2e-panel.png"));

    if (other) {
        other->kill();
        other->waitForFinished();
    }
}

TEST_F(AppEndToEndTest, PanelStaysOnEveryDesktop) {
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    const Result desktop = run(QStringLiteral("xprop"), {"-id", *panel, "_NET_WM_DESKTOP"});
    EXPECT_TRUE(desktop.output.endsWith(QLatin1String("4294967295"))) << desktop.output.toStdString();

    ASSERT_EQ(xdotool({"set_desktop", "1"}).exitCode, 0);
    pause(300);
    EXPECT_EQ(visiblePanels(), QStringList{*panel});
    xdotool({"set_desktop", "0"});
}

TEST_F(AppEndToEndTest, DraggingTheBackgroundMovesThePanel) {
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    // Once the first refreshes have re-fitted it.
    const QRect before = settle(*panel);

    // The panel's padding, clear of every control.
    const QPoint grab = before.topLeft() + QPoint(8, 8);
    movePointer(grab.x(), grab.y());
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        xdotool({"mousemove", QString::number(grab.x() - 12 * step), QString::number(grab.y() + 9 * step)});
        pause(20);
    }
    xdotool({"mouseup", "1"});

    const QRect after = waitForChange(*panel, before);
    EXPECT_EQ(after.topLeft(), before.topLeft() + QPoint(-120, 90));
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(AppEndToEndTest, SecondLaunchShowsTheRunningPanelAndExits) {
    const auto [first, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    const QRect before = geometry(*panel);

    movePointer(300, 700);
    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The running copy opened a fresh panel at the new pointer.
    QElapsedTimer timer;
    timer.start();
    std::optional<QString> shown;
    QRect after;
    while (timer.elapsed() < 5000) {
        shown = waitForPanel(1000);
        if (shown) {
            after = geometry(*shown);
            if (after != before) break;
        }
        pause(50);
    }
    ASSERT_TRUE(shown.has_value());
    // Showing starts a refresh, whose "Updating…" lines may re-fit the panel for a moment; it
    // comes back to the frame it opened with.
    after = settle(*shown);
    EXPECT_NEAR(after.x() + after.width() / 2.0, 300, 1.0);
    EXPECT_EQ(after.y() + after.height(), 700 - 16);
}

TEST_F(AppEndToEndTest, HelpKeysOpenTheHelpWindowFromOurWindows) {
    auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());

    // The panel never takes the keyboard; its menu, a window of ours, does while it is open.
    std::optional<QString> menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    typeIntoMenu(*menu, {"F1"});
    const auto help = waitForWindow(QStringLiteral("Meterlark Help"));
    ASSERT_TRUE(help.has_value()) << app.readAllStandardError().toStdString();
    QElapsedTimer activation;
    activation.start();
    while (activeWindow() != *help && activation.elapsed() < 3000)
        pause(50);
    EXPECT_EQ(activeWindow(), *help);
    const QRect frame = geometry(*help);
    EXPECT_EQ(frame.size(), QSize(820, 560));

    // Help put the panel away.
    EXPECT_TRUE(visiblePanels().isEmpty());

    // For a person to look at: the first topic, with its picture of the panel.
    movePointer(5, 5);
    pause(300);
    const Result saved = run(QStringLiteral("import"), {"-window", *help, outputPath("app-e2e-help.png")});
    EXPECT_EQ(saved.exitCode, 0);
    std::printf("Help window screenshot: %s\n", qPrintable(outputPath("app-e2e-help.png")));

    // The search field has the focus: typing searches, and the page shows its matches marked.
    xdotool({"type", "--delay", "40", "tray"});
    pause(600);
    EXPECT_EQ(
        run(QStringLiteral("import"), {"-window", *help, outputPath("app-e2e-help-search.png")}).exitCode, 0);
    std::printf("Help search screenshot: %s\n", qPrintable(outputPath("app-e2e-help-search.png")));

    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(waitForWindowGone(QStringLiteral("Meterlark Help")));

    // A second launch brings the panel back.
    launch().waitForFinished(10000);
    panel = waitForPanel();
    ASSERT_TRUE(panel.has_value());
    menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    typeIntoMenu(*menu, {"ctrl+question"});
    EXPECT_TRUE(waitForWindow(QStringLiteral("Meterlark Help")).has_value());
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitForWindowGone(QStringLiteral("Meterlark Help")));
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(AppEndToEndTest, QuitsCleanlyAndReleasesTheLock) {
    QProcess& app = launch();
    ASSERT_TRUE(waitForPanel().has_value());
    EXPECT_TRUE(std::filesystem::exists(home_ / "run" / "meterlark.lock"));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(5000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(home_ / "run" / "meterlark.lock"));
    EXPECT_TRUE(app.readAllStandardError().contains("meterlark: first-paint"));

    // The next launch starts as the one running copy again.
    launch();
    EXPECT_TRUE(waitForPanel().has_value());
}

TEST_F(AppEndToEndTest, QuitsPromptlyDuringAStalledRequest) {
    // A Codex sign-in and a service that takes the usage request and never answers.
    LoopbackHttpServer server;
    server.route("/backend-api/wham/usage", LoopbackHttpServer::Reply::stall());
    std::filesystem::create_directories(home_ / ".codex");
    std::filesystem::create_directories(home_ / ".config" / "Meterlark");
    writeFile(home_ / ".codex" / "auth.json", R"({"tokens":{"access_token":"t","account_id":"a"}})");
    writeFile(home_ / ".config" / "Meterlark" / "defaults.json",
              R"({"codex.serviceOrigin":")" + server.origin() + R"("})");

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        server.clearRequests();
        QProcess& app = launch();
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(15)))
            << app.readAllStandardError().toStdString();
        pause(300);  // the request is now waiting for an answer that will not come

        QElapsedTimer timer;
        timer.start();
        ::kill(static_cast<pid_t>(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(20000));
        const qint64 elapsed = timer.elapsed();
        // The request's own time-out is 15 s; only cancelling it at quit ends the app this soon.
        EXPECT_LT(elapsed, 3000);
        std::printf("Quit during a stalled request took %lld ms\n", static_cast<long long>(elapsed));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_FALSE(std::filesystem::exists(home_ / "run" / "meterlark.lock"));
        // A cancelled refresh records nothing.
        EXPECT_FALSE(
            std::filesystem::exists(home_ / ".local" / "share" / "Meterlark" / "history" / "codex.json"));
    }
}

// The system-wide keys, click-away, the tray item, restart and quit: what a user does with the app
// itself, with its keys pressed and its windows clicked as a user would.

// Super–Comma as the server's default map grabs it: Mod4 and the X key code of ",".
constexpr int kCommaKeyCode = 59;
constexpr int kSuperXModifier = 64;

TEST_F(AppEndToEndTest, TheToggleKeyHidesAndShowsThePanel) {
    ASSERT_TRUE(launchWithPanel().panel.has_value());

    xdotool({"key", kToggleKeys});
    EXPECT_TRUE(waitUntil([] { return visiblePanels().isEmpty(); }));
    xdotool({"key", kToggleKeys});
    EXPECT_TRUE(waitForPanel().has_value());
}

TEST_F(AppEndToEndTest, AClickInAnotherWindowHidesThePanelAndAClickOnItDoesNot) {
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    const QRect frame = settle(*panel);
    const QRect theirs(20, 20, 200, 120);
    ASSERT_FALSE(theirs.intersects(frame));
    const auto other = otherClientWindow(theirs);
    ASSERT_TRUE(other->ready());

    // In the panel's padding, clear of every control.
    movePointer(frame.x() + 8, frame.y() + 8);
    xdotool({"click", "1"});
    pause(400);  // what the click would have done by now
    EXPECT_EQ(visiblePanels(), QStringList{*panel});

    movePointer(theirs.center().x(), theirs.center().y());
    xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([] { return visiblePanels().isEmpty(); }));
}

TEST_F(AppEndToEndTest, SuperCommaOpensSettingsInFrontAndHidesThePanel) {
    writeDefaults(R"({"update.automaticChecks": false})");
    ASSERT_TRUE(launchWithPanel().panel.has_value());

    xdotool({"key", "super+comma"});
    const auto settings = waitForWindow(QStringLiteral("Meterlark Settings"));
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == *settings; })) << "settings come to the front";
    EXPECT_TRUE(waitUntil([] { return visiblePanels().isEmpty(); }));
    // The key is the app's only while the panel shows.
    EXPECT_TRUE(otherClientGrab(kCommaKeyCode, kSuperXModifier)->ready());
}

TEST_F(AppEndToEndTest, ATrayItemStandsInWhileAnotherClientHoldsTheToggleKey) {
    TrayHost tray;
    if (!tray.ready()) GTEST_SKIP() << "needs trayer as the tray host";
    auto holder = otherClientGrab(kLKeyCode, kToggleXModifiers);
    ASSERT_TRUE(holder->ready());
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value()) << "the panel opens all the same";

    const std::optional<QString> shownItem = TrayHost::waitForItemOf(app.processId());
    ASSERT_TRUE(shownItem.has_value()) << app.readAllStandardError().toStdString();
    const QString item = *shownItem;

    // A left click opens its menu, which begins with why the key is missing (see the screenshot).
    const QRect icon = geometry(item);
    const auto openMenu = [&] {
        const QStringList before = visibleWindowsOf(app.processId());
        movePointer(icon.center().x(), icon.center().y());
        xdotool({"click", "1"});
        return waitForNewWindow(app.processId(), before);
    };
    auto menu = openMenu();
    ASSERT_TRUE(menu.has_value());
    pause(200);  // painted
    EXPECT_TRUE(saveScreenshot(geometry(*menu).united(icon), QMargins(8, 8, 8, 8), "app-e2e-tray-menu.png"));

    // "Retry Shortcut" (the second item that can be chosen, after "Show HUD") while the key is
    // still held: each failure gives the item a new menu, made while the old one is still
    // delivering the click, and the app lives on.
    for (int retry = 1; retry <= 2; ++retry) {
        SCOPED_TRACE(retry);
        typeIntoMenu(*menu, {"Down", "Down", "Return"});
        EXPECT_TRUE(waitUntil([&] { return !visibleWindowsOf(app.processId()).contains(*menu); }));
        pause(1500);  // past the app's next one-second tick
        ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
        EXPECT_EQ(TrayHost::itemsOf(app.processId()), QStringList{item});
        menu = openMenu();
        ASSERT_TRUE(menu.has_value()) << "the new menu opens";
    }

    // Once the other client lets go, "Retry Shortcut" takes the key and removes the item.
    holder->release();
    typeIntoMenu(*menu, {"Down", "Down", "Return"});
    EXPECT_TRUE(waitUntil([&] { return TrayHost::itemsOf(app.processId()).isEmpty(); }));
    const bool shown = !visiblePanels().isEmpty();
    xdotool({"key", kToggleKeys});
    EXPECT_TRUE(waitUntil([&] { return visiblePanels().isEmpty() == shown; })) << "the key works";

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(5000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(AppEndToEndTest, RestartHandsOverToANewCopyThatShowsThePanelAndHoldsTheKey) {
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto [old, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    settle(*panel);

    const auto menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    pause(200);  // painted
    EXPECT_TRUE(saveScreenshot(geometry(*menu), QMargins(8, 8, 8, 8), "app-e2e-panel-menu.png"));
    // "Restart Meterlark" is the fourth item from the bottom.
    typeIntoMenu(*menu, {"Up", "Up", "Up", "Up", "Return"});

    ASSERT_TRUE(old.waitForFinished(10000)) << "the old copy exits";
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.exitCode(), 0);
    const auto shown = waitForPanel();
    ASSERT_TRUE(shown.has_value()) << "the new copy shows its panel";
    const qint64 pid = processOf(*shown);
    ASSERT_GT(pid, 0);
    adopt(pid);
    EXPECT_NE(pid, old.processId());

    xdotool({"key", kToggleKeys});
    EXPECT_TRUE(waitUntil([] { return visiblePanels().isEmpty(); })) << "the new copy holds the toggle key";
}

TEST_F(AppEndToEndTest, QuittingFromTheMenuReleasesEveryKey) {
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    // While the panel shows, both keys are the app's.
    EXPECT_FALSE(otherClientGrab(kLKeyCode, kToggleXModifiers)->ready());
    EXPECT_FALSE(otherClientGrab(kCommaKeyCode, kSuperXModifier)->ready());

    const auto menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    typeIntoMenu(*menu, {"Up", "Return"});  // "Quit Meterlark"
    ASSERT_TRUE(app.waitForFinished(5000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(otherClientGrab(kLKeyCode, kToggleXModifiers)->ready());
    EXPECT_TRUE(otherClientGrab(kCommaKeyCode, kSuperXModifier)->ready());
}

TEST_F(AppEndToEndTest, ATipWaitsForThePointerToMoveWhenThePanelOpensUnderIt) {
    // Only the Mistral Vibe card, filled from the local store.
    writeDefaults(R"({"codex.enabled": false, "claude.enabled": false, "update.automaticChecks": false})");
    const auto [app, launched] = launchWithPanel();
    ASSERT_TRUE(launched.has_value());
    const QRect first = settle(*launched);
    xdotool({"key", kToggleKeys});
    ASSERT_TRUE(waitUntil([] { return visiblePanels().isEmpty(); }));

    // The pointer rests where the card's headline will be when the toggle key shows the panel
    // again: near the top of the screen the panel cannot open above the pointer, so it opens over
    // it, centred on it.
    const QPoint resting(640, 150);
    movePointer(resting.x(), resting.y());
    xdotool({"key", kToggleKeys});
    const auto panel = waitForPanel();
    ASSERT_TRUE(panel.has_value());
    const QRect frame = settle(*panel);
    ASSERT_EQ(frame.size(), first.size());
    ASSERT_EQ(frame.top(), 0) << "the panel covers the pointer";

    // Well past the tip's delay: nothing popped up by itself.
    pause(1500);
    const QStringList before = visibleWindowsOf(app.processId());
    EXPECT_EQ(before, QStringList{*panel}) << "no tip while the pointer rests";

    // The pointer moves a little on the headline: its tip shows after the delay, below the pointer.
    const QPoint moved = resting + QPoint(4, 2);
    movePointer(moved.x(), moved.y());
    const auto tip = waitForNewWindow(app.processId(), before);
    ASSERT_TRUE(tip.has_value()) << "the tip shows once the pointer moves";
    const QRect tipFrame = geometry(*tip);
    EXPECT_EQ(tipFrame.top(), moved.y() + 22);
    pause(200);  // painted
    EXPECT_TRUE(saveScreenshot(tipFrame.united(frame), QMargins(8, 8, 8, 8), "app-e2e-hover-tip.png"));
}

// The settings and budget windows, opened from the panel's menu as a user does.
class SettingsEndToEndTest : public AppEndToEndTest {
  protected:
    // The title bar and border the window manager adds around a window.
    static constexpr QMargins kFrame{12, 40, 12, 12};

    // Opens the panel's menu and picks its first item.
    void pickFirstMenuItem(const QString& panel) {
        const auto menu = openPanelMenu(panel);
        ASSERT_TRUE(menu.has_value());
        typeIntoMenu(*menu, {"Down", "Return"});
    }
};

TEST_F(SettingsEndToEndTest, SettingsComeToTheFrontAndCloseOnEscapeAndCtrlW) {
    // No provider items in the menu, so "Settings…" is its first item.
    writeDefaults(R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false})");
    movePointer(640, 600);
    launch();
    const QString title = QStringLiteral("Meterlark Settings");

    struct Case {
        const char* keys;
        bool closes;
    };
    bool firstShowing = true;
    for (const Case& c : {Case{"Escape", true}, Case{"ctrl+shift+w", false}, Case{"ctrl+w", true}}) {
        SCOPED_TRACE(c.keys);
        // The panel, shown by launching or by a second launch, opens settings from its menu.
        if (visibleWindows(title).isEmpty()) {
            if (!firstShowing) {
                movePointer(640, 600);
                launch();
            }
            const auto panel = waitForPanel();
            ASSERT_TRUE(panel.has_value());
            pause(300);  // placed where the pointer is
            pickFirstMenuItem(*panel);
        }

        const auto settings = waitForWindow(title);
        ASSERT_TRUE(settings.has_value());
        EXPECT_TRUE(waitUntil([&] { return activeWindow() == *settings; }))
            << "the settings window has the keyboard focus";
        EXPECT_TRUE(visiblePanels().isEmpty()) << "opening settings hides the panel";
        if (firstShowing) {
            pause(600);  // the login state is read when the window becomes active
            EXPECT_TRUE(saveScreenshot(geometry(*settings), kFrame, "app-e2e-settings.png"));
            firstShowing = false;
        }

        // Typed on the keyboard: they reach the window because it has the focus.
        xdotool({"key", c.keys});
        if (c.closes) {
            EXPECT_TRUE(waitForWindowGone(title));
        } else {
            pause(400);
            EXPECT_EQ(visibleWindows(title), QStringList{*settings});
        }
    }
}

TEST_F(SettingsEndToEndTest, TheBudgetDialogComesToTheFrontAndSavesTheBudget) {
    // The Vibe item leads the menu when Codex is off.
    writeDefaults(R"({"codex.enabled": false, "update.automaticChecks": false})");
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    pickFirstMenuItem(*panel);

    const auto dialog = waitForWindow(QStringLiteral("Vibe Monthly Budget"));
    ASSERT_TRUE(dialog.has_value());
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == *dialog; }));
    pause(200);
    EXPECT_TRUE(saveScreenshot(geometry(*dialog), kFrame, "app-e2e-budget.png"));

    // The amount field has the focus: type a budget and save with Return.
    xdotool({"type", "125"});
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitForWindowGone(QStringLiteral("Vibe Monthly Budget")));

    // Saved to the defaults file, which a quit leaves behind.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(5000));
    std::ifstream file(home_ / ".config" / "Meterlark" / "defaults.json");
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\"vibe.monthlyBudgetUSD\":125"), std::string::npos) << saved;
}

// One grey level (0–255) of a saved screenshot, at a point of the screen it shows.
int greyAt(const QString& file, const QRect& shot, QPoint screenPoint) {
    const QPoint at = screenPoint - shot.topLeft();
    const Result read = run(QStringLiteral("convert"),
                            {file, "-colorspace", "Gray", "-format",
                             QStringLiteral("%[fx:round(255*p{%1,%2}.r)]").arg(at.x()).arg(at.y()), "info:"});
    bool ok = false;
    const int grey = read.output.toInt(&ok);
    return read.exitCode == 0 && ok ? grey : -1;
}

// The panel's menu takes the panel's dark look, and the panel keeps a visible edge over a dark
// window of ours, where no compositing manager draws a shadow.
TEST_F(SettingsEndToEndTest, ThePanelsMenuIsDarkAndThePanelsEdgeShowsOverADarkWindow) {
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "needs ImageMagick";
    writeDefaults(R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false})");
    movePointer(640, 600);
    launch();
    auto panel = waitForPanel();
    ASSERT_TRUE(panel.has_value());
    QRect frame = settle(*panel);

    const auto menu = openPanelMenu(*panel);
    ASSERT_TRUE(menu.has_value());
    pause(200);  // painted
    const QRect menuFrame = geometry(*menu);
    const QRect menuShot = frame.united(menuFrame).marginsAdded(QMargins(8, 8, 8, 8));
    ASSERT_TRUE(saveScreenshot(frame.united(menuFrame), QMargins(8, 8, 8, 8), "app-e2e-panel-menu-open.png"));
    // Below the menu's last item, in its own fill.
    const int menuFill = greyAt(outputPath("app-e2e-panel-menu-open.png"), menuShot,
                                QPoint(menuFrame.center().x(), menuFrame.bottom() - 2));
    EXPECT_GE(menuFill, 0);
    EXPECT_LT(menuFill, 80) << "the menu is dark";
    typeIntoMenu(*menu, {"Down", "Return"});  // "Settings…"

    const auto settings = waitForWindow(QStringLiteral("Meterlark Settings"));
    ASSERT_TRUE(settings.has_value());
    const QRect window = geometry(*settings);
    // The panel opens 16 pixels above the pointer, centred on it: over the settings window.
    movePointer(window.center().x(), window.bottom() - 10);
    xdotool({"key", kToggleKeys});
    panel = waitForPanel();
    ASSERT_TRUE(panel.has_value());
    frame = settle(*panel);
    movePointer(0, 0);  // no hover tip
    pause(300);
    ASSERT_TRUE(window.contains(frame.topLeft() + QPoint(-4, 40)) &&
                window.contains(frame.topRight() + QPoint(4, 40)))
        << "the panel lies inside the settings window";
    const QRect overShot = window.united(frame).marginsAdded(kFrame);
    ASSERT_TRUE(saveScreenshot(window.united(frame), kFrame, "app-e2e-panel-over-dark-window.png"));

    // Halfway down the panel's left and right edges: the edge stands out from the dark window
    // beside it and from the panel's own fill.
    const QString shot = outputPath("app-e2e-panel-over-dark-window.png");
    const int y = frame.top() + std::min(frame.height(), window.bottom() - frame.top()) / 2;
    for (const auto& [edge, outside, inside] :
         {std::tuple{frame.left(), frame.left() - 3, frame.left() + 3},
          std::tuple{frame.right(), frame.right() + 3, frame.right() - 3}}) {
        SCOPED_TRACE(edge);
        const int behind = greyAt(shot, overShot, {outside, y});
        const int line = greyAt(shot, overShot, {edge, y});
        const int fill = greyAt(shot, overShot, {inside, y});
        EXPECT_LT(behind, 80) << "the window behind is dark";
        EXPECT_GE(line - behind, 20);
        EXPECT_GE(line - fill, 20);
    }
}

TEST_F(SettingsEndToEndTest, CtrlQQuitsFromOurWindowsAsTheMenusQuitDoes) {
    struct Case {
        const char* title;
        const char* defaults;
        QStringList menuKeys;  // typed into the panel's menu to open the window
    };
    const Case cases[] = {
        // No provider items in the menu: "Settings…" comes first.
        {"Meterlark Settings",
         R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false})",
         {"Down", "Return"}},
        // The Vibe item leads the menu when Codex is off; the panel stays open beside the dialog.
        {"Vibe Monthly Budget",
         R"({"codex.enabled": false, "update.automaticChecks": false})",
         {"Down", "Return"}},
        // "Send Feedback…" is the third item from the bottom.
        {"Send Feedback", R"({"update.automaticChecks": false})", {"Up", "Up", "Up", "Return"}},
        {"Meterlark Help", R"({"update.automaticChecks": false})", {"F1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeDefaults(c.defaults);
        const auto [app, panel] = launchWithPanel();
        ASSERT_TRUE(panel.has_value());
        const auto menu = openPanelMenu(*panel);
        ASSERT_TRUE(menu.has_value());
        typeIntoMenu(*menu, c.menuKeys);
        const auto window = waitForWindow(QString::fromUtf8(c.title));
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(waitUntil([&] { return activeWindow() == *window; })) << "the window has the keyboard";

        xdotool({"key", "ctrl+q"});
        ASSERT_TRUE(app.waitForFinished(5000)) << "Ctrl+Q quits";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_FALSE(std::filesystem::exists(home_ / "run" / "meterlark.lock"));
        // As the menu's "Quit Meterlark" does: the keys are let go.
        EXPECT_TRUE(otherClientGrab(kLKeyCode, kToggleXModifiers)->ready());
        EXPECT_TRUE(otherClientGrab(kCommaKeyCode, kSuperXModifier)->ready());
    }
}

// A feed that takes its time: "Check for Updates…" in the panel's menu shows the update dialog at
// once; Escape drops the request, and the next check's answer replaces the checking state.
TEST_F(SettingsEndToEndTest, AnUpdateCheckFromTheMenuShowsItselfAtOnceAndCanBeCancelled) {
    LoopbackHttpServer server;
    server.route("/appcast.xml", LoopbackHttpServer::Reply::stall());
    // No provider items: "Settings…" and then "Check for Updates…" lead the menu.
    writeDefaults(R"({"codex.enabled": false, "vibe.enabled": false, "update.automaticChecks": false,)"
                  R"( "update.feedURL": ")" +
                  server.url("/appcast.xml") + R"("})");
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    const QString title = QStringLiteral("Software Update");
    const auto checkFromTheMenu = [](const QString& panel) {
        const auto menu = openPanelMenu(panel);
        ASSERT_TRUE(menu.has_value());
        typeIntoMenu(*menu, {"Down", "Down", "Return"});
    };

    checkFromTheMenu(*panel);
    const auto dialog = waitForWindow(title);
    ASSERT_TRUE(dialog.has_value()) << "shown while the feed has not answered";
    EXPECT_TRUE(visiblePanels().isEmpty());
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.finishedConnectionCount(), 0u);
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == *dialog; })) << "the dialog has the keyboard focus";
    pause(200);  // painted
    EXPECT_TRUE(saveScreenshot(geometry(*dialog), kFrame, "app-e2e-update-checking.png"));

    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitForWindowGone(title));
    EXPECT_TRUE(waitUntil([&] { return server.finishedConnectionCount() == 1; }))
        << "the request was dropped";

    server.route("/appcast.xml", {200, {}, feed(item("0.0.1"))});
    xdotool({"key", kToggleKeys});
    const auto shown = waitForPanel();
    ASSERT_TRUE(shown.has_value());
    pause(300);  // placed where the pointer is
    checkFromTheMenu(*shown);
    const auto answered = waitForWindow(title);
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(waitUntil([&] { return server.requestCount("/appcast.xml") == 2; }));
    pause(400);  // answered and painted
    EXPECT_EQ(visibleWindows(title), QStringList{*answered}) << "the answer stays on screen";
    EXPECT_TRUE(saveScreenshot(geometry(*answered), kFrame, "app-e2e-update-answered.png"));
}

}  // namespace
}  // namespace meterlark
