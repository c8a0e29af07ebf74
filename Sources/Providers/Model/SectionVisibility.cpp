/*
 * Filters a provider section for display. When the five-hour setting is off, the Codex five-hour
 * headline, meter and deadline are removed, each matched by its own fixed id. secondaryMeters then
 * also removes the meters a visible gauge already shows. Each filter copies the kept items in
 * their original order, and any provider other than "codex" gets its full lists back.
 */
#include "Providers/Model/SectionVisibility.h"

#include <algorithm>

namespace meterlark {

namespace {

// Matches the literal "codex", the id kCodexProvider is filed under.
bool isCodexFiltered(const std::string& providerID, bool showFiveHourLimit) {
    return providerID == "codex" && !showFiveHourLimit;
}

template <typename T>
std::vector<T> without(const std::vector<T>& items, bool filter, const std::string& droppedID) {
    std::vector<T> kept;
    for (const T& item : items) {
        // Every item with the dropped id is removed, not just the first one.
        if (filter && item.id == droppedID) continue;
        kept.push_back(item);
    }
    return kept;
}

}  // namespace

std::vector<SectionHeadline> SectionVisibility::headlines(const ProviderSection& section,
                                                          const std::string& providerID,
                                                          bool showFiveHourLimit) {
    return without(section.headlines, isCodexFiltered(providerID, showFiveHourLimit), "five-hour");
}

std::vector<SectionMeter> SectionVisibility::meters(const ProviderSection& section,
                                                    const std::string& providerID, bool showFiveHourLimit) {
    return without(section.meters, isCodexFiltered(providerID, showFiveHourLimit), "five-hour-limit");
}

std::vector<SectionDeadline> SectionVisibility::deadlines(const ProviderSection& section,
                                                          const std::string& providerID,
                                                          bool showFiveHourLimit) {
    return without(section.deadlines, isCodexFiltered(providerID, showFiveHourLimit), "five-hour-reset");
}

std::vector<SectionMeter> SectionVisibility::secondaryMeters(const ProviderSection& section,
                                                             const std::string& providerID,
                                                             bool showFiveHourLimit) {
    const auto visible = headlines(section, providerID, showFiveHourLimit);
    std::vector<SectionMeter> result;
    // Both lists go through the same five-hour filter first, so only visible headlines can hide a
    // meter. A meter is hidden when its label equals a visible headline's windowLabel: a "Weekly"
    // meter is dropped when a visible gauge has windowLabel "Weekly".
    for (const SectionMeter& meter : meters(section, providerID, showFiveHourLimit)) {
        const bool shownByGauge =
            std::any_of(visible.begin(), visible.end(),
                        [&](const SectionHeadline& headline) { return headline.windowLabel == meter.label; });
        if (!shownByGauge) result.push_back(meter);
    }
    return result;
}

}  // namespace meterlark
