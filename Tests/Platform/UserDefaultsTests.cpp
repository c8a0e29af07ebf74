/*
 * Tests the persistent key-value settings store, the folder lookup from environment variables and
 * the captured logger, all through their public calls. The settings tests write through one
 * UserDefaults instance, then open a second instance on the same path to see what actually reached
 * the file. LogCapture counts the records emitted while it is alive. ScopedEnv sets or clears a
 * variable for its scope and restores it on exit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Platform/Logger.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(UserDefaults, TypesSurviveARestart) {
    TempDir dir;
    {
        // The test never creates the cfg folder, so a true lastSaveSucceeded shows that a save
        // creates missing parent folders.
        UserDefaults d(dir / "cfg" / "defaults.json");
        d.set("flag", true);
        d.set("count", int64_t{25});
        d.set("budget", 25.0);
        d.set("text", std::string("true"));
        // Quotes, a line feed and a non-ASCII character must survive escaping in the saved file
        // and reading it back.
        d.set("quote", std::string("a \"b\"\n\u00e9"));
        EXPECT_TRUE(d.lastSaveSucceeded());
    }
    // This instance is opened after the first is destroyed, so it sees only what was written to
    // the file.
    UserDefaults d(dir / "cfg" / "defaults.json");
    EXPECT_EQ(d.boolean("flag"), true);
    EXPECT_EQ(d.value("count"), UserDefaults::Value(int64_t{25}));
    EXPECT_EQ(d.value("budget"), UserDefaults::Value(25.0));
    EXPECT_EQ(d.string("quote"), "a \"b\"\n\u00e9");
}

TEST(UserDefaults, AValueOfAnotherTypeIsNotThatType) {
    UserDefaults d;
    d.set("text", std::string("true"));
    d.set("one", int64_t{1});
    d.set("half", 2.5);
    d.set("whole", 3.0);
    d.set("flag", true);
    EXPECT_EQ(d.boolean("text"), std::nullopt);
    EXPECT_EQ(d.boolean("one"), std::nullopt);
    EXPECT_EQ(d.integer("text"), std::nullopt);
    EXPECT_EQ(d.number("text"), std::nullopt);
    // A double with no fraction, such as 3.0, reads as the integer 3, while 2.5 does not. An
    // integer reads as a number, and a Boolean reads as neither.
    EXPECT_EQ(d.integer("half"), std::nullopt);
    EXPECT_EQ(d.integer("whole"), 3);
    EXPECT_EQ(d.number("one"), 1.0);
    EXPECT_EQ(d.integer("flag"), std::nullopt);
    EXPECT_EQ(d.number("flag"), std::nullopt);
    EXPECT_EQ(d.string("one"), std::nullopt);
    EXPECT_EQ(d.boolean("missing"), std::nullopt);
}

TEST(UserDefaults, NonFiniteDoublesAreNotStored) {
    UserDefaults d;
    d.set("x", 1.5);
    // set returns false for NaN and infinity, and the earlier 1.5 stays in place.
    EXPECT_FALSE(d.set("x", NAN));
    EXPECT_FALSE(d.set("x", INFINITY));
    EXPECT_EQ(d.number("x"), 1.5);
}

TEST(UserDefaults, MalformedFileIsLoggedAndNotOverwrittenUntilAWrite) {
    TempDir dir;
    dir.write("defaults.json", "{broken");
    LogCapture capture;
    // Opening an unparsable file logs one record and leaves its bytes unchanged. Only the first
    // set replaces it with a readable file.
    UserDefaults d(dir / "defaults.json");
    EXPECT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(dir.read("defaults.json"), "{broken");
    d.set("a", true);
    EXPECT_EQ(UserDefaults(dir / "defaults.json").boolean("a"), true);
}

TEST(UserDefaults, MissingFileIsSilentAndRemoveSaves) {
    TempDir dir;
    LogCapture capture;
    UserDefaults d(dir / "defaults.json");
    EXPECT_TRUE(capture.records().empty());
    d.set("a", int64_t{1});
    d.remove("a");
    // The value is absent after remove, so remove saved the file too, not only set.
    EXPECT_FALSE(UserDefaults(dir / "defaults.json").value("a"));
}

TEST(UserDefaults, FailedSaveIsReportedAndKeepsTheValueInMemory) {
    TempDir dir;
    UserDefaults d(dir / "blocker" / "defaults.json");
    // The plain file named blocker is written after the store is built, where its parent folder
    // must go, so the later save cannot create that folder.
    dir.write("blocker", "file");
    LogCapture capture;
    d.set("a", true);
    EXPECT_FALSE(d.lastSaveSucceeded());
    EXPECT_EQ(d.boolean("a"), true);
    // Exactly one record under the UserDefaults category reports the failed save.
    EXPECT_EQ(capture.records("UserDefaults").size(), 1u);
}

TEST(Paths, XdgFoldersAndFallbacks) {
    TempDir dir;
    {
        ScopedEnv home("HOME", dir.path().c_str());
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        // An unset XDG_DATA_HOME and a relative XDG_CONFIG_HOME both fall back to folders under
        // HOME.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        EXPECT_EQ(paths::dataDirectory(), dir.path() / ".local" / "share" / "Meterlark");
        EXPECT_EQ(paths::configDirectory(), dir.path() / ".config" / "Meterlark");
    }
    // Once the inner scope has restored the others, an absolute XDG_DATA_HOME is used as given.
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(paths::dataDirectory(), std::filesystem::path("/xdg/data/Meterlark"));
}

TEST(Logger, CaptureRecordsSubsystemCategoryAndLevel) {
    LogCapture capture;
    Logger("HotKey").error("status {}", -9878);
    Logger("Other", "Cat").debug("d");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    // A Logger given only one name uses it as the category under the default subsystem. The second
    // Logger takes its first argument as the subsystem.
    EXPECT_EQ(records[0].subsystem, "com.vesk.Meterlark");
    EXPECT_EQ(records[0].category, "HotKey");
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_EQ(records[0].message, "status -9878");
    EXPECT_EQ(records[1].subsystem, "Other");
}

}  // namespace
}  // namespace meterlark
