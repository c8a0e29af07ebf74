/*
 * Tests the static functions that turn a UsageSnapshot into what the app displays.
 * CodexUsageService::section builds meters, deadlines, rows and headlines from the snapshot,
 * appending the credit-history rows it is given. historyContext derives the hashed account scope
 * and the credit and pass metrics. Each test starts from one fully populated snapshot, changes or
 * removes a single field, and checks how the section or context changes.
 */
#include <gtest/gtest.h>

#include "Core/Sha256.h"
#include "Providers/Codex/CodexUsageService.h"

namespace meterlark {
namespace {

using Quality = ResetSummary::DetailQuality;
using Expiry = ResetSummary::Expiry;
using Metric = UsageHistoryContext::Metric;

// Unwraps without a check, so only valid decimal literals belong here.
Decimal dec(const char* text) {
    return Decimal::parse(text).value();
}

// Fixed instants, each later than kFetched, so every reset and expiry lies in the future at fetch
// time.
const Date kFetched = Date::fromUnix(1735689600);
const Date kWeeklyReset = Date::fromUnix(1736000000);
const Date kFiveHourReset = Date::fromUnix(1735700000);
const Date kPassExpiry = Date::fromUnix(1735776000);

// Baseline with every field set: 40% weekly, 20% five-hour, 12.5 credits and two passes with
// complete detail and a next expiry.
UsageSnapshot fullSnapshot() {
    UsageSnapshot snapshot;
    snapshot.weekly = QuotaWindow{40, kWeeklyReset};
    snapshot.fiveHour = QuotaWindow{20, kFiveHourReset};
    snapshot.credits = CreditBalance::available(dec("12.5"));
    snapshot.resets = ResetSummary{2, Quality::complete, Expiry::next(kPassExpiry)};
    snapshot.fetchedAt = kFetched;
    return snapshot;
}

// Builds with the en_US locale that the grouped number texts below assume. With no usageRows, the
// section carries only its own two rows.
ProviderSection build(const UsageSnapshot& snapshot, const std::vector<SectionRow>& usageRows = {}) {
    return CodexUsageService::section(snapshot, usageRows, "en_US");
}

// Meters and deadlines list weekly before five-hour, but headlines put five-hour first.
// fractionLeft is 1 minus used/100 (0.8 and 0.6), and only the weekly headline carries a daily
// budget equal to the 12.5-credit balance. The history rows are appended unchanged after credits
// and reset passes.
TEST(CodexSectionTest, FullSnapshotGivesEveryItemInOrder) {
    const std::vector<SectionRow> historyRows = {
        {"credit-spent-hour", "Credits spent \u00b7 last hour", "x", true},
        {"credit-observations", "Spending estimates", "y", false}};
    ProviderSection expected;
    expected.meters = {{"weekly-limit", "Weekly limit", 0.4, false},
                       {"five-hour-limit", "5-hour limit", 0.2, false}};
    expected.deadlines = {{"weekly-reset", "Weekly limit", kWeeklyReset, false},
                          {"five-hour-reset", "5-hour limit", kFiveHourReset, false},
                          {"pass-expiry", "Next reset-pass expiry", kPassExpiry, false}};
    expected.rows = {{"credits", "Credits", "12.5", false},
                     {"reset-passes", "Reset passes", "2", false},
                     historyRows[0],
                     historyRows[1]};
    SectionHeadline fiveHour;
    fiveHour.id = "five-hour";
    fiveHour.windowLabel = "5-hour limit";
    fiveHour.fractionLeft = 0.8;
    fiveHour.resetsAt = kFiveHourReset;
    fiveHour.windowDuration = 18000;
    SectionHeadline weekly;
    weekly.id = "weekly";
    weekly.windowLabel = "Weekly limit";
    weekly.fractionLeft = 0.6;
    weekly.resetsAt = kWeeklyReset;
    weekly.dailyBudget = SectionDailyBudget{dec("12.5"), "credits", false};
    weekly.windowDuration = 604800;
    expected.headlines = {fiveHour, weekly};
    expected.lastUpdated = kFetched;

    const ProviderSection section = build(fullSnapshot(), historyRows);
    EXPECT_EQ(section, expected);
    // windowDuration maps each window's reset deadline back to its headline duration; the
    // pass-expiry deadline belongs to no window, so it yields nullopt.
    EXPECT_EQ(section.windowDuration(section.deadlines[0]), 604800);
    EXPECT_EQ(section.windowDuration(section.deadlines[1]), 18000);
    EXPECT_EQ(section.windowDuration(section.deadlines[2]), std::nullopt);
}

// The meter is used/100 clamped to 0 through 1, and fractionLeft is 1 minus that: 130 gives 1 and
// 0, -5 gives 0 and 1, and 99.5 gives 0.995 and 0.005.
TEST(CodexSectionTest, PercentagesBecomeClampedShares) {
    const std::vector<std::tuple<double, double, double>> cases = {
        {40, 0.4, 0.6}, {0, 0, 1}, {100, 1, 0}, {130, 1, 0}, {-5, 0, 1}, {99.5, 0.995, 0.005},
    };
    for (const auto& [used, meter, left] : cases) {
        SCOPED_TRACE(used);
        UsageSnapshot snapshot = fullSnapshot();
        snapshot.weekly->usedPercentage = used;
        snapshot.fiveHour->usedPercentage = used;
        const ProviderSection section = build(snapshot);
        EXPECT_DOUBLE_EQ(section.meters[0].fraction, meter);
        EXPECT_DOUBLE_EQ(section.meters[1].fraction, meter);
        EXPECT_DOUBLE_EQ(section.headlines[0].fractionLeft, left);
        EXPECT_DOUBLE_EQ(section.headlines[1].fractionLeft, left);
    }
}

// Without a reset time, the weekly headline and meter stay, with resetsAt empty; only its deadline
// goes, which leaves five-hour as the first deadline.
TEST(CodexSectionTest, WindowWithoutResetTimeHasNoDeadline) {
    UsageSnapshot snapshot = fullSnapshot();
    snapshot.weekly->resetsAt.reset();
    const ProviderSection section = build(snapshot);
    ASSERT_EQ(section.headlines.size(), 2u);
    EXPECT_EQ(section.headlines[1].resetsAt, std::nullopt);
    ASSERT_EQ(section.meters.size(), 2u);
    ASSERT_EQ(section.deadlines.size(), 2u);
    EXPECT_EQ(section.deadlines[0].id, "five-hour-reset");
}

// With both windows gone, meters and headlines are empty and the pass expiry is the only deadline.
// The rows are credits, reset passes and the one history row passed in, and lastUpdated still
// comes from fetchedAt.
TEST(CodexSectionTest, NoWindowsStillGivesTheRows) {
    UsageSnapshot snapshot = fullSnapshot();
    snapshot.weekly.reset();
    snapshot.fiveHour.reset();
    const ProviderSection section =
        build(snapshot, {{"credit-spending", "Credit spending", "Unavailable", false}});
    EXPECT_TRUE(section.meters.empty());
    EXPECT_TRUE(section.headlines.empty());
    ASSERT_EQ(section.deadlines.size(), 1u);
    EXPECT_EQ(section.deadlines[0].id, "pass-expiry");
    EXPECT_EQ(section.rows.size(), 3u);
    EXPECT_EQ(section.lastUpdated, kFetched);
}

TEST(CodexSectionTest, CreditsDriveRowBudgetAndMetric) {
    struct Case {
        CreditBalance credits;
        const char* row;
        std::optional<Decimal> amount;  // budget and metric
    };
    const std::vector<Case> cases = {
        {CreditBalance::available(dec("12.5")), "12.5", dec("12.5")},
        {CreditBalance::available(dec("-3")), "-3", dec("-3")},
        {CreditBalance::available(dec("0")), "0", dec("0")},
        {CreditBalance::available(dec("1234567.891")), "1,234,567.89", dec("1234567.891")},
        {CreditBalance::unlimited(), "Unlimited", std::nullopt},
        {CreditBalance::unavailable(), "Unavailable", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        UsageSnapshot snapshot = fullSnapshot();
        snapshot.credits = c.credits;
        const ProviderSection section = build(snapshot);
        EXPECT_EQ(section.rows[0].value, c.row);
        const auto& budget = section.headlines[1].dailyBudget;
        ASSERT_EQ(budget.has_value(), c.amount.has_value());
        if (budget) {
            EXPECT_EQ(*budget, (SectionDailyBudget{*c.amount, "credits", false}));
        }

        // The metric list is searched by id because, when a credit metric is missing, the
        // reset-passes metric shifts to the front.
        const UsageHistoryContext context = CodexUsageService::historyContext(snapshot, "acc");
        std::optional<Metric> credits;
        for (const auto& metric : context.metrics) {
            if (metric.id == "credits") credits = metric;
        }
        ASSERT_EQ(credits.has_value(), c.amount.has_value());
        if (credits) {
            EXPECT_EQ(*credits, (Metric{"credits", *c.amount, "credits", Metric::Kind::balance, false, {}}));
        }
    }
}

// The pass count is shown with grouping, and a missing count reads Unavailable with no metric.
// Only next and earliestReported expiries add a deadline, and they carry different labels. When
// none is added, the last deadline is a window reset, so only its id is checked.
TEST(CodexSectionTest, PassesDriveRowMetricAndDeadline) {
    struct Case {
        const char* name;
        ResetSummary resets;
        const char* row;
        std::optional<std::string> deadlineLabel;
    };
    const std::vector<Case> cases = {
        {"next", {2, Quality::complete, Expiry::next(kPassExpiry)}, "2", "Next reset-pass expiry"},
        {"earliest reported",
         {2, Quality::partial, Expiry::earliestReported(kPassExpiry)},
         "2",
         "Earliest reported pass expiry"},
        {"no expiry", {2, Quality::unavailable, Expiry::unavailable()}, "2", std::nullopt},
        {"no passes", {0, Quality::unavailable, Expiry::noPasses()}, "0", std::nullopt},
        {"grouped count", {1234, Quality::unavailable, Expiry::unavailable()}, "1,234", std::nullopt},
        {"no count",
         {std::nullopt, Quality::unavailable, Expiry::unavailable()},
         "Unavailable",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsageSnapshot snapshot = fullSnapshot();
        snapshot.resets = c.resets;
        const ProviderSection section = build(snapshot);
        EXPECT_EQ(section.rows[1], (SectionRow{"reset-passes", "Reset passes", c.row, false}));
        const SectionDeadline& last = section.deadlines.back();
        if (c.deadlineLabel) {
            EXPECT_EQ(last, (SectionDeadline{"pass-expiry", *c.deadlineLabel, kPassExpiry, false}));
        } else {
            EXPECT_NE(last.id, "pass-expiry");
        }

        const UsageHistoryContext context = CodexUsageService::historyContext(snapshot, "acc");
        const Metric* passes = nullptr;
        for (const auto& metric : context.metrics) {
            if (metric.id == "reset-passes") passes = &metric;
        }
        ASSERT_EQ(passes != nullptr, c.resets.availableCount.has_value());
        if (passes) {
            EXPECT_EQ(*passes, (Metric{"reset-passes",
                                       Decimal::fromInt64(*c.resets.availableCount),
                                       "passes",
                                       Metric::Kind::inventory,
                                       false,
                                       {}}));
        }
    }
}

// The scope is the 64-character hex SHA-256 of the account exactly as given: the same for repeat
// calls, different for another account, and with surrounding blanks hashed untrimmed. The full
// snapshot yields the credits metric first, then reset-passes.
TEST(CodexSectionTest, HistoryContextScopesTheAccountExactly) {
    const UsageSnapshot snapshot = fullSnapshot();
    const UsageHistoryContext context = CodexUsageService::historyContext(snapshot, "acc");
    EXPECT_EQ(context.source, UsageHistoryContext::Source::codexEndpoint);
    EXPECT_EQ(context.accountScope, sha256Hex("acc"));
    EXPECT_EQ(context.accountScope->size(), 64u);
    EXPECT_EQ(CodexUsageService::historyContext(snapshot, "acc").accountScope, context.accountScope);
    EXPECT_NE(CodexUsageService::historyContext(snapshot, "acc2").accountScope, context.accountScope);
    EXPECT_EQ(CodexUsageService::historyContext(snapshot, " acc ").accountScope, sha256Hex(" acc "));
    ASSERT_EQ(context.metrics.size(), 2u);
    EXPECT_EQ(context.metrics[0].id, "credits");
    EXPECT_EQ(context.metrics[1].id, "reset-passes");
}

// Fixed id and display name for this provider.
TEST(CodexSectionTest, ProviderIdentity) {
    CodexUsageService service;
    EXPECT_EQ(service.id(), "codex");
    EXPECT_EQ(service.displayName(), "Codex");
}

}  // namespace
}  // namespace meterlark
