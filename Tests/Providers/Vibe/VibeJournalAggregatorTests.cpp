/*
 * Exercises VibeJournalAggregator::scan over small stores that VibeStoreFixture writes into a
 * temporary folder. The tests cover which session folders are read, snapshot versus journal sums,
 * how each usage row borrows a time from core_input records or from its file's date, the 24-hour
 * and 7-day windows, and how untimed usage follows a session's end time. They also cover ISO date
 * parsing, which usage records count or are malformed, line splitting in tallyJournal, model-name
 * lookup and inheritance, and paths that try to leave the store. Scanner and scanStore inject a
 * fixed clock and per-file-name dates, so every window cutoff is measured from kNow.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "Providers/Vibe/VibeJournalAggregator.h"
#include "Providers/Vibe/VibeJournalTally.h"
#include "System/Logger.h"
#include "VibeStoreFixture.h"

namespace meterlark {
namespace {

using testing::actionResult;
using testing::coreInput;
using testing::usageJson;
using testing::VibeStoreFixture;

// 2025-03-10 12:00:00 UTC.
constexpr double kNowUnix = 1741608000;
const Date kNow = Date::fromUnix(kNowUnix);
// Journal records carry time_unix_ms, so the test times are built in milliseconds from the same
// instant as kNow.
constexpr long long kNowMs = static_cast<long long>(kNowUnix) * 1000;
constexpr long long kHourMs = 3'600'000;

// An aggregator over a fixture store with a fixed clock and fixed file dates.
struct Scanner {
    const VibeStoreFixture& store;
    // Keyed by bare file name, so the same name in two sessions gets the same date.
    std::map<std::string, Date> fileDates;  // by file name; others have none

    // Copies the map into the callback by value, so the aggregator looks up a file's date by its
    // file name alone and gets nullopt for any name not in the map.
    VibeUsageReport scan() const {
        auto dates = fileDates;
        VibeJournalAggregator aggregator(
            store.root(), VibeJournalAggregator::readModelName,
            [dates](const std::filesystem::path& file) -> std::optional<Date> {
                auto it = dates.find(file.filename().string());
                if (it == dates.end()) return std::nullopt;
                return it->second;
            },
            [] { return kNow; });
        return aggregator.scan();
    }
};

// Scans with no file dates at all, so untimed rows can only fall into the untimed remainder.
VibeUsageReport scanStore(const VibeStoreFixture& store) {
    return Scanner{store, {}}.scan();
}

// Linear search by folder id; returns nullptr when no session has that id.
const VibeSessionUsage* findSession(const VibeUsageReport& report, std::string_view id) {
    for (const VibeSessionUsage& session : report.sessions) {
        if (session.id == id) return &session;
    }
    return nullptr;
}

// A root that does not exist gives a report that is empty except for scannedAt, which still takes
// the clock's value, and logs that the store was not detected.
TEST(VibeJournalAggregator, MissingOrFileRootIsNotDetected) {
    VibeStoreFixture store;
    LogCapture capture;
    VibeUsageReport missing = scanStore(store);
    EXPECT_FALSE(missing.detected);
    EXPECT_EQ(missing.scannedAt, kNow);
    EXPECT_EQ(missing, (VibeUsageReport{.detected = false,
                                        .scannedAt = kNow,
                                        .sessions = {},
                                        .totals = {},
                                        .last24Hours = {},
                                        .last7Days = {},
                                        .skippedSessions = 0,
                                        .malformedRecords = 0,
                                        .timelines = {}}));
    EXPECT_NE(capture.allText().find("Vibe session store not detected"), std::string::npos);

    // Writes a regular file where the store root folder would be; a root that is not a folder is
    // also not detected.
    store.temp().write("unified", "a file");
    EXPECT_FALSE(scanStore(store).detected);
}

TEST(VibeJournalAggregator, EmptyRootIsDetectedWithNothing) {
    VibeStoreFixture store;
    std::filesystem::create_directories(store.root());
    VibeUsageReport report = scanStore(store);
    EXPECT_TRUE(report.detected);
    EXPECT_TRUE(report.sessions.empty());
    EXPECT_TRUE(report.totals.isZero());
}

// Of the six entries, a-other (another store format), b-no-current (journal but no CURRENT),
// c-bad-current (CURRENT not JSON) and d-not-object (CURRENT a JSON array) are the four skipped.
// f-file is a plain file, so it is not a session folder and is not counted as skipped. Only the
// two unreadable CURRENT files are logged. e-good has no snapshot, which gives the one snapshot
// fallback in the summary line.
TEST(VibeJournalAggregator, StoreFormatDecidesWhichSessionsAreRead) {
    VibeStoreFixture store;
    store.writeCurrent("a-other", "g", "mistral.vibe.unified-session-store/v2");
    store.write("b-no-current/journal/0000000000000001.jsonl", actionResult("x", usageJson(5, 5)) + "\n");
    store.write("c-bad-current/CURRENT", "{oops");
    store.write("d-not-object/CURRENT", "[\"mistral.vibe.unified-session-store/v1\"]");
    store.writeCurrent("e-good");
    store.write("f-file", "not a folder");

    LogCapture capture;
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(report.skippedSessions, 4);
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.sessions[0].id, "e-good");

    std::string log = capture.allText();
    EXPECT_EQ(log.find("a-other"), std::string::npos) << "another format is refused without a log line";
    EXPECT_EQ(log.find("d-not-object"), std::string::npos);
    EXPECT_NE(log.find("Vibe CURRENT unreadable for b-no-current: "), std::string::npos);
    EXPECT_NE(log.find("Vibe CURRENT unreadable for c-bad-current: "), std::string::npos);
    EXPECT_NE(log.find("Vibe scan: sessions 1, skipped 4, malformed 0, snapshot fallbacks 1"),
              std::string::npos);
}

// The expected order is plain byte order of the folder names: 'B' (0x42) sorts before '_' (0x5F),
// which sorts before the lowercase letters, and "a" sorts before "a-2".
TEST(VibeJournalAggregator, SessionsAreSortedByFolderName) {
    VibeStoreFixture store;
    for (const char* id : {"b", "B", "a", "a-2", "_"})
        store.writeCurrent(id);
    VibeUsageReport report = scanStore(store);
    std::vector<std::string> ids;
    for (const auto& s : report.sessions)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "_", "a", "a-2", "b"}));
}

// The snapshot's tokenUsage of 1000 in and 100 out replaces the journal's 10 and 2 as the session
// total. The 24-hour window still counts the journal row, timed an hour ago by its core_input, and
// usageRows still counts that row.
TEST(VibeJournalAggregator, SnapshotTotalsWinButWindowsUseJournalRows) {
    VibeStoreFixture store;
    store.writeSnapshot(
        "s1", R"({"id":"s1","rootSessionId":"s1","tokenUsage":{"inputTokens":1000,"outputTokens":100}})");
    store.writeJournal("s1", "0000000000000001.jsonl",
                       {coreInput("a1", kNowMs - kHourMs), actionResult("a1", usageJson(10, 2))});
    LogCapture capture;
    VibeUsageReport report = scanStore(store);
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.sessions[0].totals, (VibeTokenTotals{1000, 0, 100, 0}));
    EXPECT_EQ(report.sessions[0].usageRows, 1);
    EXPECT_EQ(report.sessions[0].rootSessionID, "s1");
    EXPECT_EQ(report.last24Hours.attributed, (VibeTokenTotals{10, 0, 2, 0}));
    EXPECT_NE(capture.allText().find("snapshot fallbacks 0"), std::string::npos);
}

// With only CURRENT and no manifest, the journal rows of both files are summed: inputs 10 + 5 + 1
// = 16 and outputs 2 + 1 + 1 = 4. The second and fourth fields come only from the first row's
// extra usageJson arguments. Without a snapshot there is no rootSessionID, and the fallback is
// logged at debug level.
TEST(VibeJournalAggregator, WithoutASnapshotTheJournalSumsStand) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.writeJournal("s1", "0000000000000001.jsonl",
                       {actionResult("", usageJson(10, 2, 4, 1)), actionResult("", usageJson(5, 1))});
    store.writeJournal("s1", "0000000000000002.jsonl", {actionResult("", usageJson(1, 1))});
    LogCapture capture;
    VibeUsageReport report = scanStore(store);
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.sessions[0].totals, (VibeTokenTotals{16, 4, 4, 1}));
    EXPECT_EQ(report.sessions[0].usageRows, 3);
    EXPECT_FALSE(report.sessions[0].rootSessionID);
    EXPECT_EQ(report.totals, report.sessions[0].totals);
    bool sawDebug = false;
    // The fallback message is looked for under the VibeJournal log category, and its level is
    // checked only on an exact match.
    for (const LogRecord& record : capture.records("VibeJournal")) {
        if (record.message ==
            "Vibe snapshot for s1 not used, falling back to journal sums: unreadable: manifest.json") {
            sawDebug = record.level == LogLevel::Debug;
        }
    }
    EXPECT_TRUE(sawDebug) << capture.allText();
    EXPECT_NE(capture.allText().find("snapshot fallbacks 1"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Timing of usage records.

struct TimingCase {
    const char* name;
    std::vector<std::string> firstFile;
    std::vector<std::string> secondFile;
    // Hours before kNow at which the case's one usage record is expected to be timed.
    double expectedHoursAgo;  // of the single usage record
};

class UsageTiming : public ::testing::TestWithParam<TimingCase> {};

// The first file's date is 100 hours before kNow and the second's 200 hours, so an expected value
// of 100 or 200 means the row fell back to its own file's date rather than to a core_input time.
TEST_P(UsageTiming, BorrowsTheRightTime) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.writeJournal("s1", "0000000000000001.jsonl", GetParam().firstFile);
    if (!GetParam().secondFile.empty())
        store.writeJournal("s1", "0000000000000002.jsonl", GetParam().secondFile);
    // File dates: 100 hours ago for the first file, 200 for the second.
    VibeUsageReport report = Scanner{store,
                                     {{"0000000000000001.jsonl", kNow.adding(-100 * 3600.0)},
                                      {"0000000000000002.jsonl", kNow.adding(-200 * 3600.0)}}}
                                 .scan();
    ASSERT_EQ(report.timelines.size(), 1u);
    const VibeSessionTimeline& timeline = report.timelines[0];
    // Each case holds exactly one action_result with usage, so exactly one timed row is expected.
    ASSERT_EQ(timeline.timestampedRows.size(), 1u);
    EXPECT_DOUBLE_EQ(kNow.secondsSince(timeline.timestampedRows[0].timestamp),
                     GetParam().expectedHoursAgo * 3600);
}

const std::string kUsageLine = usageJson(1, 1);

// A usage row is timed by, in order: the first core_input in the same file with a matching action
// id; otherwise the core_input whose sequence number is nearest; otherwise its file's date.
// Example: the results at sequence 10 against inputs at 8 and 12 are both 2 away, so the earlier
// line wins, giving 8 hours, or 12 when the 12 comes first. A determinism time_unix_ms that is not
// an integer yields to the payload's time, and a zero time counts as no time. A non-empty command
// action_id replaces the payload's own id.
INSTANTIATE_TEST_SUITE_P(
    Vibe, UsageTiming,
    ::testing::Values(
        TimingCase{"ByActionIdFirstTimeWins",
                   {coreInput("a", kNowMs - 2 * kHourMs), coreInput("a", kNowMs - 5 * kHourMs),
                    actionResult("a", kUsageLine)},
                   {},
                   2},
        TimingCase{"ActionIdBeatsSequence",
                   {coreInput("b", kNowMs - 9 * kHourMs, 10), coreInput("a", kNowMs - 3 * kHourMs, 1),
                    actionResult("a", kUsageLine, 10)},
                   {},
                   3},
        TimingCase{"NearestSequenceTieGoesToEarlierLine",
                   {coreInput("", kNowMs - 8 * kHourMs, 8), coreInput("", kNowMs - 12 * kHourMs, 12),
                    actionResult("", kUsageLine, 10)},
                   {},
                   8},
        TimingCase{"NearestSequenceTieGoesToEarlierLineWhenHigherComesFirst",
                   {coreInput("", kNowMs - 12 * kHourMs, 12), coreInput("", kNowMs - 8 * kHourMs, 8),
                    actionResult("", kUsageLine, 10)},
                   {},
                   12},
        TimingCase{"NearestSequenceWins",
                   {coreInput("", kNowMs - 8 * kHourMs, 8), coreInput("", kNowMs - 11 * kHourMs, 11),
                    coreInput("", kNowMs - 30 * kHourMs, 30), actionResult("", kUsageLine, 10)},
                   {},
                   11},
        TimingCase{"SequenceBeyondEveryCoreInput",
                   {coreInput("", kNowMs - 4 * kHourMs, 3), coreInput("", kNowMs - 6 * kHourMs, 5),
                    actionResult("", kUsageLine, 400)},
                   {},
                   6},
        TimingCase{"UnknownActionIdFallsBackToSequence",
                   {coreInput("a", kNowMs - 7 * kHourMs, 4), actionResult("zzz", kUsageLine, 5)},
                   {},
                   7},
        TimingCase{"CoreInputsWithoutSequenceGiveTheFileDate",
                   {coreInput("", kNowMs - 7 * kHourMs), actionResult("", kUsageLine, 5)},
                   {},
                   100},
        TimingCase{"IdsDoNotCrossFiles",
                   {coreInput("a", kNowMs - 7 * kHourMs)},
                   {actionResult("a", kUsageLine)},
                   200},
        TimingCase{"ZeroTimeGivesNoTime",
                   {R"({"type":"core_input","payload":{"action_id":"a","time_unix_ms":0}})",
                    actionResult("a", kUsageLine)},
                   {},
                   100},
        TimingCase{"DeterminismTimeBeforePayloadTime",
                   {R"({"type":"core_input","payload":{"action_id":"a","time_unix_ms":)" +
                        std::to_string(kNowMs - kHourMs) + R"(,"input":{"determinism":{"time_unix_ms":)" +
                        std::to_string(kNowMs - 2 * kHourMs) + "}}}}",
                    actionResult("a", kUsageLine)},
                   {},
                   2},
        TimingCase{
            "PayloadTimeWhenDeterminismHasNone",
            {R"({"type":"core_input","payload":{"action_id":"a","time_unix_ms":)" +
                 std::to_string(kNowMs - kHourMs) + R"(,"input":{"determinism":{"time_unix_ms":1.5}}}})",
             actionResult("a", kUsageLine)},
            {},
            1},
        TimingCase{
            "CommandActionIdReplacesPayloadId",
            {R"({"type":"core_input","payload":{"action_id":"outer","time_unix_ms":)" +
                 std::to_string(kNowMs - 5 * kHourMs) + R"(,"input":{"command":{"action_id":"inner"}}}})",
             actionResult("inner", kUsageLine)},
            {},
            5},
        TimingCase{"EmptyCommandActionIdKeepsPayloadId",
                   {R"({"type":"core_input","payload":{"action_id":"outer","time_unix_ms":)" +
                        std::to_string(kNowMs - 5 * kHourMs) + R"(,"input":{"command":{"action_id":""}}}})",
                    actionResult("outer", kUsageLine)},
                   {},
                   5},
        TimingCase{"NoCoreInputsGiveTheFileDate", {actionResult("a", kUsageLine, 3)}, {}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// The core_input times the first row by its action id, so that row needs no file date. The two
// untimed rows trigger only a single date lookup for their shared file. That lookup answers
// nullopt, so their usage stays in the remainder as {2, 0, 2, 0}.
TEST(VibeJournalAggregator, FileDateIsAskedForOnlyWhenNeeded) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.writeJournal("s1", "0000000000000001.jsonl",
                       {coreInput("a", kNowMs - kHourMs), actionResult("a", kUsageLine),
                        actionResult("", kUsageLine), actionResult("", kUsageLine)});
    int calls = 0;
    VibeJournalAggregator aggregator(
        store.root(), VibeJournalAggregator::readModelName,
        [&calls](const std::filesystem::path&) -> std::optional<Date> {
            ++calls;
            return std::nullopt;
        },
        [] { return kNow; });
    VibeUsageReport report = aggregator.scan();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(report.timelines[0].remainder, (VibeTokenTotals{2, 0, 2, 0}));
}

// The default file date is the modification time. It was set 3 hours back, and 60 seconds of
// tolerance absorbs the time between setting and reading it.
TEST(VibeJournalAggregator, DefaultFileDateIsTheModificationTime) {
    VibeStoreFixture store;
    std::filesystem::path file = store.write("x.jsonl", "");
    std::filesystem::last_write_time(file,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(3));
    std::optional<Date> date = VibeJournalAggregator::fileModificationDate(file);
    ASSERT_TRUE(date);
    EXPECT_NEAR(Date::now().secondsSince(*date), 3 * 3600, 60);

    LogCapture capture;
    // A missing file gives no date and is logged by file name rather than by full path.
    EXPECT_FALSE(VibeJournalAggregator::fileModificationDate(store.root() / "missing.jsonl"));
    EXPECT_NE(capture.allText().find("Vibe file date unreadable: missing.jsonl"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Windows and the untimed remainder.

TEST(VibeJournalAggregator, TimedRowsFallIntoTheirWindows) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    // The rows sit 23, 72, 192 and exactly 24 hours before kNow. The 24-hour window gets 1 + 1000
    // = 1001, the 7-day window adds the 72-hour row for 1011, the 192-hour row lies past 7 days,
    // and the all-time total is 1111.
    store.writeJournal("s1", "0000000000000001.jsonl",
                       {coreInput("h23", kNowMs - 23 * kHourMs), actionResult("h23", usageJson(1, 0)),
                        coreInput("d3", kNowMs - 72 * kHourMs), actionResult("d3", usageJson(10, 0)),
                        coreInput("d8", kNowMs - 192 * kHourMs), actionResult("d8", usageJson(100, 0)),
                        coreInput("edge", kNowMs - 24 * kHourMs), actionResult("edge", usageJson(1000, 0))});
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(report.last24Hours.attributed.inputTokens, 1001) << "a row exactly at the cutoff counts";
    EXPECT_EQ(report.last7Days.attributed.inputTokens, 1011);
    EXPECT_TRUE(report.last24Hours.unattributed.isZero());
    EXPECT_EQ(report.totals.inputTokens, 1111);
    ASSERT_EQ(report.last24Hours.sessionTotals.size(), 1u);
    EXPECT_EQ(report.last24Hours.sessionTotals[0].totals.inputTokens, 1001);
}

struct RemainderCase {
    const char* name;
    // An empty string means no meta.json is written at all.
    std::string meta;  // empty: no meta.json
    VibeTokenTotals attributed24h, unattributed24h, attributed7d, unattributed7d;
};

class UntimedRemainder : public ::testing::TestWithParam<RemainderCase> {};

// The single untimed row has no file date, so only meta.json's end time decides its window. With
// no usable end time it counts as unattributed in both windows; with one, it counts as attributed
// in each window that contains the end.
TEST_P(UntimedRemainder, FollowsTheSessionEndTime) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    if (!GetParam().meta.empty()) store.writeMeta("s1", GetParam().meta);
    store.writeJournal("s1", "0000000000000001.jsonl", {actionResult("", usageJson(5, 2))});
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(report.last24Hours.attributed, GetParam().attributed24h);
    EXPECT_EQ(report.last24Hours.unattributed, GetParam().unattributed24h);
    EXPECT_EQ(report.last7Days.attributed, GetParam().attributed7d);
    EXPECT_EQ(report.last7Days.unattributed, GetParam().unattributed7d);
    // A session appears in the 7-day session totals only when it added something to that window.
    EXPECT_EQ(report.last7Days.sessionTotals.size(),
              GetParam().attributed7d.isZero() && GetParam().unattributed7d.isZero() ? 0u : 1u);
}

const VibeTokenTotals kRemainder{5, 0, 2, 0};
const VibeTokenTotals kNone{};

// kNow is noon, so an end at 11:00 on the same day is one hour back and falls inside both windows.
// Three days back fits only the 7-day window, and ten days back fits neither. A space instead of
// 'T' in the end time makes it unparsable, which counts the same as having no end.
INSTANTIATE_TEST_SUITE_P(
    Vibe, UntimedRemainder,
    ::testing::Values(
        RemainderCase{"NoMeta", "", kNone, kRemainder, kNone, kRemainder},
        RemainderCase{"StartWithoutEnd", R"({"start_time":"2025-03-10T08:00:00Z"})", kNone, kRemainder, kNone,
                      kRemainder},
        RemainderCase{"EndedAnHourAgo",
                      R"({"start_time":"2025-03-10T08:00:00Z","end_time":"2025-03-10T11:00:00Z"})",
                      kRemainder, kNone, kRemainder, kNone},
        RemainderCase{"EndedThreeDaysAgo",
                      R"({"start_time":"2025-03-07T08:00:00Z","end_time":"2025-03-07T12:00:00Z"})", kNone,
                      kNone, kRemainder, kNone},
        RemainderCase{"EndedTenDaysAgo",
                      R"({"start_time":"2025-02-28T08:00:00Z","end_time":"2025-02-28T12:00:00Z"})", kNone,
                      kNone, kNone, kNone},
        RemainderCase{"UnparsableEndIsNoEnd",
                      R"({"start_time":"2025-02-28T08:00:00Z","end_time":"2025-02-28 12:00:00Z"})", kNone,
                      kRemainder, kNone, kRemainder}),
    [](const auto& info) { return std::string(info.param.name); });

// s1 has only a start time, so neither date is set. s2's end of 09:30:00.25 at +01:00 is
// 08:30:00.25 UTC, which is 1800.25 seconds after its 08:00 UTC start.
TEST(VibeJournalAggregator, MetaDatesNeedBothTimes) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.writeMeta("s1", R"({"start_time":"2025-03-10T08:00:00Z"})");
    store.writeCurrent("s2");
    store.writeMeta("s2",
                    R"({"start_time":"2025-03-10T08:00:00Z","end_time":"2025-03-10T09:30:00.25+01:00"})");
    VibeUsageReport report = scanStore(store);
    EXPECT_FALSE(findSession(report, "s1")->startedAt);
    EXPECT_FALSE(findSession(report, "s1")->endedAt);
    EXPECT_EQ(findSession(report, "s2")->startedAt, Date::fromUnix(1741593600));
    EXPECT_EQ(findSession(report, "s2")->endedAt, Date::fromUnix(1741593600 + 1800 + 0.25));
}

// Accepted forms have a 'T' separator, an optional fraction with at least one digit, and either an
// uppercase Z or a ±hh:mm offset of at most 18 hours. Example: +02:00 subtracts 7200 seconds and
// -05:30 adds 5.5 hours. Impossible calendar days, hour 24, minute or second 60, a missing zone,
// an offset without its colon, a lowercase z, surrounding spaces and the empty string all give
// nullopt.
TEST(VibeJournalAggregator, IsoDates) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    const double base = 1740830400;  // 2025-03-01T12:00:00Z
    for (const Case& c : std::vector<Case>{{"2025-03-01T12:00:00Z", base},
                                           {"2025-03-01T12:00:00.5+02:00", base - 7200 + 0.5},
                                           {"2025-03-01T12:00:00.000001-05:30", base + 5.5 * 3600 + 0.000001},
                                           {"2025-03-01T12:00:00+00:00", base},
                                           {"2024-02-29T00:00:00Z", 1709164800},
                                           {"2025-03-01T12:00:00+18:00", base - 18 * 3600},
                                           {"2025-02-30T00:00:00Z", std::nullopt},
                                           {"2025-03-01 12:00:00Z", std::nullopt},
                                           {"2025-03-01T12:00:00+0200", std::nullopt},
                                           {"2025-03-01T12:00:00", std::nullopt},
                                           {"2025-03-01T24:00:00Z", std::nullopt},
                                           {"2025-03-01T12:60:00Z", std::nullopt},
                                           {"2025-03-01T12:00:60Z", std::nullopt},
                                           {"2025-13-01T12:00:00Z", std::nullopt},
                                           {"2025-03-01T12:00:00.Z", std::nullopt},
                                           {"2025-03-01T12:00:00+02:60", std::nullopt},
                                           {"2025-03-01T12:00:00+19:00", std::nullopt},
                                           {"2025-03-01T12:00:00z", std::nullopt},
                                           {" 2025-03-01T12:00:00Z", std::nullopt},
                                           {"2025-03-01T12:00:00Z ", std::nullopt},
                                           {"", std::nullopt}}) {
        std::optional<Date> date = VibeJournalAggregator::isoDate(c.text);
        ASSERT_EQ(date.has_value(), c.unix.has_value()) << c.text;
        if (date) {
            // 1e-5 seconds of tolerance still separates the microsecond fraction from the whole
            // second.
            EXPECT_NEAR(date->unixSeconds(), *c.unix, 1e-5) << c.text;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Usage records and malformed lines.

struct RecordCase {
    const char* name;
    std::vector<std::string> lines;
    // Expected session totals as {input, cached, output, fourth field}.
    VibeTokenTotals totals;
    int64_t usageRows;
    int64_t malformed;
};

class JournalRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(JournalRecords, AreTalliedAndCounted) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.writeJournal("s1", "0000000000000001.jsonl", GetParam().lines);
    VibeUsageReport report = scanStore(store);
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.sessions[0].totals, GetParam().totals);
    EXPECT_EQ(report.sessions[0].usageRows, GetParam().usageRows);
    EXPECT_EQ(report.malformedRecords, GetParam().malformed);
}

// A record counts only when its usage object has at least one valid count; a negative, fractional,
// boolean or beyond-int64 count, or an empty object, makes it malformed instead. Unrelated keys
// are ignored, and a huge integer outside usage does no harm. A missing or non-object usage is
// neither counted nor malformed, and a line without a string type is skipped without even checking
// its usage. The nested result.usage is read by the same rules only when the outer usage is not an
// object. Counts saturate: INT64_MAX + INT64_MAX + 1 stays INT64_MAX.
INSTANTIATE_TEST_SUITE_P(
    Vibe, JournalRecords,
    ::testing::Values(
        RecordCase{"InputOnly", {actionResult("", R"({"input_tokens":5})")}, {5, 0, 0, 0}, 1, 0},
        RecordCase{"CachedNotClipped",
                   {actionResult("", R"({"input_tokens":5,"cached_input_tokens":9})")},
                   {5, 9, 0, 0},
                   1,
                   0},
        RecordCase{"OtherKeysIgnored",
                   {actionResult("", R"({"output_tokens":3,"total_tokens":-8})")},
                   {0, 0, 3, 0},
                   1,
                   0},
        RecordCase{"NegativeIsMalformed", {actionResult("", R"({"input_tokens":-1})")}, {}, 0, 1},
        RecordCase{"EmptyUsageIsMalformed", {actionResult("", "{}")}, {}, 0, 1},
        RecordCase{
            "FractionIsMalformed", {actionResult("", R"({"input_tokens":5,"output_tokens":1.0})")}, {}, 0, 1},
        RecordCase{"BooleanIsMalformed", {actionResult("", R"({"input_tokens":true})")}, {}, 0, 1},
        RecordCase{"BeyondInt64IsMalformed",
                   {actionResult("", R"({"input_tokens":18446744073709551615})")},
                   {},
                   0,
                   1},
        RecordCase{
            "HugeIntegerElsewhereStillCounts",
            {R"({"type":"action_result","extra":123456789012345678901234567890,"payload":{"result":{"usage":{"input_tokens":4}}}})"},
            {4, 0, 0, 0},
            1,
            0},
        RecordCase{"HugeIntegerInUsageIsMalformed",
                   {actionResult("", R"({"input_tokens":123456789012345678901234567890})")},
                   {},
                   0,
                   1},
        RecordCase{"NoUsageObjectIsNotCounted",
                   {R"({"type":"action_result","payload":{"result":{"text":"hi"}}})",
                    R"({"type":"action_result","payload":{"result":{"usage":[1]}}})",
                    R"({"type":"action_result","payload":"x"})"},
                   {},
                   0,
                   0},
        RecordCase{
            "NotJsonIsMalformed", {"{\"type\":", "plain text", "[1,2]", "\"text\"", "{} {}"}, {}, 0, 5},
        RecordCase{"NoTextTypeIsSkippedSilently",
                   {R"({"payload":{"result":{"usage":{"input_tokens":1}}}})",
                    R"({"type":7,"payload":{"result":{"usage":{"input_tokens":1}}}})",
                    R"({"type":"assistant_message","payload":{"result":{"usage":{"input_tokens":-1}}}})"},
                   {},
                   0,
                   0},
        RecordCase{
            "BlankLinesAreSkipped", {"", "   ", "\t", actionResult("", usageJson(1, 1))}, {1, 0, 1, 0}, 1, 0},
        RecordCase{
            "RepeatedKeyLastWins",
            {R"({"type":"action_result","payload":{"result":{"usage":{"input_tokens":-1,"input_tokens":6}}}})"},
            {6, 0, 0, 0},
            1,
            0},
        // Vibe 3.x: the completion's own result holds the usage, one level deeper.
        RecordCase{
            "NestedCompletionUsage",
            {R"({"type":"action_result","payload":{"result":{"type":"completion_succeeded","result":{"usage":{"input_tokens":7,"output_tokens":2}}}}})"},
            {7, 0, 2, 0},
            1,
            0},
        RecordCase{
            "OuterUsageWinsOverNested",
            {R"({"type":"action_result","payload":{"result":{"usage":{"input_tokens":3},"result":{"usage":{"input_tokens":90}}}}})"},
            {3, 0, 0, 0},
            1,
            0},
        RecordCase{
            "NestedUsageByTheSameRules",
            {R"({"type":"action_result","payload":{"result":{"usage":"n/a","result":{"usage":{"input_tokens":-4}}}}})",
             R"({"type":"action_result","payload":{"result":{"result":{"usage":{}}}}})",
             R"({"type":"action_result","payload":{"result":{"result":{"text":"hi"}}}})"},
            {},
            0,
            2},
        RecordCase{"Saturates",
                   {actionResult("", usageJson(INT64_MAX, 1)), actionResult("", usageJson(INT64_MAX, 1)),
                    actionResult("", usageJson(1, 1))},
                   {INT64_MAX, 0, 3, 0},
                   3,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each CRLF-ended line reads as if it ended in a bare line feed, the empty CRLF pair is a blank
// line, and the last line needs no ending. Only the 7/3 row is timed, by its core_input an hour
// back; the other two rows have no file date and stay untimed.
TEST(VibeJournalAggregator, CrlfJournalsReadLikeAnyOther) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    std::string content = coreInput("a", kNowMs - kHourMs) + "\r\n" + actionResult("a", usageJson(7, 3)) +
                          "\r\n" + actionResult("", usageJson(1, 1)) + "\r\n\r\n" +
                          actionResult("", usageJson(2, 2));
    store.write("s1/journal/0000000000000001.jsonl", content);
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(report.sessions[0].totals, (VibeTokenTotals{10, 0, 6, 0}));
    EXPECT_EQ(report.sessions[0].usageRows, 3);
    EXPECT_EQ(report.malformedRecords, 0);
    EXPECT_EQ(report.last24Hours.attributed, (VibeTokenTotals{7, 0, 3, 0}));
}

// Invalid UTF-8 is replaced rather than rejecting the line, so the first record still yields 3
// input tokens. The second line turns into nothing but replacement characters and counts as one
// malformed record.
TEST(VibeJournalAggregator, InvalidUtf8IsReplacedNotFatal) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.write("s1/journal/0000000000000001.jsonl",
                R"({"type":"action_result","payload":{"note":")" + std::string("\xff\xc3(\xed\xa0\x80") +
                    R"(","result":{"usage":{"input_tokens":3}}}})" + "\n" + "\xfe\xfe\n");
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(report.sessions[0].totals.inputTokens, 3);
    EXPECT_EQ(report.malformedRecords, 1) << "a line of only replacement characters is not JSON";
}

// Only names ending in .jsonl directly inside the journal folder are read, so notes.txt,
// a.jsonl.bak and the other.jsonl beside the journal add nothing. A folder named folder.jsonl is
// still tried, fails to read, and counts as one malformed record.
TEST(VibeJournalAggregator, OnlyJsonlFilesOfTheJournalAreRead) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.write("s1/journal/notes.txt", actionResult("", usageJson(100, 0)) + "\n");
    store.write("s1/journal/a.jsonl.bak", actionResult("", usageJson(100, 0)) + "\n");
    store.write("s1/journal/x.jsonl", actionResult("", usageJson(1, 0)) + "\n");
    store.write("s1/other.jsonl", actionResult("", usageJson(100, 0)) + "\n");
    std::filesystem::create_directories(store.session("s1") / "journal" / "folder.jsonl");
    LogCapture capture;
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(report.sessions[0].totals.inputTokens, 1);
    EXPECT_EQ(report.malformedRecords, 1) << "an unreadable journal file counts as malformed";
    EXPECT_NE(capture.allText().find("Vibe journal file unreadable: folder.jsonl: "), std::string::npos);
}

TEST(VibeJournalAggregator, DevicesAndPipesAmongJournalFilesAreNotRead) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    store.writeJournal("s1", "0000000000000001.jsonl", {actionResult("", usageJson(1, 0))});
    const auto journal = store.session("s1") / "journal";
    std::filesystem::create_symlink("/dev/zero", journal / "0000000000000002.jsonl");
    ASSERT_EQ(::mkfifo((journal / "0000000000000003.jsonl").c_str(), 0600), 0);

    // Reading either would never end: the pipe has no writer, the device no end. Fail, not hang.
    ::alarm(60);
    LogCapture capture;
    VibeUsageReport report = scanStore(store);
    ::alarm(0);

    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.sessions[0].totals, (VibeTokenTotals{.inputTokens = 1}));
    EXPECT_EQ(report.sessions[0].usageRows, 1);
    // A link to /dev/zero and a named pipe with no writer are both refused without being read to
    // the end, so only the first file's row is tallied.
    EXPECT_EQ(report.malformedRecords, 2) << "each unreadable journal file counts as malformed";
    for (const char* name : {"0000000000000002.jsonl", "0000000000000003.jsonl"}) {
        EXPECT_NE(capture.allText().find("Vibe journal file unreadable: " + std::string(name) + ": "),
                  std::string::npos)
            << capture.allText();
    }
}

TEST(VibeJournalAggregator, JournalThatIsAFileIsAListingFailure) {
    VibeStoreFixture store;
    store.writeCurrent("s1");
    // With journal written as a plain file instead of a folder, listing fails and is logged, yet
    // the session itself is still reported.
    store.write("s1/journal", "not a folder");
    LogCapture capture;
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(report.sessions.size(), 1u);
    EXPECT_NE(capture.allText().find("Vibe journal listing failed for s1: "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Model names.

TEST(VibeJournalAggregator, ModelNamesFromMeta) {
    // The top-level model_name is kept exactly as written, spaces and newline included, unless it
    // is blank or not a string. After that come config.model_name and then config.active_model,
    // each skipped if blank or not a string. A lone no-break space counts as blank, and a missing
    // or unparsable meta.json gives nullopt.
    struct Case {
        const char* meta;
        std::optional<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"model_name":"  mistral-medium-3.5 \n"})", std::string("  mistral-medium-3.5 \n")},
             {R"({"model_name":"   ","config":{"model_name":"devstral"}})", std::string("devstral")},
             {R"({"model_name":5,"config":{"model_name":"devstral"}})", std::string("devstral")},
             {R"({"config":"devstral"})", std::nullopt},
             {R"({"config":{"active_model":"mistral-medium-3.5"}})", std::string("mistral-medium-3.5")},
             {R"({"config":{"model_name":" ","active_model":"devstral"}})", std::string("devstral")},
             {R"({"model_name":"a","config":{"model_name":"b","active_model":"c"}})", std::string("a")},
             {R"({"config":{"model_name":"b","active_model":"c"}})", std::string("b")},
             {R"({"config":{"active_model":{"name":"devstral"}}})", std::nullopt},
             {R"({"model_name":"\u00a0"})", std::nullopt},
             {"not json", std::nullopt}}) {
        VibeStoreFixture store;
        store.writeMeta("s1", c.meta);
        EXPECT_EQ(VibeJournalAggregator::readModelName("s1", store.session("s1")), c.expected) << c.meta;
    }
    VibeStoreFixture store;
    EXPECT_EQ(VibeJournalAggregator::readModelName("s1", store.session("s1")), std::nullopt);
}

TEST(VibeJournalAggregator, SubSessionsTakeTheirRootsPricedModel) {
    VibeStoreFixture store;
    // Writes a snapshot with the given id and an optional rootSessionId, plus a meta.json only
    // when a model is given.
    auto session = [&](const char* id, const char* root, const char* model) {
        std::string json = std::string(R"({"id":")") + id + "\"";
        if (root) json += std::string(R"(,"rootSessionId":")") + root + "\"";
        store.writeSnapshot(id, json + "}");
        if (model) store.writeMeta(id, std::string(R"({"model_name":")") + model + "\"}");
    };
    // The root's name is kept with its spaces and mixed case in every session that inherits it.
    session("root", nullptr, " Mistral-Medium-3.5 ");
    session("sub-none", "root", nullptr);
    session("sub-unpriced", "root", "devstral-small");
    session("sub-own", "root", "zai-glm-5.3");
    session("orphan", "gone", "devstral-small");
    session("self", "self", nullptr);
    // A sub-session with no model, or one whose own model is replaced, takes its root's model
    // name; sub-own keeps its own. orphan points at a root that does not exist and keeps its own
    // name. self names itself as root and has no model, so it gets none.
    VibeUsageReport report = scanStore(store);
    EXPECT_EQ(findSession(report, "root")->modelName, " Mistral-Medium-3.5 ");
    EXPECT_EQ(findSession(report, "sub-none")->modelName, " Mistral-Medium-3.5 ");
    EXPECT_EQ(findSession(report, "sub-unpriced")->modelName, " Mistral-Medium-3.5 ");
    EXPECT_EQ(findSession(report, "sub-own")->modelName, "zai-glm-5.3");
    EXPECT_EQ(findSession(report, "orphan")->modelName, "devstral-small");
    EXPECT_EQ(findSession(report, "self")->modelName, std::nullopt);
    // root, orphan (root absent) and self (its own root) are roots.
    EXPECT_EQ(report.rootSessionCount(), 3);
}

// ---------------------------------------------------------------------------------------------
// Names in the store never lead outside it.

TEST(VibeJournalAggregator, StoreWithEscapingNamesIsReadInsideItsFolders) {
    VibeStoreFixture store;
    // Decoy usage of 999 tokens is written where an escaping path would land, so any leak would
    // show up in the totals.
    const std::string outsideUsage = R"({"inputTokens":999,"outputTokens":999})";
    // Decoys beside the store root and beside the session.
    store.temp().write("generations/g/manifest.json", "{}");
    store.temp().write("generations/g/projection-state.json",
                       R"({"snapshot":{"session":{"tokenUsage":)" + outsideUsage + "}}}");
    store.write("x", R"({"type":"projection_advanced","payload":{"snapshot":{"session":{"tokenUsage":)" +
                         outsideUsage + "}}}}\n");

    // A generation of ".." or one containing a slash is not followed; a still reads its journal
    // and b ends with zero totals.
    store.write("a/CURRENT",
                std::string(R"({"store_format":"mistral.vibe.unified-session-store/v1","generation":".."})"));
    store.write(
        "b/CURRENT",
        std::string(R"({"store_format":"mistral.vibe.unified-session-store/v1","generation":"a/b"})"));
    store.writeCurrent("c", "g");
    // c's projection state inside its own generation is used for its 1/1 totals, while the
    // recovery segment path that climbs out through ".." is not read.
    store.write(
        "c/generations/g/manifest.json",
        R"({"projection_state":{"path":"projection-state.json"},"recovery_journal_segment":{"path":"journal/../../x"}})");
    store.write("c/generations/g/projection-state.json",
                R"({"snapshot":{"session":{"tokenUsage":{"inputTokens":1,"outputTokens":1}}}})");
    store.writeJournal("a", "0000000000000001.jsonl", {actionResult("", usageJson(2, 2))});
    // A link to a folder outside the store is not a session folder.
    std::filesystem::create_directories(store.temp().path() / "elsewhere");
    store.temp().write("elsewhere/CURRENT",
                       std::string(R"({"store_format":"mistral.vibe.unified-session-store/v1"})"));
    store.temp().write("elsewhere/journal/0000000000000001.jsonl",
                       actionResult("", usageJson(999, 999)) + "\n");
    // The linked folder outside the store holds a valid CURRENT and journal, but it is not counted
    // as a session, which leaves three sessions.
    std::filesystem::create_directory_symlink(store.temp().path() / "elsewhere", store.root() / "linked");

    VibeUsageReport report = scanStore(store);
    ASSERT_EQ(report.sessions.size(), 3u);
    EXPECT_EQ(findSession(report, "a")->totals, (VibeTokenTotals{2, 0, 2, 0}));
    EXPECT_EQ(findSession(report, "b")->totals, VibeTokenTotals{});
    EXPECT_EQ(findSession(report, "c")->totals, (VibeTokenTotals{1, 0, 1, 0}));
    // The store total is a's 2/2 plus c's 1/1; nothing from the 999 decoys is added.
    EXPECT_EQ(report.totals, (VibeTokenTotals{3, 0, 3, 0}));
}

TEST(VibeJournalAggregator, StopRequestEndsTheScanEarly) {
    VibeStoreFixture store;
    for (const char* id : {"a", "b", "c"})
        store.writeCurrent(id);
    std::stop_source source;
    // The stop is requested before the scan starts, so the scan returns before any session is
    // added even though three valid folders exist.
    source.request_stop();
    VibeJournalAggregator aggregator(store.root(), VibeJournalAggregator::readModelName,
                                     VibeJournalAggregator::fileModificationDate, [] { return kNow; });
    EXPECT_TRUE(aggregator.scan(source.get_token()).sessions.empty());
}

}  // namespace
}  // namespace meterlark

namespace meterlark {
namespace {

// Only a line feed ends a line. A lone carriage return leaves two records on one line, which makes
// one malformed line. Surrounding spaces, tabs and the UTF-8 no-break space are trimmed, and blank
// lines count as nothing. A torn final record and a line holding only a NUL byte each count as one
// malformed line.
TEST(VibeJournalLines, SplitAtEveryLineFeed) {
    using vibe_detail::tallyJournal;
    const std::string row = actionResult("", usageJson(1, 1));
    struct Case {
        const char* name;
        std::string bytes;
        int64_t rows;
        int64_t malformed;
    };
    for (const Case& c : std::vector<Case>{{"Empty", "", 0, 0},
                                           {"LastLineWithoutLineFeed", row + "\n" + row, 2, 0},
                                           {"Crlf", row + "\r\n" + row + "\r\n", 2, 0},
                                           {"LoneCarriageReturnsDoNotSplit", row + "\r" + row + "\n", 0, 1},
                                           {"WhiteSpaceAround", "  \t" + row + " \u00a0\n\n\n", 1, 0},
                                           {"TornLastLine", row + "\n{\"type\":\"action_", 1, 1},
                                           {"NulBytes", std::string("\0\n", 2) + row, 1, 1}}) {
        // tallyJournal works on raw bytes, with no files, store or clock involved.
        vibe_detail::JournalTally tally = tallyJournal(c.bytes);
        EXPECT_EQ(tally.usageRows, c.rows) << c.name;
        EXPECT_EQ(tally.malformed, c.malformed) << c.name;
    }
}

}  // namespace
}  // namespace meterlark
