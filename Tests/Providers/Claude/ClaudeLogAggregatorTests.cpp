/*
 * Tests how token usage is gathered from JSONL logs under a root folder, over a seven-day window
 * that ends at a fixed clock. Helpers build log lines with fmt. The aggregate helper runs a
 * ClaudeLogAggregator with a chosen thread count and unwraps its summary, while tallyContent is
 * called directly for the rules on single lines. The cases cover strict timestamp reading and
 * which lines count. They also cover how streamed copies are merged by message and request id,
 * saturating sums, session ids and their order, and odd file-system entries. The last group checks
 * pieces of a read and repeat scans that skip unchanged old files through state shared by copies
 * of an aggregator.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <climits>
#include <filesystem>

#include "Providers/Claude/ClaudeLogAggregator.h"
#include "Providers/Claude/ClaudeTimestamps.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const Date kNow = Date::fromUnix(1748908800);    // 2025-06-03T00:00:00Z
// 604800 seconds is seven days, so the window is the week before kNow.
const Date kWindowStart = kNow.adding(-604800);  // 2025-05-27T00:00:00Z

// The extra text is spliced in just before message and must end with its own comma. The doubled
// braces are literal braces in fmt.
std::string assistantLine(std::string_view timestamp, std::string_view usage, std::string_view extra = "") {
    return fmt::format(
        R"({{"type":"assistant","timestamp":"{}",{}"message":{{"role":"assistant","usage":{}}}}})", timestamp,
        extra, usage);
}

// A line of one assistant message: the request id and the message id are left out when absent.
std::string messageLine(std::string_view timestamp, std::optional<std::string_view> messageId,
                        std::optional<std::string_view> requestId, std::string_view usage,
                        std::string_view extra = "") {
    // Each optional field carries its own trailing comma, so an absent id still leaves valid JSON.
    std::string id = messageId ? fmt::format(R"("id":"{}",)", *messageId) : "";
    std::string request = requestId ? fmt::format(R"("requestId":"{}",)", *requestId) : "";
    // The request id goes at the top level of the line and the message id inside message.
    return fmt::format(R"({{"timestamp":"{}",{}{}"message":{{{}"role":"assistant","usage":{}}}}})", timestamp,
                       request, extra, id, usage);
}

std::string usage(int64_t input, int64_t output) {
    return fmt::format(R"({{"input_tokens":{},"output_tokens":{}}})", input, output);
}

std::string keyedLine(std::string_view timestamp, std::string_view messageId, std::string_view requestId,
                      int64_t input) {
    // The usage holds only input_tokens, so the other three counts stay zero.
    return messageLine(timestamp, messageId, requestId, fmt::format(R"({{"input_tokens":{}}})", input));
}

// Every call expects a detected root and falls back to an empty summary, so a failure shows up as
// mismatched totals instead of a crash.
ClaudeLogSummary aggregate(const fs::path& root, unsigned threads = 1) {
    auto result = ClaudeLogAggregator(
                      root, [] { return kNow; }, threads)
                      .aggregate();
    EXPECT_FALSE(result.isNotDetected());
    return result.summary() ? *result.summary() : ClaudeLogSummary{};
}

TEST(ClaudeLogTimestamp, StrictReading) {
    struct Case {
        const char* text;
        std::optional<int64_t> unix;
    };
    // Fractions are dropped. An offset is applied only when its hours are below 24 and its minutes
    // below 60; otherwise the time is read as UTC. Any other departure from the exact pattern is
    // rejected, including a leap second, a lowercase z, an offset without a colon and a trailing
    // space. For example, 07:15 at -02:45 is 10:00 UTC.
    const Case cases[] = {
        {"2025-06-01T10:00:00Z", 1748772000},
        {"2025-06-01T10:00:00.999Z", 1748772000},  // fraction dropped
        {"2025-06-01T12:00:00.999+02:00", 1748772000},
        {"2025-06-01T07:15:00-02:45", 1748772000},
        {"2025-06-01T12:00:00+24:00", 1748779200},  // offset out of range: read as UTC
        {"2025-06-01T12:00:00+02:60", 1748779200},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T23:59:60Z", std::nullopt},
        {"2025-06-01T10:00:00", std::nullopt},
        {"2025-06-01 10:00:00Z", std::nullopt},
        {"2025-06-01T10:00:00.Z", std::nullopt},
        {"2025-06-01T10:00:00z", std::nullopt},
        {"2025-06-01T10:00:00+0200", std::nullopt},
        {"2025-06-01T10:00:00Z ", std::nullopt},
        {"+2025-06-01T10:00:00Z", std::nullopt},
        {"2025-6-01T10:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(claude_time::logTimestampUnixSeconds(c.text), c.unix) << c.text;
    }
}

TEST(ClaudeLogTally, LineRules) {
    const std::string stamp = "2025-06-01T10:00:00Z";
    struct Case {
        const char* name;
        std::string line;
        ClaudeTokenTotals totals;
        bool counted;
        int64_t malformed;
    };
    // A count field adds only when it is a non-negative JSON integer that fits in int64. Any other
    // value adds zero, but the line still counts as activity. A line counts only with a valid
    // string timestamp, a message whose role is exactly assistant and a usage that is an object.
    // isSidechain excludes the line when it is true, 1 or 1.0, and not for other values. Only
    // unparsable documents and non-object documents are malformed; blank lines are not.
    const Case cases[] = {
        {"all four counts",
         assistantLine(
             stamp,
             R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})"),
         {1, 2, 3, 4},
         true,
         0},
        {"empty usage still counts the line", assistantLine(stamp, "{}"), {}, true, 0},
        {"whole number with a fraction", assistantLine(stamp, R"({"input_tokens":12.0})"), {}, true, 0},
        {"exponent", assistantLine(stamp, R"({"input_tokens":1e1})"), {}, true, 0},
        {"negative", assistantLine(stamp, R"({"input_tokens":-5})"), {}, true, 0},
        {"string", assistantLine(stamp, R"({"input_tokens":"12"})"), {}, true, 0},
        {"Boolean", assistantLine(stamp, R"({"input_tokens":true})"), {}, true, 0},
        {"plain integer", assistantLine(stamp, R"({"input_tokens":12})"), {12, 0, 0, 0}, true, 0},
        {"past signed 64 bits", assistantLine(stamp, R"({"input_tokens":9223372036854775808})"), {}, true, 0},
        {"past 64 bits is still valid JSON",
         assistantLine(stamp, R"({"input_tokens":123456789012345678901234567890,"output_tokens":7})"),
         {0, 7, 0, 0},
         true,
         0},
        {"huge exponent is still valid JSON",
         assistantLine(stamp, R"({"input_tokens":1e400,"output_tokens":7})"),
         {0, 7, 0, 0},
         true,
         0},
        {"repeated key: the last counts",
         assistantLine(stamp, R"({"input_tokens":5,"input_tokens":6})"),
         {6, 0, 0, 0},
         true,
         0},
        {"sidechain true",
         assistantLine(stamp, R"({"input_tokens":5})", R"("isSidechain":true,)"),
         {},
         false,
         0},
        {"sidechain 1", assistantLine(stamp, R"({"input_tokens":5})", R"("isSidechain":1,)"), {}, false, 0},
        {"sidechain 1.0",
         assistantLine(stamp, R"({"input_tokens":5})", R"("isSidechain":1.0,)"),
         {},
         false,
         0},
        {"sidechain false",
         assistantLine(stamp, R"({"input_tokens":5})", R"("isSidechain":false,)"),
         {5, 0, 0, 0},
         true,
         0},
        {"sidechain as text",
         assistantLine(stamp, R"({"input_tokens":5})", R"("isSidechain":"true",)"),
         {5, 0, 0, 0},
         true,
         0},
        {"sidechain 2",
         assistantLine(stamp, R"({"input_tokens":5})", R"("isSidechain":2,)"),
         {5, 0, 0, 0},
         true,
         0},
        {"user message",
         R"({"timestamp":"2025-06-01T10:00:00Z","message":{"role":"user","usage":{"input_tokens":5}}})",
         {},
         false,
         0},
        {"role in other case",
         R"({"timestamp":"2025-06-01T10:00:00Z","message":{"role":"Assistant","usage":{}}})",
         {},
         false,
         0},
        {"usage not an object",
         R"({"timestamp":"2025-06-01T10:00:00Z","message":{"role":"assistant","usage":[]}})",
         {},
         false,
         0},
        {"no message", R"({"timestamp":"2025-06-01T10:00:00Z","usage":{"input_tokens":5}})", {}, false, 0},
        {"timestamp not a string",
         R"({"timestamp":1748772000,"message":{"role":"assistant","usage":{}}})",
         {},
         false,
         0},
        {"30 February", assistantLine("2025-02-30T10:00:00Z", R"({"input_tokens":5})"), {}, false, 0},
        {"invalid JSON", R"({"timestamp":"2025-06-01T10:00:00Z",)", {}, false, 1},
        {"array", "[1,2,3]", {}, false, 1},
        {"string document", R"("text")", {}, false, 1},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", {}, false, 1},
        {"trailing content", "{} {}", {}, false, 1},
        {"blank", " \t\r", {}, false, 0},
        {"CRLF ending", assistantLine(stamp, R"({"input_tokens":3})") + "\r", {3, 0, 0, 0}, true, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a line feed, so the tally sees a complete line.
        auto tally = ClaudeLogAggregator::tallyContent(c.line + "\n", kWindowStart);
        EXPECT_EQ(tally.totals, c.totals) << c.name;
        EXPECT_EQ(tally.lastActivity.has_value(), c.counted) << c.name;
        EXPECT_EQ(tally.malformedLines, c.malformed) << c.name;
    }
}

TEST(ClaudeLogTally, WindowEdge) {
    // windowStart is 2025-05-27T00:00:00Z.
    auto atStart = ClaudeLogAggregator::tallyContent(
        assistantLine("2025-05-27T00:00:00Z", R"({"input_tokens":1})"), kWindowStart);
    EXPECT_EQ(atStart.lastActivity, kWindowStart);
    // 23:59:59.999 reads as 23:59:59 because fractions are dropped, which is one second before the
    // inclusive start.
    auto before = ClaudeLogAggregator::tallyContent(
        assistantLine("2025-05-26T23:59:59.999Z", R"({"input_tokens":1})"), kWindowStart);
    EXPECT_EQ(before.lastActivity, std::nullopt);
    // A line after the clock still counts: the tally bounds the window only from below.
    auto future = ClaudeLogAggregator::tallyContent(
        assistantLine("2031-01-01T00:00:00Z", R"({"input_tokens":1})"), kWindowStart);
    EXPECT_EQ(future.totals.inputTokens, 1);
}

// Streamed copies of one message: each key counts the per-field maximum of its counted lines,
// once, in the session of its first counted line; later copies only move that session's last
// activity. Every case is checked with 1, 2 and 4 threads.
TEST(ClaudeLogAggregator, StreamedCopiesCountTheirMaximumOnce) {
    const std::string t10 = "2025-06-01T10:00:00Z", t11 = "2025-06-01T11:00:00Z",
                      t12 = "2025-06-01T12:00:00Z";
    const Date d10 = Date::fromUnix(1748772000), d11 = d10.adding(3600), d12 = d10.adding(7200);
    struct File {
        const char* path;
        std::vector<std::string> lines;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<ClaudeSessionUsage> sessions;
    };
    // Worked cases: the maxima of (10,5) and (3,50) give (10,50). Distinct keys give
    // 100+10+1+1000=1111. In the two-file case, b's copy at t12 raises a.jsonl to (400,159) and
    // moves it to d12, so b keeps only n. In the last case a.jsonl owns the key even though b's
    // copy is earlier in time. Its maximum becomes (3,4), and its activity stays at d11 because
    // d10 is older.
    const Case cases[] = {
        {"growing output: the last copy's count, once",
         {{"a.jsonl",
           {messageLine(t10, "m", "r", usage(400, 9)), messageLine(t10, "m", "r", usage(400, 9)),
            messageLine(t11, "m", "r", usage(400, 159))}}},
         {{"a.jsonl", d11, {400, 159, 0, 0}}}},
        {"identical copies count once and still move the last activity",
         {{"a.jsonl", {messageLine(t10, "m", "r", usage(5, 1)), messageLine(t12, "m", "r", usage(5, 1))}}},
         {{"a.jsonl", d12, {5, 1, 0, 0}}}},
        {"each field's own maximum",
         {{"a.jsonl", {messageLine(t10, "m", "r", usage(10, 5)), messageLine(t10, "m", "r", usage(3, 50))}}},
         {{"a.jsonl", d10, {10, 50, 0, 0}}}},
        {"without a request id: keyed by the message id",
         {{"a.jsonl",
           {messageLine(t10, "m", std::nullopt, usage(7, 9)),
            messageLine(t11, "m", std::nullopt, usage(7, 300))}}},
         {{"a.jsonl", d11, {7, 300, 0, 0}}}},
        {"other request, other message, or a request id present or not: other keys",
         {{"a.jsonl",
           {messageLine(t10, "m", "r", usage(100, 0)), messageLine(t10, "m", "r2", usage(10, 0)),
            messageLine(t10, "m2", "r", usage(1, 0)), messageLine(t10, "m", std::nullopt, usage(1000, 0))}}},
         {{"a.jsonl", d10, {1111, 0, 0, 0}}}},
        {"ids that only split differently are other keys",
         {{"a.jsonl", {messageLine(t10, "ab", "c", usage(1, 0)), messageLine(t10, "a", "bc", usage(2, 0))}}},
         {{"a.jsonl", d10, {3, 0, 0, 0}}}},
        {"lines without a message id count each",
         {{"a.jsonl",
           {messageLine(t10, std::nullopt, "r", usage(1000, 1)),
            messageLine(t10, std::nullopt, "r", usage(1000, 1))}}},
         {{"a.jsonl", d10, {2000, 2, 0, 0}}}},
        {"copies that do not count take no part: side chain, outside the window",
         {{"a.jsonl",
           {messageLine(t10, "m", "r", usage(900, 900), R"("isSidechain":true,)"),
            messageLine("2025-05-20T00:00:00Z", "m", "r", usage(800, 800)),
            messageLine(t11, "m", "r", usage(5, 5))}}},
         {{"a.jsonl", d11, {5, 5, 0, 0}}}},
        {"a key over two files: owned by the first, raised and moved by the later copy",
         {{"p/a.jsonl", {messageLine(t10, "m", "r", usage(400, 9))}},
          {"p/b.jsonl",
           {messageLine(t12, "m", "r", usage(400, 159)), messageLine(t11, "n", "r", usage(1, 1))}}},
         {{"p/a.jsonl", d12, {400, 159, 0, 0}}, {"p/b.jsonl", d11, {1, 1, 0, 0}}}},
        {"a file of copies only makes no session",
         {{"a.jsonl", {messageLine(t11, "m", std::nullopt, usage(3, 3))}},
          {"b.jsonl", {messageLine(t10, "m", std::nullopt, usage(3, 4))}}},
         {{"a.jsonl", d11, {3, 4, 0, 0}}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& file : c.files)
            dir.write(std::string("logs/") + file.path, fmt::format("{}\n", fmt::join(file.lines, "\n")));
        ClaudeTokenTotals totals;
        // The expected grand totals are the sum of the expected sessions.
        for (const auto& session : c.sessions)
            totals.add(session.totals);
        // Each case runs at 1, 2 and 4 threads, so the result must not depend on how the files are
        // split among workers.
        for (unsigned threads : {1u, 2u, 4u}) {
            auto summary = aggregate(dir / "logs", threads);
            EXPECT_EQ(summary.sessions, c.sessions) << c.name << ", threads " << threads;
            EXPECT_EQ(summary.totals, totals) << c.name << ", threads " << threads;
        }
    }
}

TEST(ClaudeLogTally, SumsSaturate) {
    std::string big = assistantLine(
        "2025-06-01T10:00:00Z",
        R"({"input_tokens":9223372036854775807,"cache_read_input_tokens":9223372036854775807})");
    // Two lines of INT64_MAX each: the input total clamps at INT64_MAX instead of wrapping, and so
    // does the sum across fields.
    auto tally = ClaudeLogAggregator::tallyContent(big + "\n" + big + "\n", kWindowStart);
    EXPECT_EQ(tally.totals.inputTokens, INT64_MAX);
    EXPECT_EQ(tally.totals.sum(), INT64_MAX);
    // saturatingAdd clamps at both ends of the int64 range.
    EXPECT_EQ(saturatingAdd(INT64_MAX, 1), INT64_MAX);
    EXPECT_EQ(saturatingAdd(INT64_MIN, -1), INT64_MIN);
}

TEST(ClaudeLogAggregator, RootStates) {
    TempDir dir;
    // A missing root and a root that is a plain file are both reported as not detected.
    EXPECT_TRUE(ClaudeLogAggregator(dir / "missing", [] { return kNow; }).aggregate().isNotDetected());
    dir.write("file", "x");
    EXPECT_TRUE(ClaudeLogAggregator(dir / "file", [] { return kNow; }).aggregate().isNotDetected());
    fs::create_directories(dir / "empty");
    // An empty folder is detected and gives a summary with only the window start, no sessions,
    // zero totals and no malformed lines.
    auto empty = ClaudeLogAggregator(dir / "empty", [] { return kNow; }).aggregate();
    EXPECT_EQ(empty, ClaudeLogResult::summarized({kWindowStart, {}, {}, 0}));
}

TEST(ClaudeLogAggregator, SessionsIdsAndOrder) {
    TempDir dir;
    auto root = dir / "projects";
    dir.write("projects/-home-me-b/late.jsonl",
              assistantLine("2025-06-02T10:00:00Z", R"({"input_tokens":1})"));
    dir.write("projects/-home-me-b/z.jsonl", assistantLine("2025-06-01T10:00:00Z", R"({"output_tokens":2})"));
    dir.write(
        "projects/-home-me-a/deep/er/a.jsonl",
        assistantLine("2025-06-01T10:00:00Z", R"({"cache_read_input_tokens":3})") + "\n" + "not json\n[]\n");
    dir.write("projects/-home-me-a/old.jsonl",
              assistantLine("2025-05-01T10:00:00Z", R"({"input_tokens":50})") + "\n{");
    dir.write("projects/-home-me-a/CAPS.JSONL",
              assistantLine("2025-06-02T10:00:00Z", R"({"input_tokens":70})"));
    dir.write("projects/-home-me-a/notes.json",
              assistantLine("2025-06-02T10:00:00Z", R"({"input_tokens":70})"));
    dir.write("projects/sidechain.jsonl",
              assistantLine("2025-06-02T11:00:00Z", R"({"input_tokens":9})", R"("isSidechain":true,)"));
    fs::create_directories(root / "folder.jsonl");

    // Only names ending in lowercase .jsonl are read, so CAPS.JSONL and notes.json are ignored,
    // and the folder named folder.jsonl is not read. old.jsonl has no line inside the window, so
    // it makes no session, but its unterminated brace still counts as malformed. The sidechain
    // file has no counted line. Sessions come newest first.
    auto summary = aggregate(root);
    ASSERT_EQ(summary.sessions.size(), 3u);
    EXPECT_EQ(summary.sessions[0],
              (ClaudeSessionUsage{"-home-me-b/late.jsonl", Date::fromUnix(1748858400), {1, 0, 0, 0}}));
    // Equal last activity: ordered by id.
    EXPECT_EQ(summary.sessions[1],
              (ClaudeSessionUsage{"-home-me-a/deep/er/a.jsonl", Date::fromUnix(1748772000), {0, 0, 0, 3}}));
    EXPECT_EQ(summary.sessions[2],
              (ClaudeSessionUsage{"-home-me-b/z.jsonl", Date::fromUnix(1748772000), {0, 2, 0, 0}}));
    EXPECT_EQ(summary.totals, (ClaudeTokenTotals{1, 2, 0, 3}));
    EXPECT_EQ(summary.malformedLines, 3);  // two in a.jsonl, one in old.jsonl (which has no session)
    EXPECT_EQ(summary.windowStart, kWindowStart);
}

TEST(ClaudeLogAggregator, RepeatsAcrossFilesCountInTheFirstFile) {
    TempDir dir;
    // A resumed session copies earlier messages into its new file.
    dir.write("p/a.jsonl", keyedLine("2025-06-01T10:00:00Z", "m1", "r1", 100));
    dir.write("p/b.jsonl", keyedLine("2025-06-01T10:00:00Z", "m1", "r1", 100) + "\n" +
                               keyedLine("2025-06-02T10:00:00Z", "m2", "r2", 7));
    dir.write("p/c.jsonl", keyedLine("2025-06-01T10:00:00Z", "m1", "r1", 100));
    // m1/r1 counts once, in a.jsonl, the first file to hold it. b.jsonl keeps only m2 and comes
    // first as the newer session. c.jsonl holds only a copy and makes no session, so the input
    // total is 100+7=107.
    auto summary = aggregate(dir / "p");
    ASSERT_EQ(summary.sessions.size(), 2u);
    EXPECT_EQ(summary.sessions[0].id, "b.jsonl");
    EXPECT_EQ(summary.sessions[0].totals.inputTokens, 7);
    EXPECT_EQ(summary.sessions[0].lastActivity, Date::fromUnix(1748858400));
    EXPECT_EQ(summary.sessions[1].id, "a.jsonl");
    EXPECT_EQ(summary.sessions[1].totals.inputTokens, 100);
    EXPECT_EQ(summary.totals.inputTokens, 107);
}

TEST(ClaudeLogAggregator, ParallelEqualsSequential) {
    TempDir dir;
    // Forty files of thirty lines each, spread over five folders.
    for (int f = 0; f < 40; ++f) {
        std::string content;
        for (int l = 0; l < 30; ++l) {
            // The 23 ids m0 to m22 repeat both within and across files, so which file owns each
            // key and what its maximum is must not depend on threading.
            int shared = (f * 7 + l) % 23;  // ids repeat across files
            // The day alternates between the 1st and 2nd with f+l, and the minute is l, so times
            // differ within a file.
            content += keyedLine(fmt::format("2025-06-0{}T10:{:02}:00Z", 1 + (f + l) % 2, l),
                                 fmt::format("m{}", shared), "r", f * 100 + l) +
                       "\n";
            if (l % 9 == 0) content += "{broken\n";
        }
        dir.write(fmt::format("p/dir{}/s{:02}.jsonl", f % 5, f), content);
    }
    auto sequential = aggregate(dir / "p", 1);
    EXPECT_EQ(sequential.sessions.empty(), false);
    for (unsigned threads : {2u, 4u, 8u})
        EXPECT_EQ(aggregate(dir / "p", threads), sequential) << threads;
}

TEST(ClaudeLogAggregator, RootBehindSymbolicLink) {
    TempDir dir;
    dir.write("real/proj/s.jsonl", assistantLine("2025-06-01T10:00:00Z", R"({"input_tokens":1})"));
    fs::create_directory_symlink(dir / "real", dir / "link");
    // Through the physical folder, the id keeps the project folder as part of its relative path.
    EXPECT_EQ(aggregate(dir / "real").sessions.at(0).id, "proj/s.jsonl");
    // Paths found through the link do not start with the physical folder: only the name is left.
    EXPECT_EQ(aggregate(dir / "link").sessions.at(0).id, "s.jsonl");
}

TEST(ClaudeLogAggregator, LongPathsAndOddEntries) {
    TempDir dir;
    // A physical path far longer than 1,024 bytes.
    fs::path root = dir.path();
    for (int i = 0; i < 12; ++i)
        root /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(root / "proj");
    std::string file = (root / "proj" / "s.jsonl").string();
    ASSERT_GT(file.size(), 2400u);
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::string line = assistantLine("2025-06-01T10:00:00Z", R"({"input_tokens":4})");
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
    // A named pipe called *.jsonl must not block the tally; nor does a link to a folder count.
    ASSERT_EQ(::mkfifo((root / "proj" / "pipe.jsonl").c_str(), 0600), 0);
    // loop.jsonl points back at its own parent folder, so following it as a folder would loop.
    fs::create_directory_symlink(root / "proj", root / "loop.jsonl");
    // Only proj/s.jsonl makes a session: the pipe is skipped without a blocking read, and the
    // folder link is not counted as a log.
    auto summary = aggregate(root);
    ASSERT_EQ(summary.sessions.size(), 1u);
    EXPECT_EQ(summary.sessions[0].id, "proj/s.jsonl");
    EXPECT_EQ(summary.totals.inputTokens, 4);
}

TEST(ClaudeLogAggregator, UnreadableFilesAreSkippedSilently) {
    TempDir dir;
    dir.write("p/good.jsonl", assistantLine("2025-06-01T10:00:00Z", R"({"input_tokens":4})"));
    fs::create_symlink(dir / "nowhere.jsonl", dir / "p/dangling.jsonl");
    auto locked = dir.write("p/locked.jsonl",
                            "not json\n" + assistantLine("2025-06-01T10:00:00Z", R"({"input_tokens":9})"));
    // Whether the locked file can be made unreadable decides all three expectations below.
    bool canLock = ::geteuid() != 0;  // root reads every file
    if (canLock) fs::permissions(locked, fs::perms::none);
    auto summary = aggregate(dir / "p");
    // When the file is readable, as for root, it adds its broken first line and 9 tokens: 4+9=13.
    // When locked, it adds nothing and logs no malformed line. The dangling link is skipped in
    // both cases.
    EXPECT_EQ(summary.sessions.size(), canLock ? 1u : 2u);
    EXPECT_EQ(summary.malformedLines, canLock ? 0 : 1);
    EXPECT_EQ(summary.totals.inputTokens, canLock ? 4 : 13);
}

// Files are read in pieces; a line may cross any number of piece boundaries, or be longer than the
// room kept for it, and the tally must not notice.
TEST(ClaudeLogTally, PieceBoundariesChangeNothing) {
    // 300000 characters make one line far longer than any piece size tried below.
    std::string longText(300000, 'x');
    std::string content = keyedLine("2025-06-01T10:00:00Z", "m", "r", 3) + "\n\n \t\r\n" + "{broken\n" +
                          messageLine("2025-06-01T11:00:00Z", std::nullopt, std::nullopt,
                                      R"({"output_tokens":5})", fmt::format(R"("text":"{}",)", longText)) +
                          "\r\n" + keyedLine("2025-06-01T12:00:00Z", "m", "r", 8) + "\n" +
                          "[]";  // no final line feed
    // The expected tally has activity at 12:00, the final copy of m/r. Input is 8, the maximum of
    // 3 and 8, and output is 5 from the long line, whose CRLF ending is accepted. The two
    // malformed lines are {broken and the [] left unterminated at the end; the whitespace-only
    // line is not malformed.
    const ClaudeLogContentTally expected{Date::fromUnix(1748779200), {8, 5, 0, 0}, 2};
    // Sizes 1 and 7 split every line many times. All four sizes, 0 included, must give the same
    // tally.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{0}})
        EXPECT_EQ(ClaudeLogAggregator::tallyContent(content, kWindowStart, chunk), expected) << chunk;
}

// Formats a Date as whole-second UTC text in the form the timestamp reader accepts.
std::string isoTimestamp(Date date) {
    auto seconds = static_cast<time_t>(date.unixSeconds());
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A repeat scan skips a file it read before when the file is unchanged and its latest line is
// before the window; any change reads it again.
TEST(ClaudeLogAggregator, RepeatScansSkipOnlyUnchangedOldFiles) {
    // The real clock: file times must be settled (a few seconds old) by the scan's clock.
    const Date now = Date::now().adding(60);
    // old is thirty days before the clock, outside the seven-day window, and recent is one hour
    // before it.
    const std::string old = isoTimestamp(now.adding(-30 * 86400)), recent = isoTimestamp(now.adding(-3600));
    // The broken second line gives the first scan its one malformed line.
    const std::string oldContent = assistantLine(old, R"({"input_tokens":50})") + "\n{broken\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> change;
        int64_t inputTokens;  // after the change
        int64_t malformed;    // after the change
        bool oldFileRead;
    };
    auto setModified = [](const fs::path& file, int64_t shift) {
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(shift));
    };
    // Expected results: unchanged gives 1, from recent.jsonl alone, because old's 50 is outside
    // the window. Appending gives 1+7=8. The same-size rewrite gives 1+51=52 and keeps one
    // malformed line. The replacement keeps the old lines and adds [], so input is 1 with 2
    // malformed. Removal gives 1 with none malformed.
    const Case cases[] = {
        {"unchanged", [](const fs::path&) {}, 1, 1, false},
        {"a recent line appended",
         [&](const fs::path& file) {
             std::FILE* out = std::fopen(file.c_str(), "a");
             std::fputs((assistantLine(recent, R"({"input_tokens":7})") + "\n").c_str(), out);
             std::fclose(out);
         },
         8, 1, true},
        {"rewritten at the same size, dated back",
         [&](const fs::path& file) {
             std::string rewritten = assistantLine(recent, R"({"input_tokens":51})") + "\n[broken\n";
             // Equal length means only the content and the modification time can reveal the
             // change.
             ASSERT_EQ(rewritten.size(), oldContent.size());
             std::FILE* out = std::fopen(file.c_str(), "r+");
             std::fwrite(rewritten.data(), 1, rewritten.size(), out);
             std::fclose(out);
             // Moving the time back a day shows that a rewrite is noticed even when the
             // modification time does not advance.
             setModified(file, -86400);
         },
         52, 1, true},
        {"replaced by another file",
         [&](const fs::path& file) {
             std::FILE* out = std::fopen((file.string() + ".new").c_str(), "w");
             std::fputs(oldContent.c_str(), out);
             std::fputs("[]\n", out);
             std::fclose(out);
             // The rename puts a different file at the same path, with the same old first line.
             fs::rename(file.string() + ".new", file);
         },
         1, 2, true},
        {"removed", [](const fs::path& file) { fs::remove(file); }, 1, 0, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto oldFile = dir.write("logs/p/old.jsonl", oldContent);
        dir.write("logs/p/recent.jsonl", assistantLine(recent, R"({"input_tokens":1})") + "\n");
        ClaudeLogAggregator aggregator(
            dir / "logs", [now] { return now; }, 2);
        ClaudeLogScanCounts counts;
        // The first scan reads both files; counts receives the numbers of files read and skipped.
        auto first = aggregator.aggregate({}, &counts);
        EXPECT_EQ(counts.filesRead, 2) << c.name;
        ASSERT_TRUE(first.summary());
        EXPECT_EQ(first.summary()->malformedLines, 1) << c.name;

        c.change(oldFile);
        ClaudeLogAggregator copy = aggregator;  // copies share what was read
        auto second = copy.aggregate({}, &counts);
        ASSERT_TRUE(second.summary()) << c.name;
        EXPECT_EQ(second.summary()->totals.inputTokens, c.inputTokens) << c.name;
        EXPECT_EQ(second.summary()->malformedLines, c.malformed) << c.name;
        EXPECT_EQ(counts.filesRead, c.oldFileRead ? 2 : 1) << c.name;
        // A skip is counted only when the old file still exists and was not read again.
        EXPECT_EQ(counts.filesSkipped, fs::exists(oldFile) && !c.oldFileRead ? 1 : 0) << c.name;
        // What a fresh aggregator, reading everything, finds.
        EXPECT_EQ(second, ClaudeLogAggregator(dir / "logs", [now] { return now; }).aggregate()) << c.name;
    }
}

TEST(ClaudeLogAggregator, FilesChangedJustBeforeTheScanAreReadAgain) {
    TempDir dir;
    // The clock is not moved ahead here, so the file's modification time is within moments of the
    // scan's clock and the file is not yet settled.
    const Date now = Date::now();
    dir.write("logs/old.jsonl", assistantLine(isoTimestamp(now.adding(-30 * 86400)), "{}") + "\n");
    ClaudeLogAggregator aggregator(dir / "logs", [now] { return now; });
    ClaudeLogScanCounts counts;
    aggregator.aggregate({}, &counts);
    // Counts are checked after the second scan: the unsettled file is read again instead of being
    // skipped.
    aggregator.aggregate({}, &counts);
    EXPECT_EQ(counts.filesRead, 1);
    EXPECT_EQ(counts.filesSkipped, 0);
}

}  // namespace
}  // namespace meterlark
