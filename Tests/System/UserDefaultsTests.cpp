/*
 * Tests the persistent settings store, the folder lookup from environment variables and log
 * capture. The store tests check several things: typed values survive a reload from a JSON file,
 * and getters answer only for their own type. A file that cannot be used is renamed aside with a
 * UTC timestamp and logged once, while a missing file stays silent. A failed save is reported but
 * keeps the value in memory. `LogCapture` is created just before the step under test, so only that
 * step's records are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include "System/Logger.h"
#include "System/Paths.h"
#include "System/UserDefaults.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(UserDefaults, TypesSurviveARestart) {
    TempDir dir;
    {
        // The "cfg" folder does not exist in the fresh temporary folder, so the save must create
        // it for `lastSaveSucceeded` to hold.
        UserDefaults d(dir / "cfg" / "defaults.json");
        d.set("flag", true);
        d.set("count", int64_t{25});
        d.set("budget", 25.0);
        d.set("text", std::string("true"));
        d.set("quote", std::string("a \"b\"\n\u00e9"));
        EXPECT_TRUE(d.lastSaveSucceeded());
    }
    UserDefaults d(dir / "cfg" / "defaults.json");
    EXPECT_EQ(d.boolean("flag"), true);
    // Comparing whole `Value`s checks that 25 reloads as an integer and 25.0 as a double, so the
    // file keeps the two apart.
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
    EXPECT_EQ(d.integer("half"), std::nullopt);
    // A double with no fractional part reads as an integer (3.0 gives 3), 2.5 does not, and an
    // integer reads as a number (1 gives 1.0); a bool is neither.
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
    // `set` returns false for a non-finite double, and the earlier 1.5 stays in place.
    EXPECT_FALSE(d.set("x", NAN));
    EXPECT_FALSE(d.set("x", INFINITY));
    EXPECT_EQ(d.number("x"), 1.5);
}

// The files set aside beside `file`.
std::vector<std::filesystem::path> setAside(const std::filesystem::path& file) {
    // Keeps only entries named after `file` plus ".unreadable-", so other files in the folder are
    // ignored.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
            found.push_back(entry.path());
    }
    return found;
}

// One bad byte must not cost every setting: the file the app cannot use is kept aside, and a
// later save writes a fresh file beside it.
TEST(UserDefaults, AnUnusableFileIsMovedAsideOnceAndTheLogSaysWhy) {
    // The JSON string value is left open, so each case decides how the document ends: a bad byte
    // and a closing brace, nothing at all, and so on.
    const std::string settings = R"({"codex.enabled":false,"vibe.budgetResetDay":12,"note":")";
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"invalid byte", settings + "\xff\"}", "it is not valid UTF-8"},
        {"cut short", settings, "it is not valid JSON"},
        {"array", "[1, 2]", "it is not a JSON object"},
        {"empty", " \n", "it is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.write("Meterlark/defaults.json", c.content);
        LogCapture capture;
        UserDefaults d(file);
        // Even keys that come before the bad byte are not loaded; the whole file is dropped.
        EXPECT_FALSE(d.value("codex.enabled").has_value());

        const auto aside = setAside(file);
        ASSERT_EQ(aside.size(), 1u);
        // The suffix is a UTC stamp, year-month-day "T" hour-minute-second "Z", for example
        // 20240131T235959Z.
        EXPECT_TRUE(std::regex_match(aside[0].filename().string(),
                                     std::regex(R"(defaults\.json\.unreadable-\d{8}T\d{6}Z)")))
            << aside[0];
        const auto records = capture.records("UserDefaults");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, LogLevel::Error);
        EXPECT_NE(records[0].message.find(std::string("(") + c.reason + ")"), std::string::npos)
            << records[0].message;
        // The single error record names both the reason, in parentheses, and the full path the
        // file was moved to.
        EXPECT_NE(records[0].message.find(aside[0].string()), std::string::npos) << records[0].message;

        d.set("codex.showFiveHourLimit", true);
        // The set-aside copy keeps the original bytes, and the next save writes a fresh file at
        // the old path.
        EXPECT_EQ(dir.read("Meterlark/" + aside[0].filename().string()), c.content);
        EXPECT_EQ(UserDefaults(file).boolean("codex.showFiveHourLimit"), true);
        EXPECT_EQ(setAside(file).size(), 1u) << "a good file is not moved";
    }
}

TEST(UserDefaults, AFileThatCannotBeReadIsMovedAsideNeverOverAnEarlierOne) {
    TempDir dir;
    // Writing "inner" makes defaults.json a folder, which the store cannot read as a file.
    dir.write("Meterlark/defaults.json/inner", "x");
    // Files set aside earlier under the names this second (or the next ones) would give.
    std::set<std::string> earlier;
    const time_t now = ::time(nullptr);
    // Names for this second and the next two are taken, so the constructor hits an existing name
    // and falls back to the "-2" suffix.
    for (time_t t = now; t <= now + 2; ++t) {
        tm utc{};
        ::gmtime_r(&t, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        const std::string name = std::string("defaults.json.unreadable-") + stamp;
        dir.write("Meterlark/" + name, "earlier");
        earlier.insert(name);
    }
    LogCapture capture;
    UserDefaults d(dir / "Meterlark" / "defaults.json");

    std::vector<std::string> added;
    for (const auto& path : setAside(dir / "Meterlark" / "defaults.json")) {
        const std::string name = path.filename().string();
        if (earlier.count(name)) {
            EXPECT_EQ(dir.read("Meterlark/" + name), "earlier");
        } else {
            added.push_back(name);
        }
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].ends_with("Z-2")) << added[0];
    // The folder itself is what gets moved aside, which frees the path for the save below.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Meterlark" / added[0]));
    EXPECT_NE(capture.allText().find("it is a folder"), std::string::npos) << capture.allText();
    d.set("a", true);
    EXPECT_TRUE(d.lastSaveSucceeded());
}

TEST(UserDefaults, MissingFileIsSilentAndRemoveSaves) {
    TempDir dir;
    LogCapture capture;
    UserDefaults d(dir / "defaults.json");
    EXPECT_TRUE(capture.records().empty());
    d.set("a", int64_t{1});
    d.remove("a");
    // `remove` saves too: a fresh store on the same file no longer has "a".
    EXPECT_FALSE(UserDefaults(dir / "defaults.json").value("a"));
}

TEST(UserDefaults, FailedSaveIsReportedAndKeepsTheValueInMemory) {
    TempDir dir;
    // The store is built before "blocker" exists, so construction sees only a missing file; the
    // file written next then stands where the save needs a folder.
    UserDefaults d(dir / "blocker" / "defaults.json");
    dir.write("blocker", "file");
    LogCapture capture;
    d.set("a", true);
    EXPECT_FALSE(d.lastSaveSucceeded());
    EXPECT_EQ(d.boolean("a"), true);
    EXPECT_EQ(capture.records("UserDefaults").size(), 1u);
}

TEST(Paths, XdgFoldersAndFallbacks) {
    TempDir dir;
    {
        ScopedEnv home("HOME", dir.path().c_str());
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        // A relative XDG value is ignored, just like an unset one, and the HOME fallback is used.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        EXPECT_EQ(paths::dataDirectory(), dir.path() / ".local" / "share" / "Meterlark");
        EXPECT_EQ(paths::configDirectory(), dir.path() / ".config" / "Meterlark");
    }
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(paths::dataDirectory(), std::filesystem::path("/xdg/data/Meterlark"));
}

TEST(Logger, CaptureRecordsSubsystemCategoryAndLevel) {
    LogCapture capture;
    // With one argument the name becomes the category under a default subsystem; "{}" in the
    // message is filled from the next argument.
    Logger("HotKey").error("status {}", -9878);
    Logger("Other", "Cat").debug("d");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.vesk.Meterlark");
    EXPECT_EQ(records[0].category, "HotKey");
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_EQ(records[0].message, "status -9878");
    EXPECT_EQ(records[1].subsystem, "Other");
}

}  // namespace
}  // namespace meterlark
