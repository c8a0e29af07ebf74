/*
 * Builds shared fixture sections for model tests around the fixed instant kNow, so reset dates and
 * lastUpdated are offsets from it. makeHeadline sets only the fields it is given and leaves
 * resetsAt unset when no offset is passed. codexSection assembles a complete section for the
 * visibility tests to filter.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Core/Date.h"
#include "Providers/Model/ProviderModels.h"

namespace meterlark::testing {

// Fixed instants: 2025-01-06 12:00:00 UTC.
inline constexpr Date kNow = Date::fromUnix(1736164800.0);

// resetIn and window are in seconds, so resetIn 3600 puts the reset one hour after kNow.
inline SectionHeadline makeHeadline(std::string id, std::string label, double left,
                                    std::optional<double> resetIn = std::nullopt,
                                    std::optional<double> window = std::nullopt) {
    SectionHeadline h;
    h.id = std::move(id);
    h.windowLabel = std::move(label);
    h.fractionLeft = left;
    if (resetIn) h.resetsAt = kNow.adding(*resetIn);
    h.windowDuration = window;
    return h;
}

// A Codex-like section: five-hour and weekly gauges with their meters and deadlines, credits.
inline ProviderSection codexSection() {
    ProviderSection s;
    s.headlines = {makeHeadline("five-hour", "5-hour limit", 0.8, 3600, 18000),
                   makeHeadline("weekly", "Weekly limit", 0.3, 3.5 * 86400, 604800)};
    // The five-hour and weekly meters share labels with the headlines, which is how visibility
    // treats them as already drawn by a gauge. code-review has no matching headline.
    s.meters = {{"five-hour-limit", "5-hour limit", 0.2, false},
                {"weekly-limit", "Weekly limit", 0.7, false},
                {"code-review", "Code review", 0.25, false}};
    s.deadlines = {{"five-hour-reset", "5-hour limit", kNow.adding(3600), false},
                   {"weekly-reset", "Weekly limit", kNow.adding(3.5 * 86400), false}};
    s.rows = {{"credits", "Credits", "1,250", false}, {"credit-spent-day", "Spent per day", "~40", true}};
    // Set one minute before kNow.
    s.lastUpdated = kNow.adding(-60);
    return s;
}

}  // namespace meterlark::testing
