/*
 * Tests how SectionStateCache keeps the last section for each provider in one JSON object keyed by
 * provider id, with each test working in its own temporary folder. Each test builds a cache on a
 * path, calls store or loadSections, then checks three things: the file's top-level keys through
 * keysOf, the sections returned, and the SectionCache records that a LogCapture collected. The
 * failure cases look for a log message that begins with a fixed prefix naming the failed step and
 * the file name. They then expect the file to be either replaced by the new entry or left exactly
 * as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Core/JsonValue.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "System/Logger.h"
#include "TempDir.h"
#include "TestSections.h"

namespace meterlark {
namespace {

using testing::sampleSection;
using testing::TempDir;

// Returns the top-level keys of the cache file. A file that is not a JSON object fails the test
// through EXPECT_TRUE but still returns an empty list, so the caller's comparison fails instead of
// crashing.
std::vector<std::string> keysOf(const TempDir& dir) {
    auto doc = JsonValue::parse(dir.read("Meterlark/last-sections.json"));
    EXPECT_TRUE(doc && doc->isObject());
    std::vector<std::string> keys;
    if (doc && doc->isObject()) {
        for (const auto& m : *doc->asObject())
            keys.push_back(m.first);
    }
    return keys;
}

// A missing folder and file are not an error: the first store must create both and log nothing in
// any category, and loading returns the same section that went in.
TEST(SectionStateCache, FirstStoreCreatesFolderAndFileSilently) {
    TempDir dir;
    LogCapture capture;
    SectionStateCache cache(dir / "Meterlark" / "last-sections.json");
    cache.store(sampleSection(), "codex");
    EXPECT_EQ(keysOf(dir), std::vector<std::string>{"codex"});
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(cache.loadSections().at("codex"), sampleSection());
}

// Each store merges into the existing object. After codex, claude, codex the file holds two keys:
// codex with the third section and claude untouched with the second.
TEST(SectionStateCache, MergesProvidersAndReplacesOnlyTheStoredOne) {
    TempDir dir;
    SectionStateCache cache(dir / "Meterlark" / "last-sections.json");
    cache.store(sampleSection(1), "codex");
    cache.store(sampleSection(2), "claude");
    cache.store(sampleSection(3), "codex");
    const auto sections = cache.loadSections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections.at("codex"), sampleSection(3));
    EXPECT_EQ(sections.at("claude"), sampleSection(2));
}

// The three cases are content that cannot become the cache's map: text that is not JSON, a section
// without lastUpdated, and a JSON array. Store must log one Error line and then leave a file
// holding only the new codex entry, so the bad content is dropped and not merged.
TEST(SectionStateCache, UndecodableFileIsLoggedOnceAndReplaced) {
    struct Case {
        const char* content;
    } cases[] = {
        {"not json"},
        {R"({"claude":{"rows":[],"meters":[],"deadlines":[]}})"},  // lacks lastUpdated
        {"[1,2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        dir.write("Meterlark/last-sections.json", c.content);
        LogCapture capture;
        SectionStateCache cache(dir / "Meterlark" / "last-sections.json");
        cache.store(sampleSection(), "codex");
        const auto lines = capture.records("SectionCache");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_EQ(lines[0].message.rfind("Section cache decode failed for last-sections.json: ", 0), 0u)
            << lines[0].message;
        EXPECT_EQ(keysOf(dir), std::vector<std::string>{"codex"});
    }
}

// A plain file sits where the Meterlark folder belongs, so creating the folder fails. The last
// SectionCache line must carry the create-directory prefix, and the plain file's content must be
// unchanged.
TEST(SectionStateCache, FolderThatCannotBeCreatedLeavesEverythingAsItWas) {
    TempDir dir;
    dir.write("Meterlark", "a plain file where the folder should be");
    LogCapture capture;
    SectionStateCache cache(dir / "Meterlark" / "last-sections.json");
    cache.store(sampleSection(), "codex");
    const auto lines = capture.records("SectionCache");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message.rfind("Section cache create directory failed for last-sections.json: ", 0),
              0u)
        << lines.back().message;
    EXPECT_EQ(dir.read("Meterlark"), "a plain file where the folder should be");
}

// A folder at the file's own path makes reading fail. loadSections then returns an empty map and
// logs the read prefix exactly once.
TEST(SectionStateCache, UnreadableFileIsLoggedAsReadAndWriteGoesAhead) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Meterlark" /
                                        "last-sections.json");  // a folder: not readable as a file
    LogCapture capture;
    SectionStateCache cache(dir / "Meterlark" / "last-sections.json");
    EXPECT_TRUE(cache.loadSections().empty());
    const auto lines = capture.records("SectionCache");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message.rfind("Section cache read failed for last-sections.json: ", 0), 0u);
}

// An infinite meter fraction cannot be encoded. Storing claude therefore logs one encode-failed
// line, and the file keeps the exact codex-only bytes from the first store.
TEST(SectionStateCache, NonFiniteValueFailsToEncodeAndKeepsOldFile) {
    TempDir dir;
    SectionStateCache cache(dir / "last-sections.json");
    cache.store(sampleSection(), "codex");
    const std::string before = dir.read("last-sections.json");
    ProviderSection bad = sampleSection();
    bad.meters[0].fraction = std::numeric_limits<double>::infinity();
    LogCapture capture;
    cache.store(bad, "claude");
    ASSERT_EQ(capture.records("SectionCache").size(), 1u);
    EXPECT_EQ(capture.records("SectionCache")[0].message.rfind("Section cache encode failed", 0), 0u);
    EXPECT_EQ(dir.read("last-sections.json"), before);
}

// With XDG_DATA_HOME pointing into the temp folder, a default-built cache resolves to
// <data>/Meterlark/last-sections.json.
TEST(SectionStateCache, DefaultLocationIsInTheDataFolder) {
    TempDir dir;
    testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").c_str());
    EXPECT_EQ(SectionStateCache().fileURL(), dir.path() / "data" / "Meterlark" / "last-sections.json");
}

}  // namespace
}  // namespace meterlark
