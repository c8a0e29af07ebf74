/*
 * Turns Claude usage into a provider section. refresh asks the OAuth service first; a usage answer
 * becomes the server section, with meters, reset deadlines and headlines for the five-hour and
 * seven-day windows. A missing, expired or under-scoped sign-in instead goes to localFallback,
 * which aggregates the local logs into rows, a glance line and weekly history metrics.
 * Cancellation, rate limits and server failures give an unavailable state rather than local data.
 * Both section builders are static and depend only on their arguments.
 */
#include "Providers/Claude/ClaudeUsageProvider.h"

#include <algorithm>
#include <cmath>

#include "Core/LocaleFormat.h"

namespace meterlark {

namespace {

constexpr double kFiveHourSeconds = 18000;
constexpr double kSevenDaySeconds = 604800;

struct WindowNames {
    const char* meterId;
    const char* deadlineId;
    const char* headlineId;
    const char* label;
    double duration;
};

// The ids and the label the five-hour window's meter, deadline and headline use, with the window's
// length in seconds.
constexpr WindowNames kFiveHour{"five-hour-limit", "five-hour-reset", "five-hour", "5-hour limit",
                                kFiveHourSeconds};
constexpr WindowNames kSevenDay{"seven-day-limit", "seven-day-reset", "seven-day", "7-day limit",
                                kSevenDaySeconds};

// Absent when the window or its utilization is missing or the value is not finite, so NaN and
// infinities are dropped here rather than clamped.
std::optional<double> finiteUtilization(const std::optional<ClaudeUsageWindow>& window) {
    if (!window || !window->utilization || !std::isfinite(*window->utilization)) return std::nullopt;
    return window->utilization;
}

// A seven-day rolling-window metric holding an integer count; localFallback builds one for the
// session count and one for each token total.
UsageHistoryContext::Metric weeklyMetric(std::string id, int64_t value, std::string unit) {
    return {std::move(id),
            Decimal::fromInt64(value),
            std::move(unit),
            UsageHistoryContext::Metric::Kind::rollingWindow,
            true,
            kSevenDaySeconds};
}

}  // namespace

ClaudeUsageProvider::ClaudeUsageProvider(std::string id, std::string displayName,
                                         ClaudeOAuthUsageService oauthService,
                                         ClaudeLogAggregator logAggregator)
    : id_(std::move(id)),
      displayName_(std::move(displayName)),
      oauthService_(std::move(oauthService)),
      logAggregator_(std::move(logAggregator)) {}

ProviderSectionState ClaudeUsageProvider::refresh(std::stop_token stop) const {
    using FetchError = ClaudeOAuthUsageService::FetchError;
    // The result holds one of three alternatives, checked in this order: the usage, a
    // cancellation, or a FetchError.
    auto result = oauthService_.fetch(stop);
    if (auto* usage = std::get_if<ClaudeOAuthUsage>(&result)) {
        ProviderSection built = section(*usage);
        // Server data is stored with no account scope and no metrics of its own.
        built.historyContext =
            UsageHistoryContext{UsageHistoryContext::Source::claudeEndpoint, std::nullopt, {}};
        return ProviderSectionState::populated(std::move(built));
    }
    if (std::holds_alternative<ClaudeOAuthUsageService::Cancelled>(result))
        return ProviderSectionState::unavailable();
    switch (std::get<FetchError>(result)) {
        case FetchError::missingToken:
            // The reason text becomes the start of the fallback glance line.
            return localFallback("No Claude sign-in", stop);
        case FetchError::unauthorized:
            return localFallback("Sign-in expired", stop);
        case FetchError::insufficientScope:
            return localFallback("Sign-in lacks usage scope", stop);
        case FetchError::rateLimited:
        case FetchError::usageUnavailable:
            break;
    }
    // A limited or failing server never switches the card to local data: the store keeps the
    // section it has and marks it stale.
    return ProviderSectionState::unavailable();
}

ProviderSectionState ClaudeUsageProvider::localFallback(std::string_view reason, std::stop_token stop) const {
    ClaudeLogResult result = logAggregator_.aggregate(stop);
    // Checked after the scan, so a refresh stopped during aggregation gives unavailable instead of
    // a partial tally.
    if (stop.stop_requested()) return ProviderSectionState::unavailable();
    const ClaudeLogSummary* summary = result.summary();
    // No summary means there is nothing local to report, so the card reads as not detected.
    if (summary == nullptr) return ProviderSectionState::notDetected();

    ProviderSection built = section(*summary, reason);
    const auto& totals = summary->totals;
    built.historyContext = UsageHistoryContext{
        UsageHistoryContext::Source::claudeLocalLogs,
        std::nullopt,
        {
            weeklyMetric("sessions", static_cast<int64_t>(summary->sessions.size()), "sessions"),
            weeklyMetric("input-tokens", totals.inputTokens, "tokens"),
            weeklyMetric("output-tokens", totals.outputTokens, "tokens"),
            weeklyMetric("cache-creation-tokens", totals.cacheCreationInputTokens, "tokens"),
            weeklyMetric("cache-read-tokens", totals.cacheReadInputTokens, "tokens"),
        }};
    return ProviderSectionState::populated(std::move(built));
}

ProviderSection ClaudeUsageProvider::section(const ClaudeOAuthUsage& usage) {
    ProviderSection section;
    // Pairs each window with its names, so each of the three loops below emits the five-hour entry
    // before the seven-day one.
    const std::pair<const std::optional<ClaudeUsageWindow>*, const WindowNames*> windows[] = {
        {&usage.fiveHour, &kFiveHour}, {&usage.sevenDay, &kSevenDay}};

    for (auto [window, names] : windows) {
        // Example: a utilization of 1.3 gives a full meter at 1.0; NaN gives no meter at all.
        if (auto utilization = finiteUtilization(*window)) {
            section.meters.push_back(
                {names->meterId, names->label, std::clamp(*utilization, 0.0, 1.0), false});
        }
    }
    for (auto [window, names] : windows) {
        // A deadline needs only a reset time, so a window with a reset but no usable utilization
        // still gets one.
        if (*window && (*window)->resetsAt) {
            section.deadlines.push_back({names->deadlineId, names->label, *(*window)->resetsAt, false});
        }
    }
    for (auto [window, names] : windows) {
        if (!*window || !(*window)->utilization) continue;
        // Example: utilization 0.3 leaves 0.7, and 1.2 leaves -0.2, clamped to 0; an infinite or
        // NaN utilization leaves a non-finite difference and is skipped.
        double left = 1 - *(*window)->utilization;
        if (!std::isfinite(left)) continue;
        SectionHeadline headline;
        headline.id = names->headlineId;
        headline.windowLabel = names->label;
        headline.fractionLeft = std::clamp(left, 0.0, 1.0);
        headline.resetsAt = (*window)->resetsAt;
        headline.isEstimate = false;
        headline.windowDuration = names->duration;
        // Compared by address, so only the seven-day headline can carry the Fable sub-meter, and
        // only when the Fable utilization is finite.
        if (names == &kSevenDay) {
            if (auto fable = finiteUtilization(usage.fable)) {
                headline.subMeters.push_back(
                    {"fable-allowance", "Fable", std::clamp(*fable, 0.0, 1.0), false});
            }
        }
        section.headlines.push_back(std::move(headline));
    }
    section.lastUpdated = usage.fetchedAt;
    return section;
}

ProviderSection ClaudeUsageProvider::section(const ClaudeLogSummary& summary, std::string_view fallbackHint,
                                             const std::string& locale) {
    ProviderSection section;
    auto row = [&](const char* id, const char* label, int64_t value) {
        // Each row's value is the integer formatted for the given locale.
        section.rows.push_back({id, label, locale_format::integer(value, locale), true});
    };
    const auto& totals = summary.totals;
    row("sessions", "Sessions (7 days)", static_cast<int64_t>(summary.sessions.size()));
    row("input-tokens", "Input tokens (7 days)", totals.inputTokens);
    row("output-tokens", "Output tokens (7 days)", totals.outputTokens);
    row("cache-creation-tokens", "Cache creation (7 days)", totals.cacheCreationInputTokens);
    row("cache-read-tokens", "Cache read (7 days)", totals.cacheReadInputTokens);
    // This row appears only when at least one line was skipped, so a clean scan gives exactly five
    // rows.
    if (summary.malformedLines >= 1)
        row("malformed-lines", "Skipped malformed lines", summary.malformedLines);

    section.glanceLine = fallbackGlanceLine(summary, fallbackHint, locale);
    section.note = SectionNote::refreshClaudeSignIn;
    // The start of the scanned window stands when there are no sessions; otherwise the newest
    // lastActivity, capped at windowStart plus kWindowSeconds, replaces it.
    section.lastUpdated = summary.windowStart;
    if (!summary.sessions.empty()) {
        auto latest = std::max_element(summary.sessions.begin(), summary.sessions.end(),
                                       [](const ClaudeSessionUsage& a, const ClaudeSessionUsage& b) {
                                           return a.lastActivity < b.lastActivity;
                                       });
        // Lines dated in the future still count (a skewed clock, logs synced from elsewhere), but
        // the card must not claim an update later than the scan itself.
        section.lastUpdated =
            std::min(latest->lastActivity, summary.windowStart.adding(ClaudeLogAggregator::kWindowSeconds));
    }
    return section;
}

SectionGlanceLine ClaudeUsageProvider::fallbackGlanceLine(const ClaudeLogSummary& summary,
                                                          std::string_view hint, const std::string& locale) {
    // Example: hint "Sign-in expired" with 3 sessions gives "Sign-in expired · 3 sessions · " then
    // the compact token sum and " tokens · 7 days"; with no sessions it gives "Sign-in expired ·
    // no local usage (7 days)".
    std::string text(hint);
    if (summary.sessions.empty()) {
        text += " \u00B7 no local usage (7 days)";
    } else {
        size_t count = summary.sessions.size();
        text += " \u00B7 ";
        // The singular form is used for exactly one session only.
        text += count == 1 ? std::string("1 session") : std::to_string(count) + " sessions";
        text += " \u00B7 ";
        text += locale_format::compact(summary.totals.sum(), locale);
        text += " tokens \u00B7 7 days";
    }
    return {std::move(text), true};
}

}  // namespace meterlark
