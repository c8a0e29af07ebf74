/*
 * Turns an aggregator scan report into the Vibe provider section. The section holds count and
 * token rows, an estimated-cost row, a monthly budget headline and, when no headline is shown, a
 * 24-hour glance line; the history metrics are built alongside it. refresh scans first and returns
 * notDetected when the report says so. Otherwise it reads the budget from user defaults when they
 * are present and builds the section with the injected clock and calendar, or with the current
 * date and calendar. Token figures add only input and output, and a window that holds unattributed
 * tokens is marked as an estimate.
 */
#include "Providers/Vibe/VibeUsageProvider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/LocaleFormat.h"
#include "System/UserDefaults.h"

namespace meterlark {
namespace {

using Metric = UsageHistoryContext::Metric;
using MetricKind = UsageHistoryContext::Metric::Kind;

constexpr double kDaySeconds = 86'400;
constexpr double kWeekSeconds = 604'800;

// Cached and reasoning tokens are parts of input and output, so they are not added again.
int64_t windowTokens(const VibeWindowTotals& window) {
    // Attributed input 100 and output 40 plus unattributed input 10 and output 5 give 155. Each
    // addition saturates rather than overflowing.
    return saturatingAdd(saturatingAdd(window.attributed.inputTokens, window.unattributed.inputTokens),
                         saturatingAdd(window.attributed.outputTokens, window.unattributed.outputTokens));
}

int64_t allTimeTokens(const VibeUsageReport& report) {
    return saturatingAdd(report.totals.inputTokens, report.totals.outputTokens);
}

bool isEstimated(const VibeWindowTotals& window) {
    // Any unattributed token in the window makes its figures an estimate.
    return !window.unattributed.isZero();
}

// US dollars as en_US writes them: "$1,234.56".
std::string dollars(const Decimal& amount) {
    return "$" + locale_format::decimal(amount, 2, 2, "en_US");
}

SectionRow costRow(const VibeCostEstimate& estimate) {
    std::string value = dollars(estimate.total);
    // With 2 unpriced sessions the value reads like "$12.30+ · 2 sessions unpriced"; the "+" marks
    // the total as a lower bound.
    if (estimate.unpricedCount > 0) {
        value += "+ · " + std::to_string(estimate.unpricedCount) +
                 (estimate.unpricedCount == 1 ? " session" : " sessions") + " unpriced";
    }
    return SectionRow{"estimated-cost", "Estimated cost", std::move(value), true};
}

std::optional<SectionGlanceLine> glanceLine(const VibeUsageReport& report, const std::string& locale) {
    int64_t tokens = windowTokens(report.last24Hours);
    // No tokens in the last 24 hours means no glance line at all.
    if (tokens < 1) return std::nullopt;
    std::string text;
    std::optional<VibeCostEstimate> cost = VibeUsageProvider::costEstimate(report.last24Hours.sessionTotals);
    // The cost prefix appears only for a positive total. It gets a "+" when any session in the
    // window is unpriced, and the compact token count always follows.
    if (cost && cost->total > Decimal()) {
        text = "≈ " + dollars(cost->total) + (cost->unpricedCount >= 1 ? "+" : "") + " · ";
    }
    text += locale_format::compact(tokens, locale) + " tokens · 24 hours";
    return SectionGlanceLine{std::move(text), true};
}

Metric metric(std::string id, Decimal value, std::string unit, MetricKind kind, bool isEstimate,
              std::optional<double> windowSeconds = std::nullopt) {
    return Metric{std::move(id), value, std::move(unit), kind, isEstimate, windowSeconds};
}

}  // namespace

VibeUsageProvider::VibeUsageProvider(std::string id, std::string displayName,
                                     VibeJournalAggregator aggregator, std::shared_ptr<UserDefaults> defaults,
                                     Clock now, CalendarSource calendar)
    : id_(std::move(id)),
      displayName_(std::move(displayName)),
      aggregator_(std::move(aggregator)),
      defaults_(std::move(defaults)),
      now_(std::move(now)),
      calendar_(std::move(calendar)) {}

ProviderSectionState VibeUsageProvider::refresh(std::stop_token stop) const {
    VibeUsageReport report = aggregator_.scan(stop);
    if (!report.detected) return ProviderSectionState::notDetected();
    // Without defaults there is no budget, so section shows no headline and metrics leave out the
    // budget entries.
    std::optional<VibeBudget> currentBudget = defaults_ ? budget(*defaults_) : std::nullopt;
    ProviderSection result = section(report, currentBudget, now_ ? now_() : Date::now(),
                                     calendar_ ? calendar_() : VibeCalendar::current());
    result.historyContext = UsageHistoryContext{UsageHistoryContext::Source::vibeLocalLogs, std::nullopt,
                                                metrics(report, currentBudget)};
    return ProviderSectionState::populated(std::move(result));
}

std::vector<Metric> VibeUsageProvider::metrics(const VibeUsageReport& report,
                                               const std::optional<VibeBudget>& budget) {
    std::vector<Metric> result;
    result.push_back(metric("sessions", Decimal::fromInt64(report.rootSessionCount()), "sessions",
                            MetricKind::cumulative, false));
    result.push_back(metric("tokens-total", Decimal::fromInt64(allTimeTokens(report)), "tokens",
                            MetricKind::cumulative, false));
    result.push_back(metric("tokens-24h", Decimal::fromInt64(windowTokens(report.last24Hours)), "tokens",
                            MetricKind::rollingWindow, isEstimated(report.last24Hours), kDaySeconds));
    result.push_back(metric("tokens-7d", Decimal::fromInt64(windowTokens(report.last7Days)), "tokens",
                            MetricKind::rollingWindow, isEstimated(report.last7Days), kWeekSeconds));
    // Cost metrics appear only when costEstimate yields an estimate, and budget metrics only when
    // a budget exists. The list therefore holds 4 to 10 entries, always in this order.
    if (std::optional<VibeCostEstimate> all = costEstimate(report.sessions)) {
        result.push_back(metric("estimated-cost", all->total, "USD", MetricKind::cumulative, true));
        result.push_back(metric("unpriced-sessions", Decimal::fromInt64(all->unpricedCount), "sessions",
                                MetricKind::inventory, false));
    }
    if (std::optional<VibeCostEstimate> day = costEstimate(report.last24Hours.sessionTotals)) {
        result.push_back(metric("cost-24h", day->total, "USD", MetricKind::rollingWindow, true, kDaySeconds));
        result.push_back(metric("unpriced-sessions-24h", Decimal::fromInt64(day->unpricedCount), "sessions",
                                MetricKind::rollingWindow, false, kDaySeconds));
    }
    if (budget) {
        // A budget amount that Decimal cannot represent is reported as 0.
        result.push_back(metric("budget", Decimal::fromDouble(budget->amount).value_or(Decimal()), "USD",
                                MetricKind::configuration, false));
        result.push_back(metric("budget-reset-day", Decimal::fromInt64(budget->resetDay), "day-of-month",
                                MetricKind::configuration, false));
    }
    return result;
}

std::optional<VibeBudget> VibeUsageProvider::budget(const UserDefaults& defaults) {
    // Typed reads: a budget stored as text is no budget.
    std::optional<double> amount = defaults.number(kBudgetKey);
    // The amount must be finite and greater than 0. A missing, zero or negative amount means no
    // budget, whatever the reset day is.
    if (!amount || !std::isfinite(*amount) || *amount <= 0) return std::nullopt;
    std::optional<int64_t> day = defaults.integer(kResetDayKey);
    // A missing reset day defaults to the 1st, but a stored day outside 1 to 31, such as 0,
    // discards the whole budget.
    if (!day) return VibeBudget{*amount, 1};
    if (*day < 1 || *day > 31) return std::nullopt;
    return VibeBudget{*amount, static_cast<int>(*day)};
}

ProviderSection VibeUsageProvider::section(const VibeUsageReport& report,
                                           const std::optional<VibeBudget>& budget, Date now,
                                           const VibeCalendar& calendar) {
    const std::string& locale = calendar.localeId;
    ProviderSection result;
    result.rows.push_back(
        {"sessions", "Sessions", locale_format::integer(report.rootSessionCount(), locale), false});
    result.rows.push_back({"tokens-24h", "Tokens (24 hours)",
                           locale_format::integer(windowTokens(report.last24Hours), locale),
                           isEstimated(report.last24Hours)});
    result.rows.push_back({"tokens-7d", "Tokens (7 days)",
                           locale_format::integer(windowTokens(report.last7Days), locale),
                           isEstimated(report.last7Days)});
    result.rows.push_back(
        {"tokens-total", "Tokens (all time)", locale_format::integer(allTimeTokens(report), locale), false});

    std::optional<VibeCostEstimate> all = costEstimate(report.sessions);
    if (all && all->total > Decimal()) result.rows.push_back(costRow(*all));
    if (report.skippedSessions > 0) {
        result.rows.push_back({"skipped-sessions", "Skipped sessions",
                               locale_format::integer(report.skippedSessions, locale), false});
    }
    if (report.malformedRecords > 0) {
        result.rows.push_back({"malformed-records", "Skipped malformed records",
                               locale_format::integer(report.malformedRecords, locale), false});
    }

    // The headline is shown only when the all-time estimate priced at least one session and left
    // none unpriced. Otherwise a partial total would fill the gauge wrongly.
    if (budget && all && all->pricedCount >= 1 && all->unpricedCount == 0) {
        std::optional<Date> resetsAt = nextResetDate(now, budget->resetDay, calendar);
        std::optional<Date> periodStart =
            resetsAt ? previousResetDate(*resetsAt, budget->resetDay, calendar) : std::nullopt;
        // The budget is monthly: spend is what the current period used, not every session ever
        // recorded, so the gauge fills again after a reset.
        Decimal spent = all->total;
        // When no period start exists, spend falls back to the all-time total. A period with no
        // estimate counts as 0 spent.
        if (periodStart) {
            std::optional<VibeCostEstimate> period = costEstimate(report.window(*periodStart).sessionTotals);
            spent = period ? period->total : Decimal();
        }
        // A budget of 50 with 20 spent gives 1 − 0.4 = 0.6 left. Spending 60 gives −0.2, which the
        // clamp turns into 0.
        double fraction = 1.0 - spent.toDouble() / budget->amount;
        if (std::isfinite(fraction)) {
            fraction = std::clamp(fraction, 0.0, 1.0);
            Decimal remaining = Decimal::fromDouble(budget->amount).value_or(Decimal()) - spent;
            // Overspending shows as 0 remaining rather than as a negative amount.
            if (remaining.isNegative()) remaining = Decimal();
            std::optional<double> duration;
            if (resetsAt && periodStart) {
                double seconds = resetsAt->secondsSince(*periodStart);
                // The window duration is set only for a positive, finite span between the two
                // resets.
                if (seconds > 0 && std::isfinite(seconds)) duration = seconds;
            }
            SectionHeadline headline;
            headline.id = "budget";
            headline.windowLabel = "Monthly budget";
            headline.fractionLeft = fraction;
            headline.resetsAt = resetsAt;
            headline.dailyBudget = SectionDailyBudget{remaining, "$", true};
            headline.isEstimate = true;
            headline.windowDuration = duration;
            result.headlines.push_back(std::move(headline));
        }
    }

    // The glance line stands in only when no budget headline was added.
    if (result.headlines.empty()) result.glanceLine = glanceLine(report, locale);
    result.lastUpdated = report.scannedAt;
    return result;
}

}  // namespace meterlark
