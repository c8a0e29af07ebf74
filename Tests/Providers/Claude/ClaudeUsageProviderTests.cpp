#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <atomic>

#include "ClaudeTestSupport.h"
#include "LoopbackHttpServer.h"
#include "Providers/Claude/ClaudeUsageProvider.h"
#include "System/Logger.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::defaultsWithOrigin;
using testing::fixedToken;
using ::testing::HasSubstr;
using testing::LoopbackHttpServer;
using ::testing::Not;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

const Date kNow = Date::fromUnix(1748908800);  // 2025-06-03T00:00:00Z
constexpr const char* kUsagePath = "/api/oauth/usage";
const fs::path kFixtureProjects = fs::path(METERLARK_CLAUDE_FIXTURES) / "projects";

// A provider against the loopback server, counting the passes over the log folder.
struct Harness {
    LoopbackHttpServer server;
    std::shared_ptr<std::atomic<int>> folderReads = std::make_shared<std::atomic<int>>(0);

    ClaudeUsageProvider provider(std::optional<std::string> token, fs::path root = kFixtureProjects) {
        ClaudeOAuthUsageService service(
            defaultHttpTransport(), fixedToken(std::move(token)), [] { return kNow; },
            defaultsWithOrigin(server.origin()));
        auto reads = folderReads;
        ClaudeLogAggregator aggregator(std::move(root), [reads] {
            ++*reads;
            return kNow;
        });
        return ClaudeUsageProvider("claude", "Claude Code", std::move(service), std::move(aggregator));
    }
};

std::vector<std::string> rowValues(const ProviderSection& section) {
    std::vector<std::string> values;
    for (const auto& row : section.rows)
        values.push_back(row.id + "=" + row.value);
    return values;
}

TEST(ClaudeProvider, Identity) {
    Harness h;
    auto provider = h.provider("sk");
    EXPECT_EQ(provider.id(), "claude");
    EXPECT_EQ(provider.displayName(), "Claude Code");
}

TEST(ClaudeProvider, ServerSectionFromLoopback) {
    Harness h;
    h.server.route(kUsagePath, {200, {}, R"({
        "five_hour":{"utilization":30,"resets_at":"2025-06-03T04:00:00Z"},
        "seven_day":{"utilization":62.5,"resets_at":1749081600},
        "limits":[{"kind":"weekly_scoped","percent":80,"scope":"Fable","resets_at":1749000000}]})"});
    auto state = h.provider("sk").refresh({});
    ASSERT_TRUE(state.isPopulated());
    const ProviderSection& s = *state.section();

    ProviderSection expected;
    expected.meters = {{"five-hour-limit", "5-hour limit", 0.3, false},
                       {"seven-day-limit", "7-day limit", 0.625, false}};
    expected.deadlines = {{"five-hour-reset", "5-hour limit", Date::fromUnix(1748923200), false},
                          {"seven-day-reset", "7-day limit", Date::fromUnix(1749081600), false}};
    SectionHeadline fiveHour{"five-hour",  "5-hour limit", 0.7, Date::fromUnix(1748923200),
                             std::nullopt, false,          {},  18000};
    SectionHeadline sevenDay{"seven-day",
                             "7-day limit",
                             0.375,
                             Date::fromUnix(1749081600),
                             std::nullopt,
                             false,
                             {{"fable-allowance", "Fable", 0.8, false}},
                             604800};
    expected.headlines = {fiveHour, sevenDay};
    expected.lastUpdated = kNow;
    expected.historyContext =
        UsageHistoryContext{UsageHistoryContext::Source::claudeEndpoint, std::nullopt, {}};
    EXPECT_EQ(s, expected);
    EXPECT_EQ(*h.folderReads, 0);
}

TEST(ClaudeProvider, ServerSectionShapes) {
    ClaudeOAuthUsage usage;
    usage.fetchedAt = kNow;
    auto empty = ClaudeUsageProvider::section(usage);
    EXPECT_TRUE(empty.meters.empty() && empty.deadlines.empty() && empty.headlines.empty() &&
                empty.rows.empty());
    EXPECT_EQ(empty.lastUpdated, kNow);
    EXPECT_EQ(empty.glanceLine, std::nullopt);
    EXPECT_EQ(empty.note, std::nullopt);

    // A reset without a utilization: the deadline only.
    usage.fiveHour = ClaudeUsageWindow{std::nullopt, kNow.adding(3600)};
    auto resetOnly = ClaudeUsageProvider::section(usage);
    EXPECT_TRUE(resetOnly.meters.empty());
    EXPECT_TRUE(resetOnly.headlines.empty());
    ASSERT_EQ(resetOnly.deadlines.size(), 1u);
    EXPECT_EQ(resetOnly.deadlines[0].id, "five-hour-reset");

    // Without a 7-day headline the "Fable" meter is shown nowhere.
    usage.fable = ClaudeUsageWindow{0.5, std::nullopt};
    auto fableOnly = ClaudeUsageProvider::section(usage);
    EXPECT_TRUE(fableOnly.headlines.empty());
    EXPECT_TRUE(fableOnly.meters.empty());
}

TEST(ClaudeProvider, FallbackTable) {
    struct Case {
        std::optional<int> status;        // nothing: no token
        std::optional<std::string> hint;  // nothing: unavailable, folder untouched
    };
    const Case cases[] = {
        {std::nullopt, "No Claude sign-in"},
        {401, "Sign-in expired"},
        {403, "Sign-in lacks usage scope"},
        {429, std::nullopt},
        {500, std::nullopt},
        {302, std::nullopt},
        {200, std::nullopt},  // "[]": not an object
    };
    ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    for (const auto& c : cases) {
        Harness h;
        if (c.status) h.server.route(kUsagePath, {*c.status, {}, "[]"});
        auto provider = h.provider(c.status ? std::optional<std::string>("sk") : std::nullopt);
        auto state = provider.refresh({});
        if (!c.hint) {
            EXPECT_EQ(state, ProviderSectionState::unavailable()) << *c.status;
            EXPECT_EQ(*h.folderReads, 0) << *c.status;
            continue;
        }
        ASSERT_TRUE(state.isPopulated()) << *c.hint;
        EXPECT_EQ(*h.folderReads, 1);
        const ProviderSection& s = *state.section();
        // The fixture: two sessions, a repeated content block and a side chain skipped, two
        // malformed lines, one file in capitals ignored.
        EXPECT_EQ(rowValues(s), (std::vector<std::string>{"sessions=2", "input-tokens=550",
                                                          "output-tokens=150", "cache-creation-tokens=200",
                                                          "cache-read-tokens=600", "malformed-lines=2"}));
        EXPECT_EQ(s.glanceLine,
                  (SectionGlanceLine{*c.hint + " \u00B7 2 sessions \u00B7 1.5K tokens \u00B7 7 days", true}));
        EXPECT_EQ(s.note, SectionNote::refreshClaudeSignIn);
        EXPECT_EQ(s.lastUpdated, Date::fromUnix(1748872800));  // 2025-06-02T14:00:00Z
        EXPECT_TRUE(s.meters.empty() && s.deadlines.empty() && s.headlines.empty());
        for (const auto& row : s.rows)
            EXPECT_TRUE(row.isEstimate);

        ASSERT_TRUE(s.historyContext);
        EXPECT_EQ(s.historyContext->source, UsageHistoryContext::Source::claudeLocalLogs);
        EXPECT_EQ(s.historyContext->accountScope, std::nullopt);
        using Kind = UsageHistoryContext::Metric::Kind;
        EXPECT_EQ(
            s.historyContext->metrics,
            (std::vector<UsageHistoryContext::Metric>{
                {"sessions", Decimal::fromInt64(2), "sessions", Kind::rollingWindow, true, 604800},
                {"input-tokens", Decimal::fromInt64(550), "tokens", Kind::rollingWindow, true, 604800},
                {"output-tokens", Decimal::fromInt64(150), "tokens", Kind::rollingWindow, true, 604800},
                {"cache-creation-tokens", Decimal::fromInt64(200), "tokens", Kind::rollingWindow, true,
                 604800},
                {"cache-read-tokens", Decimal::fromInt64(600), "tokens", Kind::rollingWindow, true, 604800},
            }));
    }
}

TEST(ClaudeProvider, NoSignInWithoutOrWithEmptyFolder) {
    Harness h;
    TempDir dir;
    EXPECT_EQ(h.provider(std::nullopt, dir / "projects").refresh({}), ProviderSectionState::notDetected());

    fs::create_directories(dir / "projects");
    auto state = h.provider(std::nullopt, dir / "projects").refresh({});
    ASSERT_TRUE(state.isPopulated());
    const ProviderSection& s = *state.section();
    EXPECT_EQ(rowValues(s), (std::vector<std::string>{"sessions=0", "input-tokens=0", "output-tokens=0",
                                                      "cache-creation-tokens=0", "cache-read-tokens=0"}));
    EXPECT_EQ(s.glanceLine, (SectionGlanceLine{"No Claude sign-in \u00B7 no local usage (7 days)", true}));
    EXPECT_EQ(s.note, SectionNote::refreshClaudeSignIn);
    EXPECT_EQ(s.lastUpdated, kNow.adding(-604800));
}

TEST(ClaudeProvider, LocalSectionIsNeverUpdatedAfterTheScan) {
    Harness h;
    TempDir dir;
    // A line from a skewed clock counts, but the section is dated at most at the scan.
    dir.write(
        "projects/p/s.jsonl",
        R"({"timestamp":"9999-12-31T23:59:59Z","message":{"role":"assistant","usage":{"input_tokens":4}}})");
    auto state = h.provider(std::nullopt, dir / "projects").refresh({});
    ASSERT_TRUE(state.isPopulated());
    EXPECT_EQ(state.section()->lastUpdated, kNow);
    EXPECT_EQ(rowValues(*state.section()).at(1), "input-tokens=4");
}

TEST(ClaudeProvider, LocalSectionTexts) {
    auto session = [](int64_t tokens) { return ClaudeSessionUsage{"s.jsonl", kNow, {tokens, 0, 0, 0}}; };
    struct Case {
        std::vector<ClaudeSessionUsage> sessions;
        ClaudeTokenTotals totals;
        std::string locale;
        std::string glance;
        std::string inputRow;
    };
    const Case cases[] = {
        {{session(1500)},
         {1000, 200, 100, 200},
         "en_US",
         "Sign-in expired \u00B7 1 session \u00B7 1.5K tokens \u00B7 7 days",
         "1,000"},
        {{session(1), session(2), session(3)},
         {1234567, 0, 0, 0},
         "en_US",
         "Sign-in expired \u00B7 3 sessions \u00B7 1.2M tokens \u00B7 7 days",
         "1,234,567"},
        {{session(1)},
         {999, 0, 0, 0},
         "en_US",
         "Sign-in expired \u00B7 1 session \u00B7 999 tokens \u00B7 7 days",
         "999"},
        {{session(1)},
         {1234567, 0, 0, 0},
         "de_DE",
         "Sign-in expired \u00B7 1 session \u00B7 1,2\u00A0Mio. tokens \u00B7 7 days",
         "1.234.567"},
        // Absurd counts saturate rather than wrap to a negative total.
        {{session(1)},
         {INT64_MAX, INT64_MAX, 0, 0},
         "en_US",
         "Sign-in expired \u00B7 1 session \u00B7 9,223,372T tokens \u00B7 7 days",
         "9,223,372,036,854,775,807"},
    };
    for (const auto& c : cases) {
        ClaudeLogSummary summary{kNow.adding(-604800), c.sessions, c.totals, 0};
        auto s = ClaudeUsageProvider::section(summary, "Sign-in expired", c.locale);
        EXPECT_EQ(s.glanceLine->text, c.glance) << c.locale;
        EXPECT_EQ(s.rows.at(1).value, c.inputRow) << c.locale;
        EXPECT_EQ(s.rows.size(), 5u);
    }
    ClaudeLogSummary malformed{kNow.adding(-604800), {}, {}, 1234};
    auto s = ClaudeUsageProvider::section(malformed, "x", "en_US");
    ASSERT_EQ(s.rows.size(), 6u);
    EXPECT_EQ(s.rows[5], (SectionRow{"malformed-lines", "Skipped malformed lines", "1,234", true}));
}

TEST(ClaudeProvider, CancellationIsUnavailable) {
    Harness h;
    h.server.route(kUsagePath, LoopbackHttpServer::Reply::stall());
    auto provider = h.provider("sk");
    std::stop_source stop;
    std::jthread canceller([&] {
        h.server.waitForRequests(1);
        stop.request_stop();
    });
    EXPECT_EQ(provider.refresh(stop.get_token()), ProviderSectionState::unavailable());
    EXPECT_EQ(*h.folderReads, 0);
}

TEST(ClaudeProvider, TokenNeverLogged) {
    const std::string token = "sk-ant-oat01-Zq9TOKENTEXTxY7";
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path().c_str());
    ScopedEnv configEnv("CLAUDE_CONFIG_DIR", nullptr);
    home.write(".claude/.credentials.json",
               R"({"claudeAiOauth":{"accessToken":")" + token + R"(","refreshToken":"rt"},"other":1})");
    for (int status : {200, 401, 403, 429, 500, 302}) {
        Harness h;
        h.server.route(kUsagePath, {status, {}, R"({"five_hour":{"utilization":10}})"});
        ClaudeOAuthUsageService service(
            defaultHttpTransport(), nullptr, [] { return kNow; }, defaultsWithOrigin(h.server.origin()));
        ClaudeUsageProvider provider("claude", "Claude Code", std::move(service),
                                     ClaudeLogAggregator(kFixtureProjects, [] { return kNow; }));
        LogCapture capture;
        provider.refresh({});
        ASSERT_EQ(h.server.requestCount(kUsagePath), 1u);
        EXPECT_EQ(h.server.requests()[0].header("Authorization"), "Bearer " + token);
        EXPECT_FALSE(capture.records().empty());
        EXPECT_THAT(capture.allText(), Not(HasSubstr("TOKENTEXT"))) << status;
    }
}

}  // namespace
}  // namespace meterlark
