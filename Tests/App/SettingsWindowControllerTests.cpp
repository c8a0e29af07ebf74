/*
 * Tests the settings window controller against fakes: launch at login driven by a fake autostart
 * backend whose reads and changes the test can hold and release one by one, the shortcut recorder
 * and reset button through a commit callback that answers as each test chooses, the updates
 * section through a real UpdateController whose feed is offline, and provider checkboxes through
 * UsagePreferences. The fixture builds the update controller and the settings controller in
 * make(), which a test may call again to rebuild with another executable path, timeout or
 * unstarted updater. Answers come back asynchronously, so tests spin the event loop until the
 * controller is idle before checking the window.
 */
#include "App/SettingsWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/Shortcuts/HotKeyShortcutStore.h"
#include "App/UpdateController.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "SpinUntil.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"

namespace meterlark {
namespace {

using testing::spinUntil;
using Status = autostart::EntryStatus;

// The desktop's side of launch at login: an autostart entry whose status and changes the test
// decides. Status reads are numbered from 1; a held read waits until the test lets it (or all) go,
// so the test decides the order in which overlapping calls answer.
struct FakeAutostart {
    // Guards every field below; both fake callbacks and the test's setters take it.
    std::mutex mutex;
    // Notified by update() after every change, so held reads and changes re-check their
    // conditions.
    std::condition_variable changed;
    // What every read returns, taken when the read wakes, not when it starts.
    Status status = Status::notRegistered;
    // What a successful register sets; an unregister always sets notRegistered.
    Status statusAfterRegister = Status::enabled;
    // When set, a change leaves the status alone and returns this text as its error.
    std::optional<std::string> changeError;
    // Reads numbered up to this answer at once; the maximum means no read is held.
    int statusOpenUpTo = std::numeric_limits<int>::max();
    // Numbers of reads released one by one beyond the limit.
    std::set<int> openedReads;
    // While true, register and unregister wait.
    bool holdChange = false;
    // Both counters are raised on entry, before any wait, so a held call already counts.
    int statusCalls = 0;
    int changeCalls = 0;

    // Runs f under the lock and then wakes every waiter; tests also call it directly to set
    // several fields at once.
    template <typename F>
    void update(F&& f) {
        {
            std::lock_guard lock(mutex);
            f();
        }
        changed.notify_all();
    }
    // Reads that start from now on wait.
    void holdReads() {
        // With three reads made so far the limit becomes 3, so read 4 and every later one wait
        // until released.
        update([&] { statusOpenUpTo = statusCalls; });
    }
    void releaseRead(int number) {
        // Lets one numbered read answer while any others stay held.
        update([&] { openedReads.insert(number); });
    }
    void releaseAll() {
        // Clears both holds; numbers already in openedReads stay, which changes nothing once the
        // limit is the maximum.
        update([&] {
            statusOpenUpTo = std::numeric_limits<int>::max();
            holdChange = false;
        });
    }
    void setHoldChange(bool on) {
        update([&] { holdChange = on; });
    }
    void setStatus(Status value) {
        update([&] { status = value; });
    }
    // A pointer to member lets one locked accessor serve both counters, as in
    // calls(&FakeAutostart::statusCalls).
    int calls(int FakeAutostart::*counter) {
        std::lock_guard lock(mutex);
        return this->*counter;
    }
};

// The lambdas capture the shared fake, so a call still running on a worker keeps it alive after
// the fixture that made it.
LaunchAtLogin::Backend fakeBackend(const std::shared_ptr<FakeAutostart>& fake, double timeout) {
    LaunchAtLogin::Backend backend;
    backend.status = [fake] {
        std::unique_lock lock(fake->mutex);
        // The number is taken before waiting, so reads are numbered in the order they start,
        // whatever order they answer in.
        const int number = ++fake->statusCalls;
        fake->changed.wait(lock,
                           [&] { return number <= fake->statusOpenUpTo || fake->openedReads.count(number); });
        // Read after waking: a status set while a read is held is what that read reports.
        return fake->status;
    };
    // Shared by register and unregister; enable chooses which state a successful change leaves.
    const auto change = [fake](bool enable) {
        std::unique_lock lock(fake->mutex);
        ++fake->changeCalls;
        fake->changed.wait(lock, [&] { return !fake->holdChange; });
        if (!fake->changeError) fake->status = enable ? fake->statusAfterRegister : Status::notRegistered;
        return fake->changeError;
    };
    backend.registerItem = [change] { return change(true); };
    backend.unregisterItem = [change] { return change(false); };
    // Every volume counts as writable and no file exists, with a fixed home, so the location check
    // depends only on the executable path given to make().
    backend.isWritableVolume = [](const std::filesystem::path&) { return true; };
    backend.isFile = [](const std::filesystem::path&) { return false; };
    backend.homeDirectory = "/home/someone";
    backend.timeout = timeout;
    return backend;
}

// Each test gets one window controller over a shared store, fake backend and fake feed; commits,
// recording events and presented update outcomes are recorded for the test to check.
class SettingsWindowTest : public ::testing::Test {
  protected:
    // Every test starts with a controller already built, not yet shown.
    SettingsWindowTest() { make(); }

    // Held reads, changes and feed fetches are freed before the controller is destroyed; without
    // this a worker could stay blocked on a condition nothing would signal again.
    ~SettingsWindowTest() override {
        // Calls still held finish, so no worker waits past the test.
        fake_->releaseAll();
        feed_->setHold(false);
        settings_.reset();
    }

    void make(std::string executable = "/usr/bin/meterlark", double timeout = 5.0, bool startUpdater = true) {
        // The old controller goes first: it points at updates_, which is replaced a few steps
        // below.
        settings_.reset();
        auto login = std::make_shared<LaunchAtLogin>(fakeBackend(fake_, timeout), std::move(executable));
        UpdateController::Dependencies updateDependencies;
        updateDependencies.defaults = defaults_;
        // The fetch runs on a worker: it holds the feed it reads, never the fixture.
        updateDependencies.transport = [feed = feed_](const HttpRequest&, std::stop_token) -> HttpResult {
            std::unique_lock lock(feed->mutex);
            feed->changed.wait(lock, [&] { return !feed->hold; });
            return HttpFailure{HttpFailure::Kind::network, "offline"};
        };
        // A fixed clock at reference time 800000000, the same value one test stores as the last
        // check date.
        updateDependencies.now = [] { return Date::fromReference(800000000); };
        // Records each outcome the updater would show, so tests can count checks and read their
        // kind.
        updateDependencies.present = [this](const updates::CheckOutcome& outcome, UpdateController::Origin) {
            presented_.push_back(outcome);
        };
        // With startUpdater false the updater is built unstarted, which disables checking in the
        // window.
        updates_ = std::make_unique<UpdateController>(startUpdater, updateDependencies);

        SettingsWindowController::Dependencies dependencies;
        dependencies.preferences = &preferences_;
        dependencies.shortcuts = &shortcuts_;
        // Stores the shortcut only when the answer is accepted, so refused and failed commits
        // leave the previous shortcut stored.
        dependencies.commitShortcut = [this](const HotKeyShortcut& shortcut) {
            commits_.push_back(shortcut);
            events_.push_back("commit");
            if (commitAnswer_.kind == ShortcutCommitResult::Kind::accepted) shortcuts_.save(shortcut);
            return commitAnswer_;
        };
        // Logs into the same list as commits, so tests can check that recording stops before a
        // commit.
        dependencies.recordingChanged = [this](bool recording) {
            events_.push_back(recording ? "recording" : "stopped");
        };
        dependencies.launchAtLogin = login;
        dependencies.updates = updates_.get();
        dependencies.version = AppVersion{"1.4.2", "87"};
        // Answers at once, succeeding unless openLoginItemsFails_ is set.
        dependencies.openLoginItems = [this](std::function<void(bool)> done) {
            ++loginItemsOpened_;
            done(!openLoginItemsFails_);
        };
        settings_ = std::make_unique<SettingsWindowController>(std::move(dependencies));
    }

    // Opens the window as the user does, which starts a read of the login state.
    void open() {
        settings_->present();
        settings_->windowDidBecomeKey();
    }

    // True when neither a read nor a change of the login state is in flight; tests spin on this
    // before checking results.
    bool loginIdle() { return !settings_->isReadingLogin() && !settings_->isChangingLogin(); }

    QString status() const { return settings_->launchStatus()->text(); }

    void clickLaunchAtLogin() { settings_->launchCheckbox()->click(); }

    // Automatic update checks start off, so the updater never checks on its own and the updates
    // box starts unticked.
    std::shared_ptr<UserDefaults> defaults_ = [] {
        auto defaults = std::make_shared<UserDefaults>();
        defaults->set(UpdateController::kAutomaticChecksKey, false);
        return defaults;
    }();
    // Members are built in order, so these wrap defaults_, declared above them.
    UsagePreferences preferences_{defaults_};
    HotKeyShortcutStore shortcuts_{defaults_};
    // Tests set this before an action to choose how the next commit answers.
    ShortcutCommitResult commitAnswer_ = ShortcutCommitResult::accepted();
    std::vector<HotKeyShortcut> commits_;
    std::vector<std::string> events_;
    std::shared_ptr<FakeAutostart> fake_ = std::make_shared<FakeAutostart>();
    // The update feed: unreachable, and held until the test lets it answer when asked.
    struct FakeFeed {
        std::mutex mutex;
        std::condition_variable changed;
        bool hold = false;
        void setHold(bool on) {
            {
                std::lock_guard lock(mutex);
                hold = on;
            }
            changed.notify_all();
        }
    };
    // Shared with the transport lambda, which may still run on a worker.
    std::shared_ptr<FakeFeed> feed_ = std::make_shared<FakeFeed>();
    std::vector<updates::CheckOutcome> presented_;
    std::unique_ptr<UpdateController> updates_;
    int loginItemsOpened_ = 0;
    bool openLoginItemsFails_ = false;
    // Declared last, so it is destroyed before updates_, which it points at.
    std::unique_ptr<SettingsWindowController> settings_;
};

// Launch at login.

TEST_F(SettingsWindowTest, ShowsEachLoginStateAsTheDesktopReportsIt) {
    struct Case {
        Status status;
        bool checked;
        bool approvalButton;
        const char* text;
    };
    // requiresApproval shows a ticked box and the approval button; notFound reads like
    // notRegistered; an unreadable state leaves the box enabled.
    const Case cases[] = {
        {Status::enabled, true, false, "Opens automatically when you log in."},
        {Status::notRegistered, false, false, "Doesn't open automatically at login."},
        {Status::notFound, false, false, "Doesn't open automatically at login."},
        {Status::requiresApproval, true, true,
         "Needs approval in the desktop's settings, autostart entries."},
        {Status::unreadable, false, false, "Status unknown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake_->setStatus(c.status);
        // A fresh controller per case, so each status comes from a first read.
        make();
        open();
        ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
        EXPECT_EQ(status(), c.text);
        EXPECT_EQ(settings_->launchCheckbox()->isChecked(), c.checked);
        EXPECT_TRUE(settings_->launchCheckbox()->isEnabled());
        EXPECT_EQ(settings_->loginItemsButton()->isVisibleTo(settings_->window()), c.approvalButton);
    }
}

TEST_F(SettingsWindowTest, ALocationProblemShowsItsReasonWithTheCheckboxDisabled) {
    struct Case {
        const char* executable;
        const char* text;
    };
    // An absolute path outside the listed prefixes and a relative path give different reasons.
    const Case cases[] = {
        {"/tmp/meterlark-build/meterlark",
         "Install the app under /usr, /opt or ~/.local to enable launch at login."},
        // The command as the plain-text label shows it: no markup around it.
        {"build/main/meterlark", "Install the app (cmake --install) to enable launch at login."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        make(c.executable);
        open();
        ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
        EXPECT_EQ(settings_->loginState()->kind, LaunchAtLoginState::Kind::unavailable);
        EXPECT_EQ(status(), QString::fromUtf8(c.text));
        EXPECT_EQ(settings_->launchStatus()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(settings_->launchCheckbox()->isEnabled());
        // The location is judged before the desktop: neither case makes a read, so the shared
        // counter stays at 0 across both.
        EXPECT_EQ(fake_->calls(&FakeAutostart::statusCalls), 0) << "the desktop is not asked";
    }
}

TEST_F(SettingsWindowTest, AReadInProgressShowsCheckingWithTheCheckboxDisabled) {
    fake_->setStatus(Status::enabled);
    // Before the window is opened there is no state yet, and the box cannot be used.
    EXPECT_EQ(status(), "Checking…") << "before the first read";
    EXPECT_FALSE(settings_->launchCheckbox()->isEnabled());

    // No read has run yet, so the limit becomes 0 and the first read waits.
    fake_->holdReads();
    open();
    ASSERT_TRUE(spinUntil([&] { return fake_->calls(&FakeAutostart::statusCalls) == 1; }));
    EXPECT_TRUE(settings_->isReadingLogin());
    EXPECT_EQ(status(), "Checking…");
    EXPECT_FALSE(settings_->launchCheckbox()->isEnabled());

    // Becoming active again while the read runs starts no second one.
    settings_->windowDidBecomeKey();
    fake_->releaseAll();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    // One read in all, though the window became active twice.
    EXPECT_EQ(fake_->calls(&FakeAutostart::statusCalls), 1);
    EXPECT_EQ(status(), "Opens automatically when you log in.");
    EXPECT_TRUE(settings_->launchCheckbox()->isEnabled());
}

TEST_F(SettingsWindowTest, TurningItOnShowsUpdatingThenTheNewState) {
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));

    // The change will wait in the fake, so the in-progress text can be checked.
    fake_->setHoldChange(true);
    clickLaunchAtLogin();
    EXPECT_TRUE(settings_->isChangingLogin());
    EXPECT_EQ(status(), "Updating…");
    EXPECT_FALSE(settings_->launchCheckbox()->isEnabled());

    // A second click cannot reach the disabled box; a second change is refused all the same.
    settings_->toggleLaunchAtLogin();
    fake_->setHoldChange(false);
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    // One change, though toggled twice.
    EXPECT_EQ(fake_->calls(&FakeAutostart::changeCalls), 1);
    EXPECT_EQ(status(), "Opens automatically when you log in.");
    EXPECT_TRUE(settings_->launchCheckbox()->isChecked());
    EXPECT_TRUE(settings_->launchCheckbox()->isEnabled());

    // And off again.
    clickLaunchAtLogin();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    EXPECT_EQ(status(), "Doesn't open automatically at login.");
    EXPECT_FALSE(settings_->launchCheckbox()->isChecked());
}

TEST_F(SettingsWindowTest, AFailedChangeShowsTheDesktopsReasonAndTheStateAfter) {
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    // The change fails without altering the status, which stays notRegistered.
    fake_->update([&] { fake_->changeError = "the autostart folder is read-only"; });
    clickLaunchAtLogin();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    // The desktop's reason and the state read after the failure are joined in one label.
    EXPECT_EQ(status(),
              "Couldn't change the setting: the autostart folder is read-only "
              "Doesn't open automatically at login.");
    EXPECT_FALSE(settings_->launchCheckbox()->isChecked()) << "the box returns to what the desktop says";
    EXPECT_TRUE(settings_->launchCheckbox()->isEnabled());
}

TEST_F(SettingsWindowTest, AHangingChangeTimesOutAndShowsTheStateAfter) {
    // A 0.2 second timeout; the held change is freed only by the destructor.
    make("/usr/bin/meterlark", 0.2);
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    fake_->setHoldChange(true);
    clickLaunchAtLogin();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    // Reads are not held, so the state after the timeout comes from a fresh read.
    EXPECT_EQ(status(), "The system didn't respond in time. Doesn't open automatically at login.");
    EXPECT_FALSE(settings_->launchCheckbox()->isChecked());
}

TEST_F(SettingsWindowTest, AHangingReadEndsAsStatusUnknown) {
    // The first read is held past the 0.2 second timeout.
    make("/usr/bin/meterlark", 0.2);
    fake_->holdReads();
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    EXPECT_EQ(status(), "Status unknown.");
    EXPECT_FALSE(settings_->launchCheckbox()->isChecked());
    EXPECT_TRUE(settings_->launchCheckbox()->isEnabled());
}

TEST_F(SettingsWindowTest, AChangeWinsOverAReadThatWasRunning) {
    // Whether the stale read answers while the change runs or after it has been applied, the
    // change's state is the one shown.
    for (const bool readAnswersFirst : {true, false}) {
        SCOPED_TRACE(readAnswersFirst ? "read answers during the change" : "read answers after the change");
        // Frees anything left held before the controller is rebuilt for this pass.
        fake_->releaseAll();
        fake_->setStatus(Status::notRegistered);
        make();
        open();
        ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
        // Reads made so far; the numbers below are counted from it.
        const int before = fake_->calls(&FakeAutostart::statusCalls);

        // A read, started by the window becoming active again, is held by the desktop...
        fake_->holdReads();
        settings_->windowDidBecomeKey();
        ASSERT_TRUE(spinUntil([&] { return fake_->calls(&FakeAutostart::statusCalls) == before + 1; }));
        const int staleRead = before + 1;
        // ...while a change starts (the box is disabled during a read, so the change comes from
        // the action itself, as assistive tools may send it).
        settings_->launchCheckbox()->setChecked(true);
        settings_->toggleLaunchAtLogin();
        // The change is not held, so it registers and then makes its own read, before + 2, which
        // is held as well.
        ASSERT_TRUE(spinUntil([&] { return fake_->calls(&FakeAutostart::statusCalls) == before + 2; }));
        EXPECT_EQ(status(), "Updating…");

        if (readAnswersFirst) {
            // The stale read answers while the change's own read is still held.
            fake_->releaseRead(staleRead);
            ASSERT_TRUE(spinUntil([&] { return !settings_->isReadingLogin(); }));
            EXPECT_EQ(status(), "Updating…") << "the read's answer is dropped while the change runs";
            fake_->releaseAll();
            ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
        } else {
            // Frees the change's own read and the next number, so the change ends with the stale
            // read still held.
            fake_->releaseRead(before + 2);
            fake_->releaseRead(before + 3);
            ASSERT_TRUE(spinUntil([&] { return !settings_->isChangingLogin(); }));
            EXPECT_EQ(status(), "Opens automatically when you log in.");
            // The stale read now answers with what it would have seen before the change.
            fake_->setStatus(Status::notRegistered);
            fake_->releaseRead(staleRead);
            ASSERT_TRUE(spinUntil([&] { return !settings_->isReadingLogin(); }));
        }
        // In both orders the change's state stands, even though the fake last reported
        // notRegistered on the other path.
        EXPECT_EQ(status(), "Opens automatically when you log in.");
        EXPECT_TRUE(settings_->launchCheckbox()->isChecked());
        EXPECT_EQ(settings_->loginState(), LaunchAtLoginState::enabled());
    }
}

TEST_F(SettingsWindowTest, ReopeningDuringAChangeShowsUpdatingThenTheChangedState) {
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));

    fake_->setHoldChange(true);
    clickLaunchAtLogin();
    // Closing hides the window while the change is still held.
    settings_->window()->close();
    EXPECT_FALSE(settings_->window()->isVisible());

    // Reopened while the change runs: no read starts, and the change's progress shows.
    ASSERT_TRUE(spinUntil([&] { return fake_->calls(&FakeAutostart::changeCalls) == 1; }));
    const int readsBefore = fake_->calls(&FakeAutostart::statusCalls);
    open();
    EXPECT_EQ(status(), "Updating…");
    EXPECT_FALSE(settings_->isReadingLogin());

    fake_->setHoldChange(false);
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    EXPECT_EQ(status(), "Opens automatically when you log in.");
    EXPECT_TRUE(settings_->launchCheckbox()->isChecked());
    // Only the change's own read after the change: the skipped read never ran.
    EXPECT_EQ(fake_->calls(&FakeAutostart::statusCalls), readsBefore + 1);
}

TEST_F(SettingsWindowTest, AResultThatArrivesWhileHiddenIsThereWhenReopened) {
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));

    fake_->setHoldChange(true);
    clickLaunchAtLogin();
    settings_->window()->close();
    // The change is freed while the window is hidden, and finishes then.
    fake_->setHoldChange(false);
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    EXPECT_FALSE(settings_->window()->isVisible());
    EXPECT_EQ(settings_->loginState(), LaunchAtLoginState::enabled());

    // Shown again, before the new read has answered.
    fake_->holdReads();
    settings_->present();
    EXPECT_EQ(status(), "Opens automatically when you log in.");
    EXPECT_TRUE(settings_->launchCheckbox()->isChecked());
}

TEST_F(SettingsWindowTest, TheApprovalButtonOpensTheAutostartEntriesAndShowsAFailure) {
    fake_->setStatus(Status::requiresApproval);
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    // The callback succeeds, so the status text stays as it was.
    settings_->loginItemsButton()->click();
    EXPECT_EQ(loginItemsOpened_, 1);
    EXPECT_EQ(status(), "Needs approval in the desktop's settings, autostart entries.");

    openLoginItemsFails_ = true;
    // Collects what is logged from here, so the failure's log line can be compared exactly.
    LogCapture log;
    settings_->loginItemsButton()->click();
    EXPECT_EQ(log.allText(), "Could not open the autostart folder\n");
    EXPECT_EQ(
        status(),
        "Couldn't open the autostart entries. Needs approval in the desktop's settings, autostart entries.");
}

TEST_F(SettingsWindowTest, KeepsItsHeightWhateverTheStatusAndMessagesSay) {
    open();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    const QWidget* content = settings_->window()->findChild<QScrollArea*>()->widget();
    const int height = content->sizeHint().height();
    const QSize window = settings_->window()->size();
    // A label fits when the height its text needs at its current width is no more than its height,
    // so nothing is cut off.
    const auto fits = [](const QLabel* label) {
        return label->heightForWidth(label->width()) <= label->height();
    };

    // A status of two lines, the approval button, and a shortcut message.
    fake_->update([&] { fake_->changeError = "the autostart folder is read-only"; });
    clickLaunchAtLogin();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    EXPECT_TRUE(status().startsWith("Couldn't change the setting: ")) << status().toStdString();
    EXPECT_TRUE(fits(settings_->launchStatus()));
    // The reset commit fails, putting an error message under the recorder.
    commitAnswer_ = ShortcutCommitResult::failed(-9870);
    settings_->resetShortcutButton()->click();
    EXPECT_EQ(settings_->shortcutMessage()->text(), "Couldn't register the shortcut (error -9870).");
    EXPECT_TRUE(fits(settings_->shortcutMessage()));
    EXPECT_EQ(content->sizeHint().height(), height);

    // The next read answers requiresApproval, which shows the approval button; becoming active
    // also clears the shortcut message.
    fake_->update([&] {
        fake_->changeError.reset();
        fake_->status = Status::requiresApproval;
    });
    settings_->windowDidBecomeKey();
    ASSERT_TRUE(spinUntil([&] { return loginIdle(); }));
    EXPECT_TRUE(settings_->loginItemsButton()->isVisibleTo(settings_->window()));
    EXPECT_EQ(settings_->shortcutMessage()->text(), "");
    EXPECT_EQ(content->sizeHint().height(), height);
    // Neither the content's preferred height nor the window's size moved through all these texts.
    EXPECT_EQ(settings_->window()->size(), window);
}

// The toggle shortcut.

// A key press as the X server reports it: with the key's X key code (evdev + 8).
struct KeyPress {
    Qt::Key key;
    quint32 xKeyCode;
    Qt::KeyboardModifiers modifiers;
};
constexpr quint32 kXKeyK = 45;
constexpr quint32 kXKeyL = 46;
// The key code the shortcut store uses for K: pressing K with Control and Alt is expected to store
// this key.
constexpr uint32_t kVirtualK = 40;

TEST_F(SettingsWindowTest, ResettingTheShortcutShowsTheAnswer) {
    const HotKeyShortcut custom{kVirtualK, keys::kControl | keys::kCommand};
    struct Case {
        ShortcutCommitResult answer;
        const char* message;
        HotKeyShortcut shown;
    };
    const Case cases[] = {
        {ShortcutCommitResult::accepted(), "", HotKeyShortcut::defaultToggle()},
        {ShortcutCommitResult::inUse(), "Already in use by another app.", custom},
        {ShortcutCommitResult::failed(-50), "Couldn't register the shortcut (error -50).", custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts with the custom shortcut stored and shown and a stale message, so the
        // message must be replaced: an accepted reset clears it to empty.
        shortcuts_.save(custom);
        settings_->recorder()->setShortcut(custom);
        settings_->recorder()->setMessage("earlier message");
        commits_.clear();
        commitAnswer_ = c.answer;

        settings_->resetShortcutButton()->click();
        ASSERT_EQ(commits_.size(), 1u);
        // The reset always asks to commit the default, whatever the answer.
        EXPECT_EQ(commits_[0], HotKeyShortcut::defaultToggle());
        EXPECT_EQ(settings_->shortcutMessage()->text(), c.message);
        EXPECT_EQ(settings_->recorder()->shortcut(), c.shown);
        EXPECT_EQ(shortcuts_.current(), c.shown) << "a refused default leaves the old shortcut stored";
    }
}

TEST_F(SettingsWindowTest, ResettingWhileRecordingStopsRecordingFirst) {
    settings_->present();
    settings_->recorder()->startRecording();
    ASSERT_TRUE(settings_->recorder()->isRecording());
    events_.clear();
    settings_->resetShortcut();
    EXPECT_FALSE(settings_->recorder()->isRecording());
    // The recording ends before the default is committed.
    EXPECT_EQ(events_, (std::vector<std::string>{"stopped", "commit"}));
}

TEST_F(SettingsWindowTest, TheRecordersResultsShowBelowIt) {
    settings_->present();
    struct Case {
        const char* name;
        KeyPress press;
        ShortcutCommitResult answer;
        const char* message;
        bool stillRecording;
    };
    // A press without Super or Control is refused before any commit, and recording goes on.
    const Case cases[] = {
        {"refused: no Super or Control", KeyPress{Qt::Key_L, kXKeyL, Qt::AltModifier},
         ShortcutCommitResult::accepted(), "Use Super or Control in the shortcut.", true},
        {"held by another app", KeyPress{Qt::Key_K, kXKeyK, Qt::ControlModifier | Qt::AltModifier},
         ShortcutCommitResult::inUse(), "Already in use by another app.", false},
        {"registration failed", KeyPress{Qt::Key_K, kXKeyK, Qt::ControlModifier | Qt::AltModifier},
         ShortcutCommitResult::failed(-9870), "Couldn't register the shortcut (error -9870).", false},
        {"accepted", KeyPress{Qt::Key_K, kXKeyK, Qt::ControlModifier | Qt::AltModifier},
         ShortcutCommitResult::accepted(), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends any recording left from the previous case, then starts one afresh.
        settings_->recorder()->endRecording();
        settings_->recorder()->startRecording();
        commitAnswer_ = c.answer;
        // The native scan code is the X key code; the other native fields are 0.
        QKeyEvent event(QEvent::KeyPress, c.press.key, c.press.modifiers, c.press.xKeyCode, 0, 0);
        EXPECT_TRUE(settings_->recorder()->handle(&event));
        EXPECT_EQ(settings_->shortcutMessage()->text(), c.message);
        EXPECT_EQ(settings_->recorder()->isRecording(), c.stillRecording);
    }
    // Only the accepted case stored a shortcut: K with Control and Alt, Alt stored as kOption.
    EXPECT_EQ(shortcuts_.current(), (HotKeyShortcut{kVirtualK, keys::kControl | keys::kOption}));
}

TEST_F(SettingsWindowTest, BecomingActiveShowsTheStoredShortcutUnlessRecording) {
    const HotKeyShortcut custom{kVirtualK, keys::kControl | keys::kCommand};
    settings_->recorder()->setMessage("Already in use by another app.");
    shortcuts_.save(custom);
    // Becoming active shows the stored shortcut and clears any message.
    settings_->windowDidBecomeKey();
    EXPECT_EQ(settings_->recorder()->shortcut(), custom);
    EXPECT_EQ(settings_->shortcutMessage()->text(), "");

    // While recording, what the user is doing stays on screen.
    settings_->recorder()->startRecording();
    settings_->recorder()->setMessage("Use Super or Control in the shortcut.");
    // Stored behind the recorder's back; it must not replace what the recorder shows.
    shortcuts_.save(HotKeyShortcut::defaultToggle());
    settings_->windowDidBecomeKey();
    EXPECT_TRUE(settings_->recorder()->isRecording());
    EXPECT_EQ(settings_->recorder()->shortcut(), custom);
    EXPECT_EQ(settings_->shortcutMessage()->text(), "Use Super or Control in the shortcut.");
}

TEST_F(SettingsWindowTest, LosingActivationOrClosingEndsRecording) {
    // The unary plus turns each captureless lambda into a function pointer, so both share one type
    // in the list.
    for (const auto end : {+[](SettingsWindowController& s) { s.windowDidResignKey(); },
                           +[](SettingsWindowController& s) { s.window()->close(); }}) {
        settings_->present();
        settings_->recorder()->startRecording();
        events_.clear();
        end(*settings_);
        EXPECT_FALSE(settings_->recorder()->isRecording());
        // Either way of ending reports exactly one stop.
        EXPECT_EQ(events_, std::vector<std::string>{"stopped"});
    }
}

TEST_F(SettingsWindowTest, EscapeWhileRecordingCancelsRecordingOnly) {
    settings_->present();
    settings_->recorder()->startRecording();
    // The key goes to the recorder, which takes Escape as a cancel instead of letting the window
    // close.
    QTest::keyClick(settings_->recorder(), Qt::Key_Escape);
    EXPECT_FALSE(settings_->recorder()->isRecording());
    EXPECT_TRUE(settings_->window()->isVisible());
}

// Updates.

TEST_F(SettingsWindowTest, TheUpdatesSectionFollowsTheUpdater) {
    // No last-check date is stored yet, and automatic checks start off.
    EXPECT_EQ(settings_->updatesCaption()->text(), "Never checked");
    EXPECT_FALSE(settings_->updatesCheckbox()->isChecked());
    EXPECT_TRUE(settings_->updatesButton()->isEnabled());

    settings_->updatesCheckbox()->click();
    // The box writes the setting to the store and to the updater at once.
    EXPECT_EQ(defaults_->boolean(UpdateController::kAutomaticChecksKey), true);
    EXPECT_TRUE(updates_->automaticallyChecksForUpdates());

    // A check that hangs disables the button until it ends.
    feed_->setHold(true);
    settings_->updatesButton()->click();
    EXPECT_FALSE(settings_->updatesButton()->isEnabled());
    feed_->setHold(false);
    ASSERT_TRUE(spinUntil([&] { return settings_->updatesButton()->isEnabled(); }));
    // One check, which fails since the feed only answers with a network error.
    ASSERT_EQ(presented_.size(), 1u);
    EXPECT_EQ(presented_[0].kind, updates::CheckOutcome::Kind::failed);
    // A failed check still records a check date, shown as the caption.
    EXPECT_TRUE(settings_->updatesCaption()->text().startsWith("Last checked "))
        << settings_->updatesCaption()->text().toStdString();
}

TEST_F(SettingsWindowTest, AnUpdaterThatWasNotStartedCannotCheck) {
    make("/usr/bin/meterlark", 5.0, false);
    EXPECT_FALSE(settings_->updatesButton()->isEnabled());
    // Calling the action directly presents nothing either.
    settings_->checkForUpdates();
    EXPECT_TRUE(presented_.empty());
}

TEST_F(SettingsWindowTest, TheCaptionIsReadAgainWhenTheWindowBecomesActive) {
    // Stored after the window was built, at the same time as the fixed clock.
    defaults_->set(UpdateController::kLastCheckDateKey, 800000000.0);
    EXPECT_EQ(settings_->updatesCaption()->text(), "Never checked") << "read when built";
    settings_->windowDidBecomeKey();
    EXPECT_TRUE(settings_->updatesCaption()->text().startsWith("Last checked "));
}

// Providers.

TEST_F(SettingsWindowTest, ProviderBoxesWriteThroughThePreferences) {
    // Stored before the rebuild, so Claude's box starts unticked.
    preferences_.setEnabled(false, "claude");
    make();  // the boxes start from the stored choices
    SettingsWindowController& settings = *settings_;
    UsagePreferences& preferences = preferences_;

    struct Case {
        const char* id;
        const char* title;
        bool initially;
    };
    for (const Case& c : {Case{"codex", "Codex", true}, Case{"claude", "Claude Code", false},
                          Case{"vibe", "Mistral Vibe", true}}) {
        SCOPED_TRACE(c.id);
        QCheckBox* box = settings.providerCheckbox(c.id);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.title);
        EXPECT_EQ(box->isChecked(), c.initially);
        box->click();
        EXPECT_EQ(preferences.enabledProviderIDs().count(c.id) > 0, !c.initially);
        // Each choice is stored as a boolean at the provider id followed by ".enabled"; a missing
        // key counts as enabled.
        EXPECT_EQ(defaults_->boolean(std::string(c.id) + ".enabled").value_or(true), !c.initially);
    }

    // Unticking every provider leaves none enabled.
    settings.providerCheckbox("claude")->click();
    EXPECT_TRUE(preferences.enabledProviderIDs().empty());

    // The collapsed-credits option.
    QCheckBox* credits = settings.codexCreditsCheckbox();
    EXPECT_EQ(credits->text(), "Show Codex credits when collapsed");
    EXPECT_FALSE(credits->isChecked());
    credits->click();
    EXPECT_TRUE(preferences.showCodexCreditsWhenCollapsed());
    EXPECT_EQ(defaults_->boolean("codex.showCreditsWhenCollapsed"), true);

    // A change made elsewhere shows in the boxes.
    preferences.setEnabled(true, "claude");
    preferences.setShowCodexCreditsWhenCollapsed(false);
    EXPECT_TRUE(settings.providerCheckbox("claude")->isChecked());
    EXPECT_FALSE(credits->isChecked());
}

// The window.

std::vector<QString> labelTexts(QWidget* window) {
    std::vector<QString> texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        texts.push_back(label->text());
    return texts;
}

TEST_F(SettingsWindowTest, ShowsEverySectionAndTheVersion) {
    QWidget* window = settings_->window();
    EXPECT_EQ(window->windowTitle(), "Meterlark Settings");
    const std::vector<QString> texts = labelTexts(window);
    for (const char* expected :
         {"Providers", "Startup", "Shortcut", "Updates", "About", "Meterlark",
          "Usage at a glance for Codex, Claude Code and Mistral Vibe.", "Version 1.4.2 (87)"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), QString::fromUtf8(expected)), texts.end())
            << expected;
    }
    // The sections in their order, top to bottom.
    std::vector<int> tops;
    for (const char* title : {"Providers", "Startup", "Shortcut", "Updates", "About"}) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Each title's top edge in window coordinates; the titles are visited in the expected
            // order, so sorted tops mean that order on screen.
            if (label->text() == title) tops.push_back(label->mapTo(window, QPoint()).y());
        }
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    EXPECT_EQ(window->width(), 420);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    // The window palette's colour is dark regardless of the desktop theme.
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 80) << "dark whatever the desktop";
}

TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseTheWindowButCtrlShiftWDoesNot) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    // Control+Shift+W and a plain W must not close the window.
    for (const Case& c :
         {Case{Qt::Key_Escape, Qt::NoModifier, true}, Case{Qt::Key_W, Qt::ControlModifier, true},
          Case{Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
          Case{Qt::Key_W, Qt::NoModifier, false}}) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        settings_->present();
        QWidget* window = settings_->window();
        ASSERT_TRUE(window->isVisible());
        // Keys go to a checkbox inside the window, so closing works from a focused child.
        QTest::keyClick(settings_->providerCheckbox("codex"), c.key, c.modifiers);
        EXPECT_EQ(window->isVisible(), !c.closes);
        // Closing only hides it: the same window opens again.
        EXPECT_EQ(settings_->window(), window);
    }
}

TEST_F(SettingsWindowTest, IsPlacedOnlyTheFirstTimeItOpens) {
    EXPECT_FALSE(settings_->hasBeenPlaced());
    settings_->present();
    EXPECT_TRUE(settings_->hasBeenPlaced());
    // The window is moved by hand after its first placement; opening again must keep that spot.
    settings_->window()->move(40, 50);
    settings_->window()->close();
    settings_->present();
    EXPECT_EQ(settings_->window()->pos(), QPoint(40, 50));
}

}  // namespace
}  // namespace meterlark
