/*
 * Tests openUrlExternally against a shell script named xdg-open placed alone on PATH, which writes
 * each argument it receives to its own line of a file and exits with a chosen status. A missing
 * script or a nonzero status must reach the callback with an exact reason and one "App" log line.
 * A zero status must report nothing.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <filesystem>

#include "App/OpenUrl.h"
#include "Platform/Logger.h"
#include "SpinUntil.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::ScopedEnv;
using testing::spinUntil;
using testing::TempDir;

// A stand-in xdg-open on PATH that writes each argument on a line of its own and exits with
// `status`.
void installOpener(const TempDir& dir, int status) {
    const auto script =
        dir.write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                      (dir / "args").native() + "\"\nexit " + std::to_string(status) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

struct OpenCase {
    const char* name;
    std::optional<int> exitStatus;  // nothing: no xdg-open at all
    std::optional<QString> failure;
};

TEST(OpenUrl, HandsTheURLOverAsOneArgumentAndReportsFailures) {
    const OpenCase cases[] = {
        {"opened", 0, std::nullopt},
        {"handler failed", 3, QStringLiteral("xdg-open exited with status 3")},
        {"no xdg-open", std::nullopt, QStringLiteral("xdg-open could not be started")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir / "bin");
        if (c.exitStatus) installOpener(dir, *c.exitStatus);
        ScopedEnv path("PATH", (dir / "bin").c_str());
        LogCapture capture;
        QObject context;
        std::optional<QString> failure;
        // The space and "$(id)" check that the URL arrives as one argument, with the space
        // percent-encoded and the shell characters passed through unexpanded.
        const QUrl url(QStringLiteral("https://example.org/a b?x=1&y=$(id)"));
        openUrlExternally(url, &context, [&](const QString& reason) { failure = reason; });

        if (c.failure) {
            ASSERT_TRUE(spinUntil([&] { return failure.has_value(); }));
            EXPECT_EQ(*failure, *c.failure);
            EXPECT_EQ(capture.records("App").size(), 1u);
        } else {
            ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(dir / "args"); }));
            // Waits 100 ms on a condition that never holds, giving a late failure callback time to
            // arrive before asserting none came.
            spinUntil([] { return false; }, 100);
            EXPECT_FALSE(failure.has_value());
        }
        if (c.exitStatus) {
            EXPECT_EQ(dir.read("args"), "https://example.org/a%20b?x=1&y=$(id)\n");
        }
    }
}

}  // namespace
}  // namespace meterlark
