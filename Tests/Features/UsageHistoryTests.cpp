/*
 * Tests how UsageHistory appends one entry per refresh to a per-provider JSON archive under
 * history/<id>.json, and which boundaries it marks on each entry. The UsageHistoryTest fixture
 * gives each test a temporary folder, a history rooted at its history subfolder, and helpers that
 * record a populated section and decode the archive back through decodeArchive. The record tests
 * cover pruning after the clock goes back, the thirty-day window, the entry cap, and archives that
 * must be left byte for byte. The UsageHistoryBoundaries tests call the static
 * boundaries(previous, current) directly and touch no files.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/FileIO.h"
#include "Features/Meterlark/UsageHistory.h"
#include "System/Logger.h"
#include "TempDir.h"
#include "TestSections.h"

namespace meterlark {
namespace {

using B = UsageHistory::Boundary;
using Kind = UsageHistoryContext::Metric::Kind;
using Source = UsageHistoryContext::Source;
using testing::context;
using testing::metric;
using testing::sampleSection;
using testing::TempDir;

// Fixed "now" shared by the tests; other times are offsets in seconds from it.
const Date kT0 = Date::fromReference(790000000);

class UsageHistoryTest : public ::testing::Test {
  protected:
    TempDir dir;
    UsageHistory history{dir / "history"};

    // A missing or unreadable file, or an archive that does not decode, yields an empty list, so
    // size checks fail instead of crashing.
    std::vector<UsageHistory::Entry> entries(const std::string& id = "codex") {
        auto read = readWholeFile(dir / "history" / (id + ".json"));
        if (!read.ok()) return {};
        return UsageHistory::decodeArchive(*read.data).value_or(std::vector<UsageHistory::Entry>{});
    }
    // Wraps the section as a populated state with the panelOpen trigger and returns record's
    // success flag.
    bool recordSection(const ProviderSection& s, Date at, const std::string& id = "codex") {
        return history.record(id, ProviderSectionState::populated(s), UsageRefreshTrigger::panelOpen, at);
    }
};

// Each case records one success into a fresh archive. Only the Claude endpoint context, which has
// no scope here, marks identityUnknown on the very first entry. The scopeless Codex endpoint,
// local logs and no context at all mark nothing.
TEST_F(UsageHistoryTest, FirstSuccessIsIdentityUnknownOnlyForTheClaudeEndpoint) {
    struct Case {
        std::optional<UsageHistoryContext> ctx;
        std::vector<B> expected;
    } cases[] = {
        {context(Source::claudeEndpoint), {B::identityUnknown}},
        {context(Source::codexEndpoint), {}},
        {context(Source::vibeLocalLogs), {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        TempDir d;
        UsageHistory h(d / "history");
        ASSERT_TRUE(h.record("claude", ProviderSectionState::populated(sampleSection(1, 0.5, c.ctx)),
                             UsageRefreshTrigger::panelOpen, kT0));
        auto read = readWholeFile(d / "history" / "claude.json");
        const auto list = UsageHistory::decodeArchive(*read.data).value();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].outcome, UsageHistory::Outcome::success);
        EXPECT_EQ(list[0].boundaries, c.expected);
    }
}

// A second Claude endpoint success repeats identityUnknown. Two identical Codex endpoint sections
// with scope abc compare equal and mark nothing.
TEST_F(UsageHistoryTest, SuccessiveSuccesses) {
    recordSection(sampleSection(1, 0.5, context(Source::claudeEndpoint)), kT0, "claude");
    recordSection(sampleSection(1, 0.5, context(Source::claudeEndpoint)), kT0.adding(60), "claude");
    EXPECT_EQ(entries("claude").back().boundaries, std::vector<B>{B::identityUnknown});

    recordSection(sampleSection(1, 0.5, context(Source::codexEndpoint, "abc")), kT0);
    recordSection(sampleSection(1, 0.5, context(Source::codexEndpoint, "abc")), kT0.adding(60));
    EXPECT_EQ(entries().back().boundaries, std::vector<B>{});
}

// The unavailable entry keeps its trigger but stores no section and no boundaries. The next
// success is marked refreshFailed because a failure lies between it and the previous success.
TEST_F(UsageHistoryTest, FailureThenSuccessMarksRefreshFailed) {
    recordSection(sampleSection(1, 0.5, context(Source::codexEndpoint, "abc")), kT0);
    ASSERT_TRUE(history.record("codex", ProviderSectionState::unavailable(),
                               UsageRefreshTrigger::resetDeadline, kT0.adding(10)));
    recordSection(sampleSection(1, 0.5, context(Source::codexEndpoint, "abc")), kT0.adding(20));
    const auto list = entries();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].outcome, UsageHistory::Outcome::unavailable);
    EXPECT_EQ(list[1].trigger, UsageRefreshTrigger::resetDeadline);
    EXPECT_FALSE(list[1].section);
    EXPECT_TRUE(list[1].boundaries.empty());
    EXPECT_EQ(list[2].boundaries, std::vector<B>{B::refreshFailed});
}

// Trace: a success at kT0 with 0.4 left, unavailable at +100, notDetected at +500, then a success
// at +200 with 0.6 left. The +500 entry is pruned, leaving three entries. The new entry gets
// clockMovedBackwards, then windowReset for 0.4 rising to 0.6, then refreshFailed from the +100
// failure, in that order.
TEST_F(UsageHistoryTest, EntryBoundariesKeepClockThenComparisonThenFailure) {
    auto at = [](double fraction) { return sampleSection(1, fraction, context(Source::codexEndpoint, "a")); };
    ASSERT_TRUE(recordSection(at(0.4), kT0));
    ASSERT_TRUE(history.record("codex", ProviderSectionState::unavailable(), UsageRefreshTrigger::manual,
                               kT0.adding(100)));
    ASSERT_TRUE(history.record("codex", ProviderSectionState::notDetected(), UsageRefreshTrigger::manual,
                               kT0.adding(500)));
    // The clock goes back past the last entry; the share left rose since the newest success, and
    // the newest entry still kept is a failure. The list as a whole is not sorted.
    ASSERT_TRUE(recordSection(at(0.6), kT0.adding(200)));
    const auto list = entries();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back().boundaries,
              (std::vector<B>{B::clockMovedBackwards, B::windowReset, B::refreshFailed}));
}

// Entries sit at kT0 and +1200, then a record arrives at +600: the +1200 entry is dropped so two
// remain. The new notDetected entry still carries clockMovedBackwards although it is a failure.
TEST_F(UsageHistoryTest, ClockMovedBackwardsDropsLaterEntries) {
    recordSection(sampleSection(1, 0.5, context(Source::codexEndpoint, "abc")), kT0);
    recordSection(sampleSection(1, 0.5, context(Source::codexEndpoint, "abc")), kT0.adding(1200));
    ASSERT_TRUE(history.record("codex", ProviderSectionState::notDetected(), UsageRefreshTrigger::panelOpen,
                               kT0.adding(600)));
    const auto list = entries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].observedAt, kT0);
    EXPECT_EQ(list[1].boundaries, std::vector<B>{B::clockMovedBackwards});
    EXPECT_EQ(list[1].outcome, UsageHistory::Outcome::notDetected);
}

// 2592000 s is thirty days. Counted from the newest entry at kT0, an entry exactly thirty days old
// is kept and one a second older is dropped.
TEST_F(UsageHistoryTest, RetentionKeepsExactlyThirtyDays) {
    recordSection(sampleSection(), kT0.adding(-2592001));
    recordSection(sampleSection(), kT0.adding(-2592000));
    recordSection(sampleSection(), kT0);
    const auto list = entries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].observedAt, kT0.adding(-2592000));
}

// The archive is prefilled directly with kMaxEntries entries one second apart from kT0. Appending
// one more drops the oldest, so the list starts at kT0+1 and ends with the new manual entry.
TEST_F(UsageHistoryTest, CapKeepsTheNewestTenThousand) {
    std::vector<UsageHistory::Entry> many;
    for (size_t i = 0; i < UsageHistory::kMaxEntries; ++i) {
        many.push_back({kT0.adding(static_cast<double>(i)),
                        UsageRefreshTrigger::panelOpen,
                        UsageHistory::Outcome::notDetected,
                        std::nullopt,
                        {}});
    }
    std::filesystem::create_directories(dir / "history");
    // The test expects a false result from writeFileAtomically when the write succeeds.
    ASSERT_FALSE(writeFileAtomically(dir / "history" / "codex.json", UsageHistory::encodeArchive(many)));
    ASSERT_TRUE(history.record("codex", ProviderSectionState::unavailable(), UsageRefreshTrigger::manual,
                               kT0.adding(20000)));
    const auto list = entries();
    ASSERT_EQ(list.size(), UsageHistory::kMaxEntries);
    EXPECT_EQ(list.front().observedAt, kT0.adding(1));
    EXPECT_EQ(list.back().observedAt, kT0.adding(20000));
    EXPECT_EQ(list.back().trigger, UsageRefreshTrigger::manual);
}

// Each archive here has a version other than the number 1, including the string "1" and 3.5. For
// each, record returns false, logs nothing and leaves the file's bytes unchanged.
TEST_F(UsageHistoryTest, OtherVersionIsLeftAloneSilentlyWhateverItHolds) {
    for (const char* content :
         {R"({"version":2,"entries":[]})", R"({"version":2,"entries":"garbage"})", R"({"version":2})",
          R"({"entries":[],"version":3.5})", R"({"version":"1","entries":[]})"}) {
        SCOPED_TRACE(content);
        dir.write("history/codex.json", content);
        LogCapture capture;
        EXPECT_FALSE(recordSection(sampleSection(), kT0));
        EXPECT_TRUE(capture.records().empty());
        EXPECT_EQ(dir.read("history/codex.json"), content);
    }
}

// Content that is not JSON, a bare array, or a version 1 object with missing or incomplete entries
// each makes record return false. Each also logs one Error line with the fixed message and leaves
// the file untouched.
TEST_F(UsageHistoryTest, UnreadableArchiveIsLoggedAndLeftIntact) {
    for (const char* content :
         {"{not json", R"({"version":1})", R"({"version":1,"entries":[{"observedAt":1}]})", R"([1])"}) {
        SCOPED_TRACE(content);
        dir.write("history/codex.json", content);
        LogCapture capture;
        EXPECT_FALSE(recordSection(sampleSection(), kT0));
        const auto lines = capture.records("UsageHistory");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "Could not append provider history; existing archive left intact");
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_EQ(dir.read("history/codex.json"), content);
    }
}

// An unknown provider id and an infinite or NaN time are refused before any file work, so the
// history folder never appears.
TEST_F(UsageHistoryTest, RejectsUnknownProvidersAndNonFiniteDates) {
    EXPECT_FALSE(recordSection(sampleSection(), kT0, "other"));
    EXPECT_FALSE(recordSection(sampleSection(), Date::fromReference(INFINITY)));
    EXPECT_FALSE(recordSection(sampleSection(), Date::fromReference(NAN)));
    EXPECT_FALSE(std::filesystem::exists(dir / "history"));
}

// A plain file named history blocks the folder, so record fails and logs once under UsageHistory.
TEST_F(UsageHistoryTest, FolderThatCannotBeCreatedFailsWithLog) {
    dir.write("history", "file");
    LogCapture capture;
    EXPECT_FALSE(recordSection(sampleSection(), kT0));
    EXPECT_EQ(capture.records("UsageHistory").size(), 1u);
}

// One side lacking context gives identityUnknown, a different source gives sourceChanged, and a
// different or missing scope under the same source gives accountChanged. In the cases where a
// rises to 0.9 left, no windowReset is added next to these identity boundaries. Equal local-log
// contexts give nothing.
TEST(UsageHistoryBoundaries, IdentityAndSource) {
    const auto a = sampleSection(1, 0.5, context(Source::codexEndpoint, "x"));
    EXPECT_EQ(UsageHistory::boundaries(sampleSection(1, 0.9), a), std::vector<B>{B::identityUnknown});
    EXPECT_EQ(UsageHistory::boundaries(a, sampleSection(1, 0.9)), std::vector<B>{B::identityUnknown});
    EXPECT_EQ(UsageHistory::boundaries(a, sampleSection(1, 0.9, context(Source::claudeEndpoint))),
              std::vector<B>{B::sourceChanged});
    EXPECT_EQ(UsageHistory::boundaries(a, sampleSection(1, 0.9, context(Source::codexEndpoint, "y"))),
              std::vector<B>{B::accountChanged});
    EXPECT_EQ(UsageHistory::boundaries(a, sampleSection(1, 0.9, context(Source::codexEndpoint))),
              std::vector<B>{B::accountChanged});
    EXPECT_EQ(UsageHistory::boundaries(sampleSection(1, 0.5, context(Source::vibeLocalLogs)),
                                       sampleSection(1, 0.5, context(Source::vibeLocalLogs))),
              std::vector<B>{});
}

// Local-log contexts keep identity out, so only window and metric comparisons show. A reset moved
// by one second, a used share falling, the share left rising, a renamed headline or a falling
// sub-meter each give windowReset. Metrics are compared only when id, kind and unit all match.
TEST(UsageHistoryBoundaries, WindowsAndMetrics) {
    auto ctx = [](std::vector<UsageHistoryContext::Metric> m) {
        return context(Source::vibeLocalLogs, std::nullopt, std::move(m));
    };
    struct Case {
        const char* name;
        ProviderSection previous;
        ProviderSection current;
        std::vector<B> expected;
    };
    auto moved = sampleSection(1, 0.5, ctx({}));
    // sampleSection always sets resetsAt, so dereferencing it holds here.
    moved.headlines[0].resetsAt = moved.headlines[0].resetsAt->adding(1);
    auto meterFell = sampleSection(1, 0.5, ctx({}));
    meterFell.meters[0].fraction = 0.1;
    auto meterHigh = sampleSection(1, 0.5, ctx({}));
    meterHigh.meters[0].fraction = 0.8;
    auto renamed = sampleSection(1, 0.5, ctx({}));
    renamed.headlines[0].id = "other";
    auto subBefore = sampleSection(1, 0.5, ctx({}));
    subBefore.headlines[0].subMeters = {{"s", "S", 0.7, false}};
    auto subAfter = subBefore;
    subAfter.headlines[0].subMeters[0].fraction = 0.2;
    auto configEstimate = metric("budget", "25", Kind::configuration, "USD");
    configEstimate.isEstimate = true;

    // In the last case two balances rise, a counter falls and the share left rises. Each boundary
    // appears once, in the order balanceIncreased, counterDecreased, windowReset.
    const Case cases[] = {
        {"reset moves by one second", sampleSection(1, 0.5, ctx({})), moved, {B::windowReset}},
        {"used share falls", meterHigh, meterFell, {B::windowReset}},
        {"share left rises",
         sampleSection(1, 0.4, ctx({})),
         sampleSection(1, 0.6, ctx({})),
         {B::windowReset}},
        {"share left falls", sampleSection(1, 0.6, ctx({})), sampleSection(1, 0.4, ctx({})), {}},
        {"headline ids differ", sampleSection(1, 0.5, ctx({})), renamed, {B::windowReset}},
        {"sub-meter falls", subBefore, subAfter, {B::windowReset}},
        {"balance rises",
         sampleSection(1, 0.5, ctx({metric("credits", "10", Kind::balance)})),
         sampleSection(1, 0.5, ctx({metric("credits", "12", Kind::balance)})),
         {B::balanceIncreased}},
        {"balance falls",
         sampleSection(1, 0.5, ctx({metric("credits", "12", Kind::balance)})),
         sampleSection(1, 0.5, ctx({metric("credits", "10", Kind::balance)})),
         {}},
        {"cumulative falls",
         sampleSection(1, 0.5, ctx({metric("tokens", "100", Kind::cumulative)})),
         sampleSection(1, 0.5, ctx({metric("tokens", "99", Kind::cumulative)})),
         {B::counterDecreased}},
        {"rolling window changes",
         sampleSection(1, 0.5, ctx({metric("t", "100", Kind::rollingWindow)})),
         sampleSection(1, 0.5, ctx({metric("t", "1", Kind::rollingWindow)})),
         {}},
        {"inventory changes",
         sampleSection(1, 0.5, ctx({metric("p", "3", Kind::inventory)})),
         sampleSection(1, 0.5, ctx({metric("p", "1", Kind::inventory)})),
         {}},
        {"same id other kind is passed over",
         sampleSection(1, 0.5, ctx({metric("c", "10", Kind::inventory)})),
         sampleSection(1, 0.5, ctx({metric("c", "12", Kind::balance)})),
         {}},
        {"same id other unit is passed over",
         sampleSection(1, 0.5, ctx({metric("c", "10", Kind::balance, "x")})),
         sampleSection(1, 0.5, ctx({metric("c", "12", Kind::balance, "y")})),
         {}},
        {"configuration estimate flag changes",
         sampleSection(1, 0.5, ctx({metric("budget", "25", Kind::configuration, "USD")})),
         sampleSection(1, 0.5, ctx({configEstimate})),
         {B::configurationChanged}},
        {"sorted and unique",
         sampleSection(1, 0.4,
                       ctx({metric("a", "1", Kind::balance), metric("b", "1", Kind::balance),
                            metric("k", "5", Kind::cumulative)})),
         sampleSection(1, 0.6,
                       ctx({metric("a", "2", Kind::balance), metric("b", "2", Kind::balance),
                            metric("k", "4", Kind::cumulative)})),
         {B::balanceIncreased, B::counterDecreased, B::windowReset}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsageHistory::boundaries(c.previous, c.current), c.expected);
    }
}

// Both sides come from the Claude endpoint without scope. identityUnknown comes first, yet the
// window comparison still runs and adds windowReset for 0.4 rising to 0.6.
TEST(UsageHistoryBoundaries, EndpointWithoutScopeStartsWithIdentityUnknown) {
    const auto p = sampleSection(1, 0.4, context(Source::claudeEndpoint));
    const auto c = sampleSection(1, 0.6, context(Source::claudeEndpoint));
    EXPECT_EQ(UsageHistory::boundaries(p, c), (std::vector<B>{B::identityUnknown, B::windowReset}));
}

}  // namespace
}  // namespace meterlark

namespace meterlark {
namespace {

// After two good records the file is swapped for a version 2 archive. The next record rereads it
// and refuses silently. Once the file is deleted, a record starts a fresh archive holding only its
// own entry.
TEST_F(UsageHistoryTest, ArchiveReplacedBehindItsBackIsReadAgain) {
    ASSERT_TRUE(recordSection(sampleSection(), kT0));
    ASSERT_TRUE(recordSection(sampleSection(), kT0.adding(60)));
    dir.write("history/codex.json", R"({"version":2,"entries":[]})");
    LogCapture capture;
    EXPECT_FALSE(recordSection(sampleSection(), kT0.adding(120)));
    EXPECT_TRUE(capture.records().empty());

    std::filesystem::remove(dir / "history" / "codex.json");
    ASSERT_TRUE(recordSection(sampleSection(), kT0.adding(180)));
    EXPECT_EQ(entries().size(), 1u);
}

// The shares left are 0.9, then 0.2 at +600, then 0.9 at +300. Comparing with the pruned 0.2 entry
// would add windowReset. Comparing with the kept 0.9 entry adds only clockMovedBackwards.
TEST_F(UsageHistoryTest, NewestSuccessIsFoundAgainAfterPruningLaterEntries) {
    using Source = UsageHistoryContext::Source;
    auto at = [](double fraction) { return sampleSection(1, fraction, context(Source::codexEndpoint, "a")); };
    ASSERT_TRUE(recordSection(at(0.9), kT0));
    ASSERT_TRUE(recordSection(at(0.2), kT0.adding(600)));
    // The clock goes back before the second entry: it is pruned, and the comparison is with the first.
    ASSERT_TRUE(recordSection(at(0.9), kT0.adding(300)));
    const auto list = entries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().boundaries, std::vector<B>{B::clockMovedBackwards});
}

}  // namespace
}  // namespace meterlark
