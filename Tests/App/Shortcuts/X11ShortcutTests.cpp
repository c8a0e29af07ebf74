// System-wide keys, layout notices, click-away and the recorder's keyboard grab against a real X
// server (see scripts/xvfb-run-tests.sh), pressed and clicked with xdotool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "../X11OtherClient.h"
#include "App/Shortcuts/GlobalHotKey.h"
#include "App/Shortcuts/ShortcutRecorderField.h"
#include "SpinUntil.h"
#include "System/X11/ClickAwayMonitor.h"
#include "System/X11/KeyboardLayout.h"
#include "System/X11/X11HotKeys.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using meterlark::testing::kLKeyCode;
using meterlark::testing::kToggleKeys;
using meterlark::testing::kToggleXModifiers;
using meterlark::testing::otherClientGrab;
using meterlark::testing::otherClientWindow;
using meterlark::testing::spinUntil;
using HotKeyID = GlobalHotKey::HotKeyID;

// Starts the program and waits up to 10 seconds for it. The result is true only when it finished
// in that time, exited normally and returned code 0, so a hang, a crash and a nonzero exit all
// count as failure.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Goes through `run`, so an `ASSERT_TRUE` on the result fails whenever xdotool exits with an error
// or takes longer than 10 seconds.
bool xdotool(const QStringList& arguments) {
    return run(QStringLiteral("xdotool"), arguments);
}

// Lets the event loop run for a while, so late or repeated events would arrive.
void settle(int ms) {
    // The predicate is never true, so `spinUntil` processes events for the whole `ms` and then
    // gives up. Its false result is ignored.
    spinUntil([] { return false; }, ms);
}

// An active window of ours holding a recorder field that is listening.
struct RecordingWindow {
    // The steps run in a fixed order. The window is shown and activated, `active` records whether
    // it became Qt's active window in time, and only then does the field take focus and start
    // recording. The closing 200 ms settle lets the events from starting to record arrive before a
    // test sends keys.
    explicit RecordingWindow(ShortcutRecorderField::Commit commit) {
        auto* layout = new QVBoxLayout(&window);
        // The commit callback is moved into the field. The last argument is a handler taking a
        // bool that does nothing here.
        field = new ShortcutRecorderField(HotKeyShortcut::defaultToggle(), &KeyboardLayoutNotice::shared(),
                                          KeyboardLayoutNames::current, LayoutTranslator::current,
                                          std::move(commit), [](bool) {});
        layout->addWidget(field);
        // This spans x 100–400 and y 300–400, so it stays clear of the other client's window at
        // (600, 300) in the click-away recording test.
        window.setGeometry(100, 300, 300, 100);
        window.show();
        window.activateWindow();
        // `active` is kept rather than asserted here. Each test checks it with
        // `ASSERT_TRUE(recording.active)` before relying on the window being active.
        active = spinUntil([&] { return QApplication::activeWindow() == &window; });
        field->setFocus();
        field->startRecording();
        settle(200);
    }

    // The window owns the layout through Qt parenting, and `addWidget` reparents the field to it.
    // `field` is a plain, non-owning pointer that dies with `window`.
    QWidget window;
    ShortcutRecorderField* field = nullptr;
    bool active = false;
};

class X11ShortcutTest : public ::testing::Test {
  protected:
    // Skips the test unless Qt runs on the xcb platform and xdotool is found on PATH, so the suite
    // still passes on other displays.
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run through the harness)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool";
    }
    // Clears every registration from the shared registry after each test, so the next test starts
    // with nothing registered.
    void TearDown() override { GlobalHotKey::shared().unregisterAll(); }

    // Registers the default toggle shortcut. `nullopt` means it succeeded, and each firing adds
    // one to `fired_`.
    std::optional<GlobalHotKey::RegistrationFailure> registerToggle() {
        return GlobalHotKey::shared().registerShortcut(HotKeyShortcut::defaultToggle(), HotKeyID::toggle,
                                                       [this] { ++fired_; });
    }

    int fired_ = 0;
};

// Expected count of `fired_`: one press gives 1. A hold that auto-repeats for 1.5 s gives only 2.
// A combination that was never registered, and then the toggle pressed after it is unregistered,
// both leave it at 2.
TEST_F(X11ShortcutTest, AHeldKeyFiresItsActionOnce) {
    ASSERT_EQ(registerToggle(), std::nullopt);
    ASSERT_TRUE(xdotool({"key", kToggleKeys}));
    EXPECT_TRUE(spinUntil([&] { return fired_ == 1; }));

    // Held past the auto-repeat delay: the server repeats the key, the action runs once.
    ASSERT_TRUE(xdotool({"keydown", kToggleKeys}));
    settle(1500);
    ASSERT_TRUE(xdotool({"keyup", kToggleKeys}));
    settle(300);
    EXPECT_EQ(fired_, 2);

    // A key press that matches no registration is not ours.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+k"}));
    settle(300);
    EXPECT_EQ(fired_, 2);
    // After `unregister`, the same keys must no longer run the action, which the unchanged count
    // of 2 shows.
    GlobalHotKey::shared().unregister(HotKeyID::toggle);
    ASSERT_TRUE(xdotool({"key", kToggleKeys}));
    settle(300);
    EXPECT_EQ(fired_, 2);
}

TEST_F(X11ShortcutTest, AKeyHeldByAnotherClientIsInUseUntilItLetsGo) {
    // `holder` is a separate X client with a grab on `kLKeyCode` and the toggle's modifiers. While
    // it holds that grab, our registration must fail as a shortcut in use.
    const auto holder = otherClientGrab(kLKeyCode, kToggleXModifiers);
    ASSERT_TRUE(holder->ready());
    EXPECT_EQ(registerToggle(), (GlobalHotKey::RegistrationFailure{
                                    GlobalHotKey::RegistrationFailure::Kind::shortcut, kHotKeyStatusInUse}));
    // Once the other client lets go, the same registration succeeds and the key reaches us. This
    // shows the failure came only from the other client's grab.
    holder->release();
    ASSERT_EQ(registerToggle(), std::nullopt);
    ASSERT_TRUE(xdotool({"key", kToggleKeys}));
    EXPECT_TRUE(spinUntil([&] { return fired_ == 1; }));
}

// Lock keys add bits to the key state. Each round toggles one lock and expects exactly one more
// firing, across the states Num, Num with Caps, and Caps alone.
TEST_F(X11ShortcutTest, LocksDoNotStopTheKey) {
    ASSERT_EQ(registerToggle(), std::nullopt);
    int expected = 0;
    for (const char* lock : {"Num_Lock", "Caps_Lock", "Num_Lock"}) {
        ASSERT_TRUE(xdotool({"key", lock}));  // Num Lock on, then Caps Lock too, then Num Lock off
        ASSERT_TRUE(xdotool({"key", kToggleKeys}));
        ++expected;
        EXPECT_TRUE(spinUntil([&] { return fired_ == expected; })) << lock;
    }
    // The loop leaves Caps Lock on. Pressing it once more turns it off for the tests that follow;
    // the result is not asserted.
    xdotool({"key", "Caps_Lock"});
}

TEST_F(X11ShortcutTest, UnmappedAndUnknownKeysAreBadParameters) {
    // Returns 0 for a successful registration, otherwise the failure's status code.
    const auto status = [](const HotKeyShortcut& shortcut) {
        const auto failure = GlobalHotKey::shared().registerShortcut(shortcut, HotKeyID::settings, [] {});
        return failure ? failure->status : 0;
    };
    EXPECT_EQ(status({71, keys::kControl}), kHotKeyStatusBadParameter);  // keypad Clear: no X key code
    EXPECT_EQ(status({102, keys::kControl}), kHotKeyStatusBadParameter);
    EXPECT_EQ(status({37, keys::kControl | 0x400}), kHotKeyStatusBadParameter);  // an unknown modifier bit
    // The same key with only Control registers. This shows that the failure one line above came
    // from the extra modifier bit, not from the key.
    EXPECT_EQ(status({37, keys::kControl}), 0);
}

TEST_F(X11ShortcutTest, ANewLayoutIsNoticedAndRenamesKeys) {
    int notices = 0;
    // `context` is declared after `notices`, so it is destroyed first and ends the connection
    // before the counter the lambda refers to goes away.
    QObject context;
    QObject::connect(&KeyboardLayoutNotice::shared(), &KeyboardLayoutNotice::changed, &context,
                     [&] { ++notices; });
    // `onZ` is named according to the current layout, so its text is checked again after each
    // layout switch.
    const HotKeyShortcut onZ{6, keys::kControl};
    EXPECT_EQ(onZ.displayName(), QString::fromUtf8("Control–Z"));
    ASSERT_EQ(registerToggle(), std::nullopt);

    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {"de"}));
    EXPECT_TRUE(spinUntil([&] { return notices > 0; }));
    EXPECT_EQ(onZ.displayName(), QString::fromUtf8("Control–Y"));
    EXPECT_EQ(LayoutTranslator::current().keyCode(U'z'), 16u);
    // The grab was renewed with the new keymap and still fires.
    settle(200);
    ASSERT_TRUE(xdotool({"key", kToggleKeys}));
    EXPECT_TRUE(spinUntil([&] { return fired_ == 1; }));

    // A second group that is not Latin: names stay Latin.
    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {"-layout", "ru,us"}));
    EXPECT_TRUE(spinUntil([&] { return onZ.displayName() == QString::fromUtf8("Control–Z"); }));

    // Puts back the us layout that the other tests expect, and checks that the name follows it
    // back.
    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), {"us"}));
    EXPECT_TRUE(spinUntil([&] { return onZ.displayName() == QString::fromUtf8("Control–Z"); }));
}

TEST_F(X11ShortcutTest, GrabsFollowAModifierMapChange) {
    ASSERT_EQ(registerToggle(), std::nullopt);
    // Super moves from Mod4 to Mod3: a grab kept on Mod4 would never match again.
    ASSERT_TRUE(run(QStringLiteral("xmodmap"),
                    {"-e", "remove mod4 = Super_L Super_R", "-e", "add mod3 = Super_L Super_R"}));
    // Lets the registry react to the modifier map change before the key is pressed.
    settle(300);
    ASSERT_TRUE(xdotool({"key", kToggleKeys}));
    EXPECT_TRUE(spinUntil([&] { return fired_ == 1; }));
    // Restores Super to Mod4 for the tests that follow, and checks that the grab follows it back.
    ASSERT_TRUE(run(QStringLiteral("xmodmap"),
                    {"-e", "remove mod3 = Super_L Super_R", "-e", "add mod4 = Super_L Super_R"}));
    settle(300);
    ASSERT_TRUE(xdotool({"key", kToggleKeys}));
    EXPECT_TRUE(spinUntil([&] { return fired_ == 2; }));
}

// With `WAYLAND_DISPLAY` set, a registry built on the live backend refuses registration as an
// `eventHandler` failure with a bad-parameter status. It does not register on X.
TEST_F(X11ShortcutTest, WaylandSessionsReportRegistrationAsFailed) {
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    GlobalHotKey registry(GlobalHotKey::Backend::live([](uint32_t) {}));
    EXPECT_EQ(registry.registerShortcut(HotKeyShortcut::defaultToggle(), HotKeyID::toggle, [] {}),
              (GlobalHotKey::RegistrationFailure{GlobalHotKey::RegistrationFailure::Kind::eventHandler,
                                                 kHotKeyStatusBadParameter}));
}

// Clicks at the centre of a rectangle with one button, once the pointer is there ("mousemove
// --sync" waits forever when the pointer already is).
bool clickAt(const QRect& area, int button) {
    // For area (600, 100, 240, 160), `QRect::center` is ((600 + 839) / 2, (100 + 259) / 2) = (719,
    // 179).
    const QPoint centre = area.center();
    if (!xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())})) return false;
    // The trailing space stops a prefix match that is too loose. Without it, "x:719 y:17" would
    // also match a reported "x:719 y:179".
    const QString expected = QStringLiteral("x:%1 y:%2 ").arg(centre.x()).arg(centre.y());
    QElapsedTimer timer;
    timer.start();
    // Polls the pointer position about every 10 ms and gives up after 3 s, so the click is only
    // sent once the move has taken effect.
    for (;;) {
        QProcess location;
        location.start(QStringLiteral("xdotool"), {"getmouselocation"});
        location.waitForFinished(5000);
        if (location.readAllStandardOutput().startsWith(expected.toUtf8())) break;
        if (timer.elapsed() > 3000) return false;
        QThread::msleep(10);
    }
    return xdotool({"click", QString::number(button)});
}

// Left and right clicks in the other client's window call the handler. A middle click, or a click
// on our own panel, does not. After the monitor is destroyed, nothing is counted.
TEST_F(X11ShortcutTest, ClicksInOtherWindowsReachTheClickAwayHandler) {
    const QRect ours(100, 100, 240, 160);
    const QRect theirs(600, 100, 240, 160);
    QWidget panel;
    panel.setGeometry(ours);
    panel.show();
    // Waits until the panel is mapped and exposed, so that `frameGeometry` later refers to a
    // window that is on screen.
    ASSERT_TRUE(spinUntil([&] { return panel.isVisible() && panel.windowHandle()->isExposed(); }));
    const auto other = otherClientWindow(theirs);
    ASSERT_TRUE(other->ready());
    settle(300);

    int clicks = 0;
    // `install` can return null, which the next line turns into a test failure.
    std::unique_ptr<ClickAwayMonitor> monitor = ClickAwayMonitor::install([&] { ++clicks; });
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(clickAt(theirs, 1));
    EXPECT_TRUE(spinUntil([&] { return clicks == 1; }));
    ASSERT_TRUE(clickAt(theirs, 3));
    EXPECT_TRUE(spinUntil([&] { return clicks == 2; }));
    ASSERT_TRUE(clickAt(theirs, 2));  // the middle button is not a click-away
    // `frameGeometry` targets our own window, frame included. That click must leave the count at
    // 2.
    ASSERT_TRUE(clickAt(panel.frameGeometry(), 1));
    settle(400);
    EXPECT_EQ(clicks, 2);

    // Destroying the monitor stops the reports, so a later left click elsewhere still leaves
    // `clicks` at 2.
    monitor.reset();
    ASSERT_TRUE(clickAt(theirs, 1));
    settle(400);
    EXPECT_EQ(clicks, 2);
}

// Another client holds a passive grab on this combination. The recording field must still receive
// it, commit it exactly once and stop recording.
TEST_F(X11ShortcutTest, TheRecorderGetsCombinationsAnotherClientHolds) {
    const auto holder = otherClientGrab(45, kToggleXModifiers);  // Control-Alt-Super-K
    ASSERT_TRUE(holder->ready());
    std::vector<HotKeyShortcut> committed;
    RecordingWindow recording([&](const HotKeyShortcut& shortcut) {
        committed.push_back(shortcut);
        return ShortcutCommitResult::accepted();
    });
    ASSERT_TRUE(recording.active);
    EXPECT_TRUE(recording.field->isRecording());  // taking the keyboard does not count as losing focus

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+super+k"}));
    EXPECT_TRUE(spinUntil([&] { return !committed.empty(); }));
    EXPECT_EQ(committed, std::vector<HotKeyShortcut>{(HotKeyShortcut{40, 0x1900})});
    EXPECT_FALSE(recording.field->isRecording());
}

// A click in another client's window ends recording, and afterwards no widget of ours holds the Qt
// keyboard grab.
TEST_F(X11ShortcutTest, ClickingAnotherWindowEndsRecordingAndFreesTheKeyboard) {
    const QRect theirs(600, 300, 240, 160);
    const auto other = otherClientWindow(theirs);
    ASSERT_TRUE(other->ready());
    RecordingWindow recording([](const HotKeyShortcut&) { return ShortcutCommitResult::accepted(); });
    ASSERT_TRUE(recording.active);
    ASSERT_TRUE(recording.field->isRecording());

    ASSERT_TRUE(clickAt(theirs, 1));
    EXPECT_TRUE(spinUntil([&] { return !recording.field->isRecording(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

}  // namespace
}  // namespace meterlark
