/*
 * Tests for the usage provider: rate card lookup, exact cost estimates, budget settings read from
 * UserDefaults, and monthly reset dates in a given calendar. They also cover the ProviderSection
 * built from a VibeUsageReport, and full refreshes over stores built with VibeStoreFixture.
 * Section tests assemble reports by hand through reportWith and timeline and call
 * VibeUsageProvider::section with a fixed time. Refresh tests go through ProviderFixture, which
 * wires a journal aggregator and the provider to the same fixed clock. They also share a
 * UserDefaults, so a budget set after construction is seen on the next refresh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Providers/Vibe/VibeRateCard.h"
#include "Providers/Vibe/VibeUsageProvider.h"
#include "System/UserDefaults.h"
#include "VibeStoreFixture.h"

namespace meterlark {
namespace {

using testing::actionResult;
using testing::coreInput;
using testing::usageJson;
using testing::VibeStoreFixture;

// A calendar is a locale, then a time zone.
const VibeCalendar kUtc{"en_US", "UTC"};
const VibeCalendar kBerlin{"en_US", "Europe/Berlin"};

// Dereferences the parse result unchecked, so it is only given valid literals.
Decimal dec(const char* text) {
    return *Decimal::parse(text);
}

// Unix seconds of a UTC civil time.
Date utc(int year, int month, int day, int hour = 0, int minute = 0) {
    // The zeroed fields are read by timegm as UTC, whatever the machine's zone.
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return Date::fromUnix(static_cast<double>(timegm(&fields)));
}

// ---------------------------------------------------------------------------------------------
// Rate card and cost.

TEST(VibeRateCard, MatchesTrimmedCaseInsensitiveKeys) {
    struct Case {
        const char* name;
        std::optional<VibeRateCard::PriceTriple> expected;
    };
    // Lookup ignores surrounding whitespace, including no-break and em spaces, and ignores case.
    // It treats a dot or a hyphen between version digits alike and allows a trailing "-latest".
    // Inner spaces and unknown versions do not match.
    for (const Case& c : std::vector<Case>{{"mistral-medium-3.5", VibeRateCard::medium3_5()},
                                           {"mistral-medium-3-5", VibeRateCard::medium3_5()},
                                           {"Mistral-Medium-3.5-Latest", VibeRateCard::medium3_5()},
                                           {"mistral-medium-3-5-latest", VibeRateCard::medium3_5()},
                                           {"  ZAI-GLM-5.3-LATEST \n", VibeRateCard::glm5_3()},
                                           {"zai-glm-5-3", VibeRateCard::glm5_3()},
                                           {"\u00a0zai-glm-5.3\u2003", VibeRateCard::glm5_3()},
                                           {"mistral-medium-3.6", std::nullopt},
                                           {"mistral medium 3.5", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(VibeRateCard::lookup(c.name), c.expected) << c.name;
    }
    // The card has exactly eight entries.
    EXPECT_EQ(VibeRateCard::prices().size(), 8u);
    // Each triple is the input, cached input and output price per million tokens.
    EXPECT_EQ(VibeRateCard::medium3_5(), (VibeRateCard::PriceTriple{dec("1.5"), dec("0.15"), dec("7.5")}));
    EXPECT_EQ(VibeRateCard::glm5_3(), (VibeRateCard::PriceTriple{dec("1.4"), dec("0.26"), dec("4.4")}));
}

// Builds a session usage with only an id, an optional model name and totals.
VibeSessionUsage usage(std::string id, std::optional<std::string> model, VibeTokenTotals totals) {
    VibeSessionUsage session;
    session.id = std::move(id);
    session.modelName = std::move(model);
    session.totals = totals;
    return session;
}

TEST(VibeCostEstimate, PricesSessionsExactly) {
    // At the medium3_5 rates: 0.8M uncached input × 1.5 = 1.2, plus 0.2M cached × 0.15 = 0.03,
    // plus 0.1M output × 7.5 = 0.75, for a total of 1.98. The 50,000 reasoning tokens are part of
    // output and are not priced again.
    const VibeTokenTotals example{1'000'000, 200'000, 100'000, 50'000};
    struct Case {
        const char* name;
        std::vector<VibeSessionUsage> sessions;
        std::optional<VibeCostEstimate> expected;
    };
    // An estimate holds the amount, then the priced and unpriced session counts. With cached 300
    // above input 100, uncached input is 0 and all 300 are priced as cached: 300 × 0.15 / 10^6 =
    // 0.000045. A session with zero totals is in neither count, and when no session is left the
    // result is nullopt.
    std::vector<Case> cases = {
        {"Example", {usage("a", "mistral-medium-3.5", example)}, VibeCostEstimate{dec("1.98"), 1, 0}},
        {"GlmWithSpaces",
         {usage("a", "  ZAI-GLM-5.3-LATEST  ", example)},
         VibeCostEstimate{dec("1.612"), 1, 0}},  // 0.8*1.40 + 0.2*0.26 + 0.1*4.40
        {"CachedAboveInput",
         {usage("a", "mistral-medium-3.5", {100, 300, 0, 0})},
         VibeCostEstimate{dec("0.000045"), 1, 0}},
        {"UnknownModel", {usage("a", "mistral-medium-9", example)}, VibeCostEstimate{Decimal(), 0, 1}},
        {"PricedAndUnnamed",
         {usage("a", "mistral-medium-3.5", example), usage("b", std::nullopt, example)},
         VibeCostEstimate{dec("1.98"), 1, 1}},
        {"ZeroSessionsAreLeftOut",
         {usage("a", std::nullopt, {}), usage("b", "mistral-medium-3.5", example)},
         VibeCostEstimate{dec("1.98"), 1, 0}},
        {"OnlyZeroSessions", {usage("a", "mistral-medium-3.5", {})}, std::nullopt},
        {"NoSessions", {}, std::nullopt},
        {"HugeCountsStayExact",
         {usage("a", "mistral-medium-3.5", {INT64_MAX, 0, INT64_MAX, 0})},
         VibeCostEstimate{dec("83010348331692.982263"), 1, 0}},  // (2^63-1) * 9 / 10^6
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VibeUsageProvider::costEstimate(c.sessions), c.expected) << c.name;
    }
}

TEST(VibeCostEstimate, PricesWindowShares) {
    std::vector<VibeWindowSessionTotals> shares = {
        {"a", "mistral-medium-3.5", {1'000'000, 200'000, 100'000, 0}}, {"b", "other", {5, 0, 5, 0}}};
    // Window shares use the same rules: a is priced at 1.98, and b's unknown model counts as one
    // unpriced session.
    EXPECT_EQ(VibeUsageProvider::costEstimate(shares), (VibeCostEstimate{dec("1.98"), 1, 1}));
    EXPECT_EQ(VibeUsageProvider::costEstimate(std::vector<VibeWindowSessionTotals>{}), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Budget settings.

TEST(VibeUsageProvider, BudgetFromDefaults) {
    struct Case {
        const char* name;
        std::optional<UserDefaults::Value> amount;
        std::optional<UserDefaults::Value> day;
        std::optional<VibeBudget> expected;
    };
    using V = UserDefaults::Value;
    // The amount must be a positive double or integer, and text or a Boolean gives no budget. The
    // reset day may be an integer or a whole double from 1 to 31. A text or fractional day falls
    // back to 1, while 0 or 32 gives no budget.
    std::vector<Case> cases = {
        {"AmountAndDay", V(50.0), V(int64_t{15}), VibeBudget{50, 15}},
        {"IntegerAmount", V(int64_t{20}), std::nullopt, VibeBudget{20, 1}},
        {"NoDayIsFirst", V(12.5), std::nullopt, VibeBudget{12.5, 1}},
        {"DayAsTextIsFirst", V(12.5), V(std::string("15")), VibeBudget{12.5, 1}},
        {"DayAsFractionIsFirst", V(12.5), V(15.5), VibeBudget{12.5, 1}},
        {"DayAsWholeDouble", V(12.5), V(31.0), VibeBudget{12.5, 31}},
        {"DayZero", V(12.5), V(int64_t{0}), std::nullopt},
        {"DayThirtyTwo", V(12.5), V(int64_t{32}), std::nullopt},
        {"AmountAsText", V(std::string("50")), V(int64_t{1}), std::nullopt},
        {"AmountZero", V(0.0), std::nullopt, std::nullopt},
        {"AmountNegative", V(-5.0), std::nullopt, std::nullopt},
        {"AmountBoolean", V(true), std::nullopt, std::nullopt},
        {"NoAmount", std::nullopt, V(int64_t{3}), std::nullopt},
    };
    for (const Case& c : cases) {
        UserDefaults defaults;
        if (c.amount) defaults.set(VibeUsageProvider::kBudgetKey, *c.amount);
        if (c.day) defaults.set(VibeUsageProvider::kResetDayKey, *c.day);
        EXPECT_EQ(VibeUsageProvider::budget(defaults), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Reset dates in the user's calendar.

TEST(VibeUsageProvider, ResetDates) {
    struct Case {
        const char* name;
        Date now;
        int day;
        VibeCalendar calendar;
        std::optional<Date> next;
        std::optional<Date> previous;  // of `next`
    };
    // Berlin is UTC+1 in winter and UTC+2 from 30 March 2025.
    std::vector<Case> cases = {
        {"Day31InFebruary", utc(2025, 2, 10), 31, kUtc, utc(2025, 2, 28), utc(2025, 1, 31)},
        {"Day31InLeapFebruary", utc(2024, 2, 10), 31, kUtc, utc(2024, 2, 29), utc(2024, 1, 31)},
        {"ExactlyAtAReset", utc(2025, 3, 15), 15, kUtc, utc(2025, 4, 15), utc(2025, 3, 15)},
        {"JustBeforeAReset", utc(2025, 3, 14, 23, 59), 15, kUtc, utc(2025, 3, 15), utc(2025, 2, 15)},
        {"AcrossTheYear", utc(2025, 12, 20), 5, kUtc, utc(2026, 1, 5), utc(2025, 12, 5)},
        {"Day31InApril", utc(2025, 4, 3), 31, kUtc, utc(2025, 4, 30), utc(2025, 3, 31)},
        {"FirstOfMonth", utc(2025, 1, 1, 0, 0), 1, kUtc, utc(2025, 2, 1), utc(2025, 1, 1)},
        {"MidnightInTheUsersZone", utc(2025, 3, 14, 23, 30), 15, kBerlin, utc(2025, 4, 14, 22),
         utc(2025, 3, 14, 23)},
    };
    // The next reset is strictly after now, so exactly at a reset the next one is a month later.
    // The day is clamped to the month's length, e.g. 31 gives 28 or 29 February. In Berlin, 23:30
    // UTC on 14 March is 00:30 local on the 15th, just past local midnight. The next reset is 15
    // April local midnight, which is 22:00 UTC on the 14th under UTC+2.
    for (const Case& c : cases) {
        std::optional<Date> next = VibeUsageProvider::nextResetDate(c.now, c.day, c.calendar);
        EXPECT_EQ(next, c.next) << c.name << " next " << (next ? next->unixSeconds() : -1);
        if (next) {
            std::optional<Date> previous = VibeUsageProvider::previousResetDate(*next, c.day, c.calendar);
            EXPECT_EQ(previous, c.previous)
                << c.name << " previous " << (previous ? previous->unixSeconds() : -1);
        }
    }
    // Days outside 1 to 31 give no date in either direction.
    for (int day : {0, 32, -1}) {
        EXPECT_FALSE(VibeUsageProvider::nextResetDate(utc(2025, 1, 1), day, kUtc));
        EXPECT_FALSE(VibeUsageProvider::previousResetDate(utc(2025, 1, 1), day, kUtc));
    }
    // Only the month before is tried: the reset in that month must come before the date.
    EXPECT_EQ(VibeUsageProvider::previousResetDate(utc(2025, 3, 20), 31, kUtc), utc(2025, 2, 28));
}

// ---------------------------------------------------------------------------------------------
// The section.

const Date kNow = utc(2025, 2, 10, 12);

// Totals are summed from the sessions. The 24-hour and 7-day windows are computed from the
// timelines, measured back from kNow.
VibeUsageReport reportWith(std::vector<VibeSessionUsage> sessions,
                           std::vector<VibeSessionTimeline> timelines = {}) {
    VibeUsageReport report;
    report.detected = true;
    report.scannedAt = kNow;
    report.sessions = std::move(sessions);
    for (const VibeSessionUsage& s : report.sessions)
        report.totals += s.totals;
    report.timelines = std::move(timelines);
    report.last24Hours = report.window(kNow.adding(-86'400));
    report.last7Days = report.window(kNow.adding(-604'800));
    return report;
}

// Rows carry timestamped totals. The remainder holds untimed totals, and endedAt, when set, marks
// when the session stopped.
VibeSessionTimeline timeline(std::string id, std::optional<std::string> model,
                             std::vector<VibeSessionTimeline::TimestampedRow> rows,
                             VibeTokenTotals remainder = {}, std::optional<Date> endedAt = std::nullopt) {
    return VibeSessionTimeline{std::move(id), std::move(model), endedAt, std::move(rows), remainder};
}

// Returns null when no row has the id, so tests check the pointer before dereferencing where the
// row may be absent.
const SectionRow* row(const ProviderSection& section, std::string_view id) {
    for (const SectionRow& r : section.rows) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

TEST(VibeUsageProvider, RowsWithoutCostOrBudget) {
    // Tokens count input plus output, not cached. The window is the 15,000 + 500 row plus the 100
    // untimed remainder of a session with no end, which gives 15,600. The all-time total is
    // 1,234,567 + 10,000 = 1,244,567.
    VibeTokenTotals big{1'234'567, 0, 10'000, 0};
    VibeUsageReport report = reportWith(
        {usage("a", std::nullopt, big)},
        {timeline("a", std::nullopt, {{kNow.adding(-3600), {15'000, 0, 500, 0}}}, {100, 0, 0, 0})});
    report.skippedSessions = 2;
    report.malformedRecords = 1500;
    // With no priced session and no budget, neither a cost row nor a headline appears.
    ProviderSection section = VibeUsageProvider::section(report, std::nullopt, kNow, kUtc);
    std::vector<SectionRow> expected = {
        {"sessions", "Sessions", "1", false},
        {"tokens-24h", "Tokens (24 hours)", "15,600", true},
        {"tokens-7d", "Tokens (7 days)", "15,600", true},
        {"tokens-total", "Tokens (all time)", "1,244,567", false},
        {"skipped-sessions", "Skipped sessions", "2", false},
        {"malformed-records", "Skipped malformed records", "1,500", false},
    };
    EXPECT_EQ(section.rows, expected);
    EXPECT_TRUE(section.headlines.empty());
    EXPECT_TRUE(section.meters.empty());
    EXPECT_TRUE(section.deadlines.empty());
    // 15,600 is shown rounded as 16K.
    EXPECT_EQ(section.glanceLine, (SectionGlanceLine{"16K tokens · 24 hours", true}));
    EXPECT_EQ(section.lastUpdated, kNow);
    EXPECT_FALSE(section.historyContext);

    ProviderSection german =
        VibeUsageProvider::section(report, std::nullopt, kNow, VibeCalendar{"de_DE", "UTC"});
    EXPECT_EQ(row(german, "tokens-total")->value, "1.244.567");
}

TEST(VibeUsageProvider, CostRowAndGlanceLine) {
    VibeTokenTotals example{1'000'000, 200'000, 100'000, 0};
    VibeUsageReport report =
        reportWith({usage("a", "mistral-medium-3.5", example), usage("b", "unknown", {5, 0, 5, 0}),
                    usage("c", std::nullopt, {1, 0, 1, 0})},
                   {timeline("a", "mistral-medium-3.5", {{kNow.adding(-60), {200'000, 0, 20'000, 0}}}),
                    timeline("b", "unknown", {{kNow.adding(-60), {1, 0, 1, 0}}})});
    ProviderSection section = VibeUsageProvider::section(report, std::nullopt, kNow, kUtc);
    ASSERT_TRUE(row(section, "estimated-cost"));
    EXPECT_EQ(*row(section, "estimated-cost"),
              (SectionRow{"estimated-cost", "Estimated cost", "$1.98+ · 2 sessions unpriced", true}));
    // 0.2 * 1.50 + 0.02 * 7.50 = 0.45, with an unpriced share.
    EXPECT_EQ(section.glanceLine, (SectionGlanceLine{"≈ $0.45+ · 220K tokens · 24 hours", true}));

    VibeUsageReport one =
        reportWith({usage("a", "mistral-medium-3.5", example), usage("b", "unknown", {5, 0, 5, 0})});
    EXPECT_EQ(row(VibeUsageProvider::section(one, std::nullopt, kNow, kUtc), "estimated-cost")->value,
              "$1.98+ · 1 session unpriced");
    // 10^9 input × 1.5 / 10^6 = 1,500, shown with grouping and two decimals.
    VibeUsageReport thousands = reportWith({usage("a", "mistral-medium-3.5", {1'000'000'000, 0, 0, 0})});
    EXPECT_EQ(row(VibeUsageProvider::section(thousands, std::nullopt, kNow, kUtc), "estimated-cost")->value,
              "$1,500.00");
}

TEST(VibeUsageProvider, NoCostRowWhenNothingIsPriced) {
    VibeUsageReport report = reportWith({usage("a", "unknown", {5, 0, 5, 0})});
    // Even with a budget set, nothing priced means no headline. With no timelines there are no
    // 24-hour tokens, so there is no glance line either.
    ProviderSection section = VibeUsageProvider::section(report, VibeBudget{10, 1}, kNow, kUtc);
    EXPECT_FALSE(row(section, "estimated-cost"));
    EXPECT_TRUE(section.headlines.empty());
    EXPECT_FALSE(section.glanceLine) << "no tokens in the last 24 hours";
}

TEST(VibeUsageProvider, BudgetHeadline) {
    // 1.98 spent in the current period (since 31 January), 10 days before the reset on 28 February.
    VibeTokenTotals example{1'000'000, 200'000, 100'000, 0};
    VibeUsageReport report =
        reportWith({usage("a", "mistral-medium-3.5", example)},
                   {timeline("a", "mistral-medium-3.5", {{kNow.adding(-3 * 86'400), example}})});
    // Day 31 at 10 February gives a reset on 28 February (clamped) and a period starting 31
    // January. The row from three days ago falls inside, so 1.98 of 10 is spent.
    ProviderSection section = VibeUsageProvider::section(report, VibeBudget{10, 31}, kNow, kUtc);
    ASSERT_EQ(section.headlines.size(), 1u);
    const SectionHeadline& headline = section.headlines[0];
    EXPECT_EQ(headline.id, "budget");
    EXPECT_EQ(headline.windowLabel, "Monthly budget");
    EXPECT_DOUBLE_EQ(headline.fractionLeft, 1 - 1.98 / 10);
    EXPECT_EQ(headline.resetsAt, utc(2025, 2, 28));
    // The amount is 10 − 1.98 = 8.02, in dollars.
    EXPECT_EQ(headline.dailyBudget, (SectionDailyBudget{dec("8.02"), "$", true}));
    EXPECT_TRUE(headline.isEstimate);
    EXPECT_TRUE(headline.subMeters.empty());
    // 31 January to 28 February is 28 days.
    EXPECT_EQ(headline.windowDuration, 28 * 86'400.0);
    EXPECT_FALSE(section.glanceLine) << "the headline replaces the glance line";
}

TEST(VibeUsageProvider, BudgetSpendsOnlyTheCurrentPeriod) {
    VibeTokenTotals example{1'000'000, 200'000, 100'000, 0};  // $1.98
    struct Case {
        const char* name;
        std::vector<VibeSessionTimeline::TimestampedRow> rows;
        VibeTokenTotals remainder;
        std::optional<Date> endedAt;
        double fractionLeft;
        const char* remaining;
    };
    const double budget = 2;
    // The period starts at 31 January 00:00 UTC. A row at 23:00 on the 30th is outside it, while a
    // row at midnight on the 31st is inside. The untimed remainder counts unless the session ended
    // before the period began. Two rows at 1.98 each spend 3.96 of 2, so the gauge and the
    // remaining amount stop at 0.
    std::vector<Case> cases = {
        {"UsageBeforeThePeriodIsNotSpent",
         {{utc(2025, 1, 20), example}, {utc(2025, 1, 30, 23), example}},
         {},
         {},
         1,
         "2"},
        {"UsageInThePeriodIsSpent",
         {{utc(2025, 1, 20), example}, {utc(2025, 1, 31), example}},
         {},
         {},
         1 - 1.98 / budget,
         "0.02"},
        {"UntimedOpenSessionIsSpent", {}, example, std::nullopt, 1 - 1.98 / budget, "0.02"},
        {"UntimedSessionEndedBeforeIsNotSpent", {}, example, utc(2025, 1, 2), 1, "2"},
        {"OverspendingEmptiesTheGauge",
         {{utc(2025, 2, 1), example}, {utc(2025, 2, 2), example}},
         {},
         {},
         0,
         "0"},
    };
    for (const Case& c : cases) {
        VibeUsageReport report =
            reportWith({usage("a", "mistral-medium-3.5", example)},
                       {timeline("a", "mistral-medium-3.5", c.rows, c.remainder, c.endedAt)});
        ProviderSection section = VibeUsageProvider::section(report, VibeBudget{budget, 31}, kNow, kUtc);
        ASSERT_EQ(section.headlines.size(), 1u) << c.name;
        EXPECT_NEAR(section.headlines[0].fractionLeft, c.fractionLeft, 1e-12) << c.name;
        EXPECT_EQ(section.headlines[0].dailyBudget->amount, dec(c.remaining)) << c.name;
    }
}

TEST(VibeUsageProvider, NoHeadlineWithAnUnpricedSession) {
    // Nine priced sessions and one whose model is not on the card.
    std::vector<VibeSessionUsage> sessions;
    for (int i = 0; i < 9; ++i)
        sessions.push_back(usage("s" + std::to_string(i), "mistral-medium-3.5", {100, 0, 10, 0}));
    sessions.push_back(usage("odd", "devstral", {100, 0, 10, 0}));
    ProviderSection section =
        VibeUsageProvider::section(reportWith(sessions), VibeBudget{100, 1}, kNow, kUtc);
    // A single unpriced session is enough to drop the headline, although a budget is set.
    EXPECT_TRUE(section.headlines.empty());
    EXPECT_TRUE(row(section, "estimated-cost")->value.ends_with("+ · 1 session unpriced"));
}

// ---------------------------------------------------------------------------------------------
// Refresh over a store.

struct ProviderFixture {
    VibeStoreFixture store;
    // The provider holds this same pointer, so values set after provider() are seen on later
    // refreshes.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    Date now = utc(2025, 2, 10, 12);

    VibeUsageProvider provider() {
        Date fixed = now;
        // Reads the store root with the stock model name reader, a path lookup that always answers
        // with no date, and a clock fixed at `now`.
        VibeJournalAggregator aggregator(
            store.root(), VibeJournalAggregator::readModelName,
            [](const std::filesystem::path&) -> std::optional<Date> { return std::nullopt; },
            [fixed] { return fixed; });
        return VibeUsageProvider(
            "vibe", "Mistral Vibe", aggregator, defaults, [fixed] { return fixed; }, [] { return kUtc; });
    }
};

// A session as Vibe 3.x writes it: the model under "config"."active_model" and each completion's
// usage under payload.result.result.
TEST(VibeUsageProvider, CountsAndPricesAVibe3Store) {
    ProviderFixture fixture;
    // Journal times are in milliseconds since the epoch.
    long long nowMs = static_cast<long long>(fixture.now.unixSeconds()) * 1000;
    fixture.store.writeCurrent("s3");
    fixture.store.writeMeta("s3", R"({"config":{"active_model":"mistral-medium-3.5"}})");
    auto completion = [](const char* actionID, const char* usage) {
        return std::string(R"({"type":"action_result","payload":{"action_id":")") + actionID +
               R"(","result":{"type":"completion_succeeded","result":{"usage":)" + usage + "}}}}";
    };
    // Two completions within the last hour: 600,000 + 60,000 + 400,000 + 40,000 = 1,100,000
    // tokens, with the cached count inside the input.
    fixture.store.writeJournal(
        "s3", "0000000000000001.jsonl",
        {coreInput("a", nowMs - 3'600'000),
         completion("a", R"({"input_tokens":600000,"output_tokens":60000})"),
         coreInput("b", nowMs - 1'800'000),
         completion("b", R"({"input_tokens":400000,"cached_input_tokens":200000,"output_tokens":40000})")});

    // Only CURRENT, meta.json and a journal exist here, with no manifest or projection state, and
    // the refresh still populates.
    ProviderSectionState state = fixture.provider().refresh({});
    ASSERT_TRUE(state.isPopulated());
    const ProviderSection& section = *state.section();
    EXPECT_EQ(row(section, "tokens-total")->value, "1,100,000");
    EXPECT_EQ(row(section, "tokens-24h")->value, "1,100,000");
    // 0.8M input at 1.50, 0.2M cached at 0.15, 0.1M output at 7.50.
    EXPECT_EQ(*row(section, "estimated-cost"),
              (SectionRow{"estimated-cost", "Estimated cost", "$1.98", true}));
    EXPECT_EQ(section.glanceLine, (SectionGlanceLine{"≈ $1.98 · 1.1M tokens · 24 hours", true}));
}

TEST(VibeUsageProvider, MissingStoreIsNotDetected) {
    ProviderFixture fixture;
    // An empty temporary folder with no store yields notDetected rather than an empty section.
    EXPECT_EQ(fixture.provider().refresh({}), ProviderSectionState::notDetected());
}

TEST(VibeUsageProvider, FillsFromAStoreWithMetricsAndReadsTheBudgetEveryTime) {
    ProviderFixture fixture;
    long long nowMs = static_cast<long long>(fixture.now.unixSeconds()) * 1000;
    fixture.store.writeSnapshot(
        "root",
        R"({"id":"root","tokenUsage":{"inputTokens":1000000,"cachedInputTokens":200000,"outputTokens":100000}})");
    fixture.store.writeMeta("root", R"({"model_name":"mistral-medium-3.5"})");
    fixture.store.writeJournal("root", "0000000000000001.jsonl",
                               {coreInput("a", nowMs - 3'600'000), actionResult("a", usageJson(1000, 100)),
                                actionResult("", usageJson(10, 1))});
    fixture.store.writeSnapshot("sub", R"({"id":"sub","rootSessionId":"root"})");
    fixture.store.writeJournal(
        "sub", "0000000000000001.jsonl",
        {coreInput("b", nowMs - 3 * 86'400'000LL), actionResult("b", usageJson(500, 50))});

    VibeUsageProvider provider = fixture.provider();
    ProviderSectionState state = provider.refresh({});
    ASSERT_TRUE(state.isPopulated());
    const ProviderSection& section = *state.section();
    // The sub session is not listed separately, so the count is 1.
    EXPECT_EQ(row(section, "sessions")->value, "1");
    // 1,000 + 100 + 10 + 1: the action result without an action ID is counted in the 24-hour
    // window too.
    EXPECT_EQ(*row(section, "tokens-24h"), (SectionRow{"tokens-24h", "Tokens (24 hours)", "1,111", true}));
    EXPECT_EQ(row(section, "tokens-7d")->value, "1,661");
    // 1,100,000 from the root snapshot plus the sub session's 550. The 7-day value of 1,661 also
    // adds those 550 to the 24-hour 1,111.
    EXPECT_EQ(row(section, "tokens-total")->value, "1,100,550");
    ASSERT_TRUE(section.historyContext);
    EXPECT_EQ(section.historyContext->source, UsageHistoryContext::Source::vibeLocalLogs);
    EXPECT_FALSE(section.historyContext->accountScope);

    using K = UsageHistoryContext::Metric::Kind;
    // sub takes its root's model: 500 input and 50 output at medium prices.
    const Decimal allCost = dec("1.98") + dec("0.001125");
    // The sub session costs 500 × 1.5 / 10^6 + 50 × 7.5 / 10^6 = 0.001125.
    const Decimal dayCost = dec("0.0022725");  // (1010*1.50 + 101*7.50) / 10^6
    std::vector<UsageHistoryContext::Metric> expected = {
        {"sessions", dec("1"), "sessions", K::cumulative, false, std::nullopt},
        {"tokens-total", dec("1100550"), "tokens", K::cumulative, false, std::nullopt},
        {"tokens-24h", dec("1111"), "tokens", K::rollingWindow, true, 86'400.0},
        {"tokens-7d", dec("1661"), "tokens", K::rollingWindow, true, 604'800.0},
        {"estimated-cost", allCost, "USD", K::cumulative, true, std::nullopt},
        {"unpriced-sessions", dec("0"), "sessions", K::inventory, false, std::nullopt},
        {"cost-24h", dayCost, "USD", K::rollingWindow, true, 86'400.0},
        {"unpriced-sessions-24h", dec("0"), "sessions", K::rollingWindow, false, 86'400.0},
    };
    EXPECT_EQ(section.historyContext->metrics, expected);
    EXPECT_TRUE(section.headlines.empty());
    // 0.0022725 rounds to $0.00, and 1,111 tokens are shown as 1.1K.
    EXPECT_EQ(section.glanceLine, (SectionGlanceLine{"≈ $0.00 · 1.1K tokens · 24 hours", true}));

    // The budget is set after the provider exists, and the next refresh reads it.
    fixture.defaults->set(VibeUsageProvider::kBudgetKey, 25.5);
    fixture.defaults->set(VibeUsageProvider::kResetDayKey, int64_t{3});
    ProviderSectionState budgeted = provider.refresh({});
    ASSERT_TRUE(budgeted.isPopulated());
    ASSERT_EQ(budgeted.section()->headlines.size(), 1u);
    // At 10 February with reset day 3, the next reset is 3 March.
    EXPECT_EQ(budgeted.section()->headlines[0].resetsAt, utc(2025, 3, 3));
    const auto& metrics = budgeted.section()->historyContext->metrics;
    // A valid budget appends two configuration metrics after the eight usual ones.
    ASSERT_EQ(metrics.size(), 10u);
    EXPECT_EQ(metrics[8], (UsageHistoryContext::Metric{"budget", dec("25.5"), "USD", K::configuration, false,
                                                       std::nullopt}));
    EXPECT_EQ(metrics[9], (UsageHistoryContext::Metric{"budget-reset-day", dec("3"), "day-of-month",
                                                       K::configuration, false, std::nullopt}));

    // Day 32 is invalid, so there is no budget and the configuration metrics disappear again.
    fixture.defaults->set(VibeUsageProvider::kResetDayKey, int64_t{32});
    EXPECT_EQ(provider.refresh({}).section()->historyContext->metrics.size(), 8u);
}

}  // namespace
}  // namespace meterlark
