/*
 * Tests LaunchAtLogin against a fake backend whose status, register and unregister calls run on a
 * shared FakeSystem. The FakeSystem records each call by name and can be told to fail a call or to
 * block it at a Gate. Each test builds a backend with fakeBackend and constructs a LaunchAtLogin
 * over an executable path. It then checks the returned state or result, the recorded call sequence
 * and the error lines logged under "LaunchAtLogin". Hanging-call tests open the gate only after
 * the caller has timed out, then wait until every late call has finished and dropped its
 * reference. The last test drives the live backend inside a temporary config and home folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "DesktopFileValidate.h"
#include "System/LaunchAtLogin.h"
#include "System/Logger.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using autostart::EntryStatus;
using namespace std::chrono_literals;
using State = LaunchAtLoginState;
using Error = LaunchAtLoginError;

// A gate that a backend call can wait at until the test opens it.
class Gate {
  public:
    // Blocks until open() is called. The predicate form rechecks open_ after each wakeup, so a
    // spurious wakeup keeps waiting and an open() that came before the wait returns at once.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock before notifying, so a waiter cannot test it and then
        // miss the wakeup. notify_all releases every hung call, not just one.
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The system behind a fake backend. Registering makes the entry ours and active; unregistering
// removes it. Calls are recorded by name; any of them can be made to fail or to hang.
struct FakeSystem {
    // Guards the fields below. Each backend call takes it once to record itself and once more to
    // run its body.
    std::mutex mutex;
    EntryStatus status = EntryStatus::notRegistered;
    std::vector<std::string> calls;
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;
    std::set<std::string> hanging;  // calls that wait at `gate`
    Gate gate;
    std::condition_variable finished;
    // Raised after each body runs, including bodies whose caller already timed out.
    // waitForFinishedCalls waits on it.
    size_t finishedCalls = 0;

    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Waits until `count` calls have returned, late ones included.
    bool waitForFinishedCalls(size_t count) {
        std::unique_lock lock(mutex);
        // Returns false only if the count is still short after five seconds, so a broken test
        // fails instead of hanging.
        return finished.wait_for(lock, 5s, [&] { return finishedCalls >= count; });
    }
};

// Every backend function holds the fake system; a thread that ran one lets go of it only after
// it has handed over its value. Once the test holds the last reference, every late call has ended
// and resumed its box (a second resume of one waiting caller would have aborted the process).
bool waitUntilEveryCallHasEnded(const std::shared_ptr<FakeSystem>& system) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls because shared_ptr has no way to wait on its count. Each closure made by call() holds
    // a copy, so the count reaches 1 only once every backend copy and every thread running one has
    // let go.
    while (system.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return system.use_count() == 1;
}

// Wraps body as a backend function. Under the lock it records name and checks whether name is
// hanging; if so it waits at the gate without the lock. It then retakes the lock to run body and
// count the call as finished. Capturing system by value keeps the FakeSystem alive for a call that
// outlives its LaunchAtLogin.
template <typename T>
std::function<T()> call(std::shared_ptr<FakeSystem> system, std::string name,
                        std::function<T(FakeSystem&)> body) {
    return [system, name, body] {
        bool hangs = false;
        {
            std::lock_guard lock(system->mutex);
            system->calls.push_back(name);
            hangs = system->hanging.count(name) > 0;
        }
        // Waiting outside the lock lets the test keep calling recorded() and writing fields while
        // this call hangs.
        if (hangs) system->gate.wait();
        std::lock_guard lock(system->mutex);
        // The body runs under the lock, so a late register changes status in one step relative to
        // any later status read.
        T value = body(*system);
        ++system->finishedCalls;
        system->finished.notify_all();
        return value;
    };
}

// Routes the three system calls through call(). Every path counts as on a writable volume and no
// file exists; timeout is in seconds, as the 200 ms check for 0.2 shows.
LaunchAtLogin::Backend fakeBackend(const std::shared_ptr<FakeSystem>& system, double timeout = 0.2) {
    LaunchAtLogin::Backend backend;
    backend.status = call<EntryStatus>(system, "status", [](FakeSystem& s) { return s.status; });
    backend.registerItem = call<std::optional<std::string>>(system, "register", [](FakeSystem& s) {
        // A successful register makes the entry enabled. A set registerError leaves status as it
        // was and is returned as the failure text.
        if (!s.registerError) s.status = EntryStatus::enabled;
        return s.registerError;
    });
    backend.unregisterItem = call<std::optional<std::string>>(system, "unregister", [](FakeSystem& s) {
        if (!s.unregisterError) s.status = EntryStatus::notRegistered;
        return s.unregisterError;
    });
    backend.isWritableVolume = [](const std::filesystem::path&) { return true; };
    backend.isFile = [](const std::filesystem::path&) { return false; };
    backend.homeDirectory = "/home/ada";
    backend.temporaryDirectories = {"/tmp", "/var/tmp"};
    backend.timeout = timeout;
    return backend;
}

const std::filesystem::path kInstalled = "/usr/bin/meterlark";

// Collects the messages logged under LaunchAtLogin, and fails the test if any of them is below
// Error level.
std::vector<std::string> logLines(const LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& record : capture.records("LaunchAtLogin")) {
        EXPECT_EQ(record.level, LogLevel::Error);
        lines.push_back(record.message);
    }
    return lines;
}

// problem is the expected locationProblem() text, or nothing for an accepted path. writableVolume
// is what isWritableVolume answers for every path.
struct LocationCase {
    const char* executable;
    std::optional<std::string> problem;
    bool writableVolume = true;
};

TEST(LaunchAtLogin, LocationProblems) {
    const std::string temporary =
        "Move the app out of the temporary folder (install it) to enable launch at login.";
    const std::string notPackaged = "Install the app (cmake --install) to enable launch at login.";
    const std::string notInstalled =
        "Install the app under /usr, /opt or ~/.local to enable launch at login.";
    const std::string readOnly = "The app is on a read-only volume; install it under /usr, /opt or ~/.local.";
    // The table expects paths to be standardised first, so "/opt/../usr/bin/meterlark" counts as
    // /usr. Prefixes must match whole components, so "/tmpfiles" and ".localized" match nothing. A
    // read-only volume is refused under /opt and ~/.local but accepted under /usr.
    const LocationCase cases[] = {
        {"/usr/bin/meterlark", std::nullopt},
        {"/usr/local/bin/meterlark", std::nullopt},
        {"/opt/meterlark/bin/meterlark", std::nullopt},
        {"/home/ada/.local/bin/meterlark", std::nullopt},
        {"/tmp/meterlark", temporary},
        {"/var/tmp/unpacked/usr/bin/meterlark", temporary},
        {"/scratch/t/meterlark", temporary},  // $TMPDIR
        {"/usr/bin/meterlark (deleted)", notPackaged},
        {"/home/ada/src/meterlark/build/main/Sources/App/meterlark", notPackaged},  // a CMake build tree
        {"meterlark", notPackaged},
        {"", notPackaged},
        {"/tmpfiles/meterlark", notInstalled},  // only a name that begins like a temporary folder
        {"/home/ada/bin/meterlark", notInstalled},
        {"/home/ada/.localized/bin/meterlark", notInstalled},
        {"/home/bob/.local/bin/meterlark", notInstalled},
        {"/usr/../home/ada/meterlark", notInstalled},  // standardised before the tests
        {"/opt/../usr/bin/meterlark", std::nullopt},
        {"/opt/image/meterlark", readOnly, false},
        {"/home/ada/.local/bin/meterlark", readOnly, false},
        {"/usr/bin/meterlark", std::nullopt, false},  // a read-only /usr is how some systems ship
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        auto system = std::make_shared<FakeSystem>();
        auto backend = fakeBackend(system);
        // The trailing slash must still let "/scratch/t/meterlark" match as temporary.
        backend.temporaryDirectories.push_back("/scratch/t/");
        // c is captured by reference; it outlives login, which ends with this iteration.
        backend.isWritableVolume = [&c](const std::filesystem::path&) { return c.writableVolume; };
        // Only this file exists. It sits in build/main, above the executable's folder, and the
        // table expects its presence to mark that path as a build tree.
        backend.isFile = [](const std::filesystem::path& path) {
            return path == "/home/ada/src/meterlark/build/main/CMakeCache.txt";
        };
        const LaunchAtLogin login(backend, c.executable);
        EXPECT_EQ(login.locationProblem(), c.problem);
        if (c.problem) {
            // A bad location asks the system nothing, changes nothing and logs nothing.
            LogCapture capture;
            EXPECT_EQ(login.state(), State::unavailable(*c.problem));
            EXPECT_EQ(login.setEnabled(true), LaunchAtLoginResult(Error::unavailable(*c.problem)));
            login.refreshRegistrationIfEnabled();
            EXPECT_TRUE(system->recorded().empty());
            EXPECT_TRUE(capture.records().empty());
        }
    }
}

TEST(LaunchAtLogin, StateOfEachEntryStatus) {
    // notFound reads the same as notRegistered, while unreadable gives unknown rather than
    // disabled.
    const std::pair<EntryStatus, State> cases[] = {
        {EntryStatus::notRegistered, State::disabled()},
        {EntryStatus::enabled, State::enabled()},
        {EntryStatus::requiresApproval, State::requiresApproval()},
        {EntryStatus::notFound, State::disabled()},
        {EntryStatus::unreadable, State::unknown()},
    };
    for (const auto& [status, state] : cases) {
        auto system = std::make_shared<FakeSystem>();
        system->status = status;
        EXPECT_EQ(LaunchAtLogin(fakeBackend(system), kInstalled).state(), state);
    }
}

struct DecisionCase {
    EntryStatus status;
    bool enable;
    LaunchAtLoginResult expected;
    std::vector<std::string> calls;
};

TEST(LaunchAtLogin, SetEnabledDecisionTable) {
    const std::vector<std::string> readOnly = {"status"};
    // When the entry already matches the request, there is a single status read. A change is
    // followed by a second status read, whose answer becomes the result. requiresApproval with
    // enable=true is left as it is and not registered again.
    const DecisionCase cases[] = {
        {EntryStatus::enabled, true, State::enabled(), readOnly},
        {EntryStatus::enabled, false, State::disabled(), {"status", "unregister", "status"}},
        {EntryStatus::requiresApproval, true, State::requiresApproval(), readOnly},
        {EntryStatus::requiresApproval, false, State::disabled(), {"status", "unregister", "status"}},
        {EntryStatus::notRegistered, true, State::enabled(), {"status", "register", "status"}},
        {EntryStatus::notRegistered, false, State::disabled(), readOnly},
        {EntryStatus::notFound, true, State::enabled(), {"status", "register", "status"}},
        {EntryStatus::notFound, false, State::disabled(), readOnly},
        // An entry that cannot be read is not a system that did not answer.
        {EntryStatus::unreadable, true, Error::failed("Status unknown.", State::unknown()), readOnly},
        {EntryStatus::unreadable, false, Error::failed("Status unknown.", State::unknown()), readOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.status) << " enable=" << c.enable);
        auto system = std::make_shared<FakeSystem>();
        system->status = c.status;
        LogCapture capture;
        EXPECT_EQ(LaunchAtLogin(fakeBackend(system), kInstalled).setEnabled(c.enable), c.expected);
        EXPECT_EQ(system->recorded(), c.calls);
        // Even the unreadable rows, which end in an error, log nothing.
        EXPECT_TRUE(logLines(capture).empty());
    }
}

TEST(LaunchAtLogin, ARefusedChangeFailsWithTheStateReadAfter) {
    auto system = std::make_shared<FakeSystem>();
    // Register fails and status stays notRegistered, so the read after it puts disabled inside the
    // error.
    system->registerError = "Permission denied";
    LogCapture capture;
    const LaunchAtLogin login(fakeBackend(system), kInstalled);
    EXPECT_EQ(login.setEnabled(true),
              LaunchAtLoginResult(Error::failed("Permission denied", State::disabled())));
    EXPECT_EQ(
        logLines(capture),
        std::vector<std::string>{"Launch-at-login change failed for /usr/bin/meterlark: Permission denied"});

    // The same login is reused; setEnabled reads status afresh on each call, so the new status
    // applies.
    system->status = EntryStatus::enabled;
    system->unregisterError = "Read-only file system";
    EXPECT_EQ(login.setEnabled(false),
              LaunchAtLoginResult(Error::failed("Read-only file system", State::enabled())));
}

// The caller gets its answer once the time limit passes; the hung call runs on, and when it
// finishes later its value goes nowhere.
TEST(LaunchAtLogin, AHangingStatusReadIsUnknownAndChangesNothing) {
    auto system = std::make_shared<FakeSystem>();
    system->hanging = {"status"};
    LogCapture capture;
    {
        const LaunchAtLogin login(fakeBackend(system, 0.2), kInstalled);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(login.state(), State::unknown());
        EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
        // setEnabled's own status read also hangs, so it fails with timedOut before any change.
        // The record shows two status calls and no register.
        EXPECT_EQ(login.setEnabled(true), LaunchAtLoginResult(Error::timedOut(State::unknown())));
        EXPECT_EQ(system->recorded(), (std::vector<std::string>{"status", "status"}));
    }
    // Checked after login is destroyed, so the two lines are all that was logged, destruction
    // included.
    EXPECT_EQ(logLines(capture),
              (std::vector<std::string>{"Launch-at-login status timed out for /usr/bin/meterlark",
                                        "Launch-at-login status timed out for /usr/bin/meterlark"}));
    // The late answers arrive after their callers, and the LaunchAtLogin, are gone.
    system->gate.open();
    // Two finished calls are the two hung status reads. Waiting for the last reference then shows
    // both completed with no caller left.
    EXPECT_TRUE(system->waitForFinishedCalls(2));
    EXPECT_TRUE(waitUntilEveryCallHasEnded(system));
}

TEST(LaunchAtLogin, AHangingChangeTimesOutWithTheStateReadAfter) {
    auto system = std::make_shared<FakeSystem>();
    system->hanging = {"register"};
    LogCapture capture;
    {
        const LaunchAtLogin login(fakeBackend(system, 0.2), kInstalled);
        // Register hangs past the limit. The status read after it still answers notRegistered, so
        // timedOut carries disabled.
        EXPECT_EQ(login.setEnabled(true), LaunchAtLoginResult(Error::timedOut(State::disabled())));
        EXPECT_EQ(logLines(capture),
                  std::vector<std::string>{"Launch-at-login change timed out for /usr/bin/meterlark"});

        // The registration finishes late; the next read sees what it did.
        system->gate.open();
        // Three finished calls are the first status read, the read after the timeout, and the late
        // register; only then is status enabled.
        EXPECT_TRUE(system->waitForFinishedCalls(3));
        EXPECT_EQ(login.state(), State::enabled());
    }
    EXPECT_TRUE(waitUntilEveryCallHasEnded(system));
}

TEST(LaunchAtLogin, LiveTimeLimitIsThreeSeconds) {
    EXPECT_EQ(LaunchAtLogin::Backend::live(kInstalled).timeout, 3.0);
}

TEST(LaunchAtLogin, CurrentExecutableIsThisProcess) {
    const auto executable = LaunchAtLogin::currentExecutable();
    EXPECT_TRUE(executable.is_absolute());
    // The executable is this test binary, so its file name is the test target's.
    EXPECT_EQ(executable.filename(), "LaunchAtLoginTests");
}

struct RefreshCase {
    EntryStatus status;
    bool registers;
};

TEST(LaunchAtLogin, RefreshRegistersOnlyAnEnabledEntry) {
    // Only an already enabled entry is registered again. Every other status stops after the read,
    // so refresh never enables an entry or touches one awaiting approval.
    const RefreshCase cases[] = {
        {EntryStatus::enabled, true},           {EntryStatus::notRegistered, false},
        {EntryStatus::requiresApproval, false}, {EntryStatus::notFound, false},
        {EntryStatus::unreadable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        auto system = std::make_shared<FakeSystem>();
        system->status = c.status;
        LaunchAtLogin(fakeBackend(system), kInstalled).refreshRegistrationIfEnabled();
        const std::vector<std::string> expected =
            c.registers ? std::vector<std::string>{"status", "register"} : std::vector<std::string>{"status"};
        EXPECT_EQ(system->recorded(), expected);
    }
}

TEST(LaunchAtLogin, RefreshFailuresAreOnlyLogged) {
    auto system = std::make_shared<FakeSystem>();
    system->status = EntryStatus::enabled;
    system->registerError = "No space left on device";
    LogCapture capture;
    {
        const LaunchAtLogin login(fakeBackend(system, 0.2), kInstalled);
        // The register error reaches the log only; refresh returns nothing.
        login.refreshRegistrationIfEnabled();
        system->registerError.reset();
        // The second refresh's register now hangs past 0.2 s and is logged as timed out.
        system->hanging = {"register"};
        login.refreshRegistrationIfEnabled();
    }
    EXPECT_EQ(logLines(capture),
              (std::vector<std::string>{
                  "Launch-at-login refresh failed for /usr/bin/meterlark: No space left on device",
                  "Launch-at-login refresh timed out for /usr/bin/meterlark"}));
    // The hung register is released after login is gone; the wait confirms its thread has dropped
    // the FakeSystem.
    system->gate.open();
    EXPECT_TRUE(waitUntilEveryCallHasEnded(system));
}

// The real backend over a temporary configuration folder: the entry it writes is one the desktop
// accepts, it reads back as ours, a desktop switch-off reads as needing approval, and turning
// launch at login off removes it.
TEST(LaunchAtLogin, LiveBackendKeepsAnEntryInTheAutostartFolder) {
    testing::TempDir dir;
    // Both variables point into the temporary folder, so the entry lands under
    // dir/config/autostart and the executable under ~/.local counts as installed.
    testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    testing::ScopedEnv home("HOME", (dir / "home").c_str());
    const auto executable = dir.write("home/.local/bin/meterlark", "#!/bin/sh\n");
    auto backend = LaunchAtLogin::Backend::live(executable);
    backend.temporaryDirectories.clear();  // the test's own folders are temporary ones
    const LaunchAtLogin login(backend, executable);
    const auto entry = dir / "config" / "autostart" / "meterlark.desktop";

    ASSERT_EQ(login.locationProblem(), std::nullopt);
    EXPECT_EQ(login.state(), State::disabled());
    EXPECT_EQ(login.setEnabled(true), LaunchAtLoginResult(State::enabled()));
    ASSERT_TRUE(std::filesystem::exists(entry));
    // Checks the written file with the desktop file validator, printing its output on a nonzero
    // status.
    const auto validation = testing::validateDesktopFile(entry);
    EXPECT_EQ(validation.status, 0) << validation.output;

    // Appending Hidden=true makes the entry read as requiresApproval. Asking to enable then leaves
    // it that way rather than rewriting it.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(login.state(), State::requiresApproval());
    EXPECT_EQ(login.setEnabled(true), LaunchAtLoginResult(State::requiresApproval()));

    EXPECT_EQ(login.setEnabled(false), LaunchAtLoginResult(State::disabled()));
    // Turning it off deletes the file instead of only marking it.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

}  // namespace
}  // namespace meterlark
