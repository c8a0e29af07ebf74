/*
 * Builders shared by the feature tests for ProviderSection values and the usage-history context
 * and metrics attached to them.
 */
#pragma once

#include "Providers/Model/ProviderModels.h"

namespace meterlark::testing {

// A small section with one headline, one meter and an optional history context.
inline ProviderSection sampleSection(double lastUpdated = 790000000, double fractionLeft = 0.5,
                                     std::optional<UsageHistoryContext> context = std::nullopt) {
    ProviderSection s;
    s.rows = {{"credits", "Credits", "12.5", false}};
    // The meter holds the used share while the headline holds the share left, so fractionLeft 0.4
    // gives a meter fraction of 0.6.
    s.meters = {{"weekly-limit", "Weekly limit", 1 - fractionLeft, false}};
    SectionHeadline h;
    h.id = "weekly";
    h.windowLabel = "Weekly limit";
    h.fractionLeft = fractionLeft;
    // The reset is one day (86400 s) after lastUpdated and the window is one week (604800 s), so
    // sampleSection(1) resets at reference time 86401.
    h.resetsAt = Date::fromReference(lastUpdated + 86400);
    h.windowDuration = 604800;
    s.headlines = {h};
    s.lastUpdated = Date::fromReference(lastUpdated);
    s.historyContext = std::move(context);
    return s;
}

inline UsageHistoryContext context(UsageHistoryContext::Source source,
                                   std::optional<std::string> scope = std::nullopt,
                                   std::vector<UsageHistoryContext::Metric> metrics = {}) {
    return UsageHistoryContext{source, std::move(scope), std::move(metrics)};
}

inline UsageHistoryContext::Metric metric(std::string id, const char* value,
                                          UsageHistoryContext::Metric::Kind kind,
                                          std::string unit = "credits") {
    // The parsed Decimal is dereferenced, so value must be a parseable number. The estimate flag
    // starts false.
    return UsageHistoryContext::Metric{std::move(id), *Decimal::parse(value), std::move(unit), kind, false,
                                       std::nullopt};
}

}  // namespace meterlark::testing
