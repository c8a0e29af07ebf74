// The Codex service as a Provider: the refresh and the section it builds.

#include <algorithm>

#include "Core/LocaleFormat.h"
#include "Core/Sha256.h"
#include "Providers/Codex/CodexCreditHistory.h"
#include "Providers/Codex/CodexUsageService.h"

namespace meterlark {
namespace {

// Each label is shared by its window's meter, deadline and headline.
constexpr const char* kWeeklyLabel = "Weekly limit";
constexpr const char* kFiveHourLabel = "5-hour limit";
constexpr double kWeeklySeconds = 604800;
constexpr double kFiveHourSeconds = 18000;

// A reported 100 % or more is fully used; a negative report is nothing used.
double fractionUsed(double usedPercentage) {
    // Example: 37.5 gives 0.375, 120 gives 1 and -5 gives 0.
    if (usedPercentage >= 100) return 1;
    return std::clamp(std::max(usedPercentage, 0.0) / 100, 0.0, 1.0);
}

// The complement of fractionUsed: 37.5 gives 0.625, and 100 or more gives 0.
double fractionLeft(double usedPercentage) {
    if (usedPercentage >= 100) return 0;
    return std::clamp((100 - std::max(usedPercentage, 0.0)) / 100, 0.0, 1.0);
}

}  // namespace

ProviderSection CodexUsageService::section(const UsageSnapshot& snapshot,
                                           const std::vector<SectionRow>& usageRows,
                                           const std::string& locale) {
    ProviderSection section;

    // Meters list the weekly window before the five-hour one, the reverse of the headline order
    // below.
    if (snapshot.weekly) {
        section.meters.push_back(
            {"weekly-limit", kWeeklyLabel, fractionUsed(snapshot.weekly->usedPercentage), false});
    }
    if (snapshot.fiveHour) {
        section.meters.push_back(
            {"five-hour-limit", kFiveHourLabel, fractionUsed(snapshot.fiveHour->usedPercentage), false});
    }

    // The window deadlines carry their headline's label, which is how the panel finds their window.
    if (snapshot.weekly && snapshot.weekly->resetsAt) {
        section.deadlines.push_back({"weekly-reset", kWeeklyLabel, *snapshot.weekly->resetsAt, false});
    }
    if (snapshot.fiveHour && snapshot.fiveHour->resetsAt) {
        section.deadlines.push_back({"five-hour-reset", kFiveHourLabel, *snapshot.fiveHour->resetsAt, false});
    }
    const ResetSummary::Expiry& expiry = snapshot.resets.expiry;
    // Only these two expiry kinds carry a date and add a deadline, both with the same id; the
    // label tells which kind it was, and any other kind adds none.
    if (expiry.kind() == ResetSummary::Expiry::Kind::next) {
        section.deadlines.push_back({"pass-expiry", "Next reset-pass expiry", *expiry.date(), false});
    } else if (expiry.kind() == ResetSummary::Expiry::Kind::earliestReported) {
        section.deadlines.push_back({"pass-expiry", "Earliest reported pass expiry", *expiry.date(), false});
    }

    // Credits always get a row; its text comes from the credits' own display label.
    section.rows.push_back({"credits", "Credits", snapshot.credits.displayLabel(locale), false});
    const std::string passes = snapshot.resets.availableCount
                                   ? locale_format::integer(*snapshot.resets.availableCount, locale)
                                   : std::string("Unavailable");
    section.rows.push_back({"reset-passes", "Reset passes", passes, false});
    // The credit-history rows, when any are given, follow the two fixed rows.
    section.rows.insert(section.rows.end(), usageRows.begin(), usageRows.end());

    // Builds a window headline; its windowLabel matches the label of that window's deadline.
    const auto windowHeadline = [](std::string id, std::string label, const QuotaWindow& window,
                                   double seconds) {
        SectionHeadline headline;
        headline.id = std::move(id);
        headline.windowLabel = std::move(label);
        headline.fractionLeft = fractionLeft(window.usedPercentage);
        headline.resetsAt = window.resetsAt;
        headline.windowDuration = seconds;
        return headline;
    };
    if (snapshot.fiveHour) {
        section.headlines.push_back(
            windowHeadline("five-hour", kFiveHourLabel, *snapshot.fiveHour, kFiveHourSeconds));
    }
    if (snapshot.weekly) {
        SectionHeadline headline = windowHeadline("weekly", kWeeklyLabel, *snapshot.weekly, kWeeklySeconds);
        // Only the weekly headline carries a daily budget, and only when the credit balance is
        // known.
        if (auto balance = snapshot.credits.amount()) {
            headline.dailyBudget = SectionDailyBudget{*balance, "credits", false};
        }
        section.headlines.push_back(std::move(headline));
    }

    section.lastUpdated = snapshot.fetchedAt;
    return section;
}

UsageHistoryContext CodexUsageService::historyContext(const UsageSnapshot& snapshot,
                                                      const std::string& accountID) {
    UsageHistoryContext context;
    context.source = UsageHistoryContext::Source::codexEndpoint;
    // Hashed the same way as CodexCreditHistory's scope, so both identify the account by the same
    // value without storing the ID.
    context.accountScope = sha256Hex(accountID);
    // Each metric is added only when its value is known, so the list can be empty.
    if (auto balance = snapshot.credits.amount()) {
        context.metrics.push_back({"credits", *balance, "credits", UsageHistoryContext::Metric::Kind::balance,
                                   false, std::nullopt});
    }
    if (snapshot.resets.availableCount) {
        context.metrics.push_back({"reset-passes", Decimal::fromInt64(*snapshot.resets.availableCount),
                                   "passes", UsageHistoryContext::Metric::Kind::inventory, false,
                                   std::nullopt});
    }
    return context;
}

ProviderSectionState CodexUsageService::refresh(std::stop_token stop) const {
    FetchResult fetched = fetchWithAccount(stop);
    // Only a missing sign-in reads as not detected; cancellation and service failures give
    // unavailable.
    if (const auto* error = std::get_if<FetchError>(&fetched)) {
        return *error == FetchError::missingSignIn ? ProviderSectionState::notDetected()
                                                   : ProviderSectionState::unavailable();
    }
    const Fetched& result = std::get<Fetched>(fetched);
    std::vector<SectionRow> usageRows;
    // The balance is recorded before the section is built, because the returned rows go into it;
    // without a credit history there are no spending rows.
    if (creditHistory) usageRows = creditHistory->record(result.snapshot, result.accountID);
    ProviderSection built = section(result.snapshot, usageRows, locale);
    built.historyContext = historyContext(result.snapshot, result.accountID);
    return ProviderSectionState::populated(std::move(built));
}

}  // namespace meterlark
