/*
 * Runs the Vibe provider against a checked-in fixture store and checks two things: the
 * aggregator's raw report, and the section rows and budget headline the provider builds from that
 * report. Every clock that the provider and the aggregator consult returns kNow, and file dates
 * are never available. The calendar is fixed to en_US in UTC, so the windows, the monthly reset
 * and the formatted numbers come out the same on any machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Providers/Vibe/VibeUsageProvider.h"
#include "System/UserDefaults.h"

namespace meterlark {
namespace {

// The fixture store's journals are timed relative to this instant: 2025-03-10T12:00:00Z.
const Date kNow = Date::fromUnix(1741608000);

// Builds a provider over the fixture store. Its file-date callback always answers nullopt, so an
// untimed journal row can never borrow a file's modification time here.
VibeUsageProvider fixtureProvider(std::shared_ptr<UserDefaults> defaults) {
    VibeJournalAggregator aggregator(
        std::filesystem::path(METERLARK_VIBE_FIXTURES) / "store" / "unified",
        VibeJournalAggregator::readModelName,
        [](const std::filesystem::path&) -> std::optional<Date> { return std::nullopt; },
        [] { return kNow; });
    return VibeUsageProvider(
        "vibe", "Mistral Vibe", aggregator, std::move(defaults), [] { return kNow; },
        [] {
            return VibeCalendar{"en_US", "UTC"};
        });
}

TEST(VibeFixtureStore, ScanReadsTheWholeStore) {
    // A null defaults pointer is enough here because this test only reaches the aggregator, never
    // the provider's settings.
    VibeUsageReport report = fixtureProvider(nullptr).aggregator().scan();
    ASSERT_TRUE(report.detected);
    ASSERT_EQ(report.sessions.size(), 2u);
    EXPECT_EQ(report.skippedSessions, 1);
    EXPECT_EQ(report.malformedRecords, 1) << "the torn last record of the CRLF segment";

    const VibeSessionUsage& root = report.sessions[0];
    EXPECT_EQ(root.id, "2f0c9e1a-root");
    EXPECT_EQ(root.modelName, "mistral-medium-3.5");
    EXPECT_EQ(root.startedAt, Date::fromUnix(1741507200));
    EXPECT_EQ(root.endedAt, Date::fromUnix(1741600800));
    EXPECT_EQ(root.usageRows, 2);
    EXPECT_EQ(root.totals, (VibeTokenTotals{1'000'000, 200'000, 100'000, 0}))
        << "replayed from the recovery segment";

    const VibeSessionUsage& sub = report.sessions[1];
    EXPECT_EQ(sub.id, "7a1e55b0-sub");
    EXPECT_EQ(sub.modelName, "mistral-medium-3.5") << "taken from its root";
    EXPECT_EQ(sub.rootSessionID, "2f0c9e1a-root");
    EXPECT_EQ(sub.totals, (VibeTokenTotals{100'000, 0, 10'000, 0}));

    EXPECT_EQ(report.rootSessionCount(), 1);
    // The root session's usage lands in attributed and the sub-session's in unattributed.
    EXPECT_EQ(report.last24Hours.attributed, (VibeTokenTotals{1'000'000, 200'000, 100'000, 0}));
    EXPECT_EQ(report.last24Hours.unattributed, (VibeTokenTotals{100'000, 0, 10'000, 0}));
    EXPECT_EQ(report.last7Days, report.last24Hours);
}

TEST(VibeFixtureStore, FillsTheSection) {
    auto defaults = std::make_shared<UserDefaults>();
    defaults->set("vibe.monthlyBudgetUSD", 10.0);
    ProviderSectionState state = fixtureProvider(defaults).refresh({});
    ASSERT_TRUE(state.isPopulated());
    const ProviderSection& section = *state.section();
    // The 1,210,000 is input plus output of both sessions: 1,000,000 + 100,000 from the root and
    // 100,000 + 10,000 from the sub-session. The 200,000 held in the second totals field is not
    // added in. Sessions shows 1 because only root sessions are counted.
    std::vector<SectionRow> rows = {
        {"sessions", "Sessions", "1", false},
        {"tokens-24h", "Tokens (24 hours)", "1,210,000", true},
        {"tokens-7d", "Tokens (7 days)", "1,210,000", true},
        {"tokens-total", "Tokens (all time)", "1,210,000", false},
        {"estimated-cost", "Estimated cost", "$2.20", true},  // 2.205, rounded half to even
        {"skipped-sessions", "Skipped sessions", "1", false},
        {"malformed-records", "Skipped malformed records", "1", false},
    };
    EXPECT_EQ(section.rows, rows);
    ASSERT_EQ(section.headlines.size(), 1u);
    const SectionHeadline& budget = section.headlines[0];
    // With the 10.0 budget set above and 2.205 estimated, 1 - 2.205 / 10 = 0.7795 of the budget is
    // left. The daily budget checked below holds the same remainder, 10 - 2.205 = 7.795.
    EXPECT_DOUBLE_EQ(budget.fractionLeft, 1 - 2.205 / 10);
    EXPECT_EQ(budget.resetsAt, Date::fromUnix(1743465600));  // 2025-04-01
    EXPECT_EQ(budget.windowDuration, 31 * 86'400.0);
    EXPECT_EQ(budget.dailyBudget->amount, *Decimal::parse("7.795"));
    EXPECT_FALSE(section.glanceLine);
    EXPECT_EQ(section.lastUpdated, kNow);
    ASSERT_TRUE(section.historyContext);
    EXPECT_EQ(section.historyContext->metrics.size(), 10u);
}

}  // namespace
}  // namespace meterlark
