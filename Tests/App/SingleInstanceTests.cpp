/*
 * Tests how copies that share one folder decide which of them runs. `claim` answers primary,
 * secondary or unguarded. A secondary's `askRunningCopyToShow` reaches the primary over its local
 * socket, and the primary then emits `showRequested`. The tests cover a stale lock left by a dead
 * process, waiting a bounded time for a lock to be released, the choice of runtime folder, and a
 * missing folder. Calls that block run on a `std::thread` or in a forked child, while `spinUntil`
 * drives the primary's event loop on the test thread so that it can answer.
 */
#include "App/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SpinUntil.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Converts through the path's native narrow string.
QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

using testing::spinUntil;

TEST(SingleInstanceTest, SecondCopyAsksTheFirstToShowItsPanel) {
    TempDir dir;
    SingleInstance first(qpath(dir.path()));
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    int requests = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++requests; });

    SingleInstance second(qpath(dir.path()));
    ASSERT_EQ(second.claim(), SingleInstance::Role::secondary);

    // The asking side blocks, so it runs beside the first copy's event loop.
    std::atomic<int> answered{-1};
    // `answered` stays −1 while the ask is pending. It is atomic because the asker thread writes
    // it and the test thread polls it.
    std::thread asker([&] { answered = second.askRunningCopyToShow(3000) ? 1 : 0; });
    EXPECT_TRUE(spinUntil([&] { return answered.load() != -1; }));
    asker.join();
    EXPECT_EQ(answered.load(), 1);
    // Exactly one `showRequested`, so a single ask reaches the primary once.
    EXPECT_EQ(requests, 1);
}

TEST(SingleInstanceTest, AskingWithoutARunningCopyGivesUpAfterTheTimeout) {
    TempDir dir;
    SingleInstance lonely(qpath(dir.path()));
    // No copy ever claimed this folder, so the ask gives up and returns false after its 200 ms
    // limit.
    EXPECT_FALSE(lonely.askRunningCopyToShow(200));
}

TEST(SingleInstanceTest, OtherMessagesAreIgnored) {
    TempDir dir;
    SingleInstance first(qpath(dir.path()));
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    int requests = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++requests; });

    // None of these, including a bare "show" with no line end and a 4096-byte message, may emit
    // `showRequested`.
    for (const QByteArray& message : {QByteArray("quit\n"), QByteArray("show"), QByteArray(4096, 'x')}) {
        std::atomic<bool> done{false};
        std::thread peer([&] {
            QLocalSocket socket;
            socket.connectToServer(first.socketPath());
            if (socket.waitForConnected(2000)) {
                socket.write(message);
                socket.flush();
                // Gives the primary up to 500 ms to close the connection before the thread
                // finishes.
                socket.waitForDisconnected(500);
            }
            done = true;
        });
        // Keeps the primary's event loop running so it can accept and read the connection while
        // the peer thread blocks.
        spinUntil([&] { return done.load(); });
        peer.join();
        // A further 50 ms lets any signal queued by the last message arrive before the count is
        // checked.
        spinUntil([] { return false; }, 50);
    }
    EXPECT_EQ(requests, 0);
}

// A copy that died without cleaning up leaves its lock and socket behind; the next copy takes
// both over instead of waiting for an answer that never comes.
TEST(SingleInstanceTest, LockOfADeadCopyIsTakenOver) {
    TempDir dir;
    const QString lockPath = qpath(dir / "meterlark.lock");
    // The lock is taken in a separate process that then exits, so the lock file names a process id
    // that no longer runs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.tryLock(0);
        _exit(0);  // no unlock: the file stays with a dead process id
    }
    int status = 0;
    // Reaps the child, so its process id is surely dead before `claim` inspects the lock.
    waitpid(child, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "meterlark.lock"));
    // A leftover socket file with unrelated content must not stop the new copy from becoming
    // primary.
    dir.write("meterlark.socket", "left behind");

    SingleInstance next(qpath(dir.path()));
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
}

// A restarted copy waits for the copy it replaces to let go of the lock, and no longer.
TEST(SingleInstanceTest, ARestartedCopyWaitsForTheLockToBeReleased) {
    TempDir dir;
    const QString lockPath = qpath(dir / "meterlark.lock");
    int ready[2];
    // The child writes one byte once it holds the lock, so the parent's claims cannot run before
    // the child's `tryLock`.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.tryLock(0);
        const char byte = 1;
        [[maybe_unused]] auto written = write(ready[1], &byte, 1);
        // The child holds the lock for 600 ms and then releases it.
        usleep(600 * 1000);
        lock.unlock();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    SingleInstance impatient(qpath(dir.path()));
    // A 50 ms wait is shorter than the 600 ms hold, so this claim is secondary. A 10000 ms wait
    // outlasts the hold, so the next claim is primary.
    EXPECT_EQ(impatient.claim(50), SingleInstance::Role::secondary);
    SingleInstance restarted(qpath(dir.path()));
    EXPECT_EQ(restarted.claim(10000), SingleInstance::Role::primary);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
}

// An owner-only (0700) runtime folder is used as it is. With mode 0755, a relative path, an empty
// value or no variable at all, the choice falls back to /tmp/meterlark-<uid>.
TEST(SingleInstanceTest, UsesThePrivateRuntimeFolderOnly) {
    TempDir dir;
    const auto runtime = dir / "run";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        EXPECT_EQ(SingleInstance::defaultDirectory(), qpath(runtime));
    }
    const QString fallback = QStringLiteral("/tmp/meterlark-%1").arg(::getuid());
    ::chmod(runtime.c_str(), 0755);
    for (const char* value : {runtime.c_str(), "relative/run", "", static_cast<const char*>(nullptr)}) {
        ScopedEnv env("XDG_RUNTIME_DIR", value);
        const auto chosen = SingleInstance::defaultDirectory();
        ASSERT_TRUE(chosen.has_value()) << (value ? value : "(unset)");
        EXPECT_EQ(*chosen, fallback) << (value ? value : "(unset)");
    }
}

// A folder that does not exist gives `unguarded` rather than failing, so the copy runs without
// single-instance checks.
TEST(SingleInstanceTest, WithoutAFolderTheCopyRunsUnguarded) {
    TempDir dir;
    SingleInstance missing(qpath(dir / "no" / "such" / "folder"));
    EXPECT_EQ(missing.claim(), SingleInstance::Role::unguarded);
}

}  // namespace
}  // namespace meterlark
