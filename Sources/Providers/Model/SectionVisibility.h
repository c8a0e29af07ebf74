#pragma once

#include <string>
#include <vector>

#include "Providers/Model/ProviderModels.h"

namespace meterlark {

// Filters that hide Codex's five-hour items unless the user asked for them. Every other
// provider sees its section unfiltered. Results keep the section's order.
struct SectionVisibility {
    static std::vector<SectionHeadline> headlines(const ProviderSection& section,
                                                  const std::string& providerID, bool showFiveHourLimit);
    static std::vector<SectionMeter> meters(const ProviderSection& section, const std::string& providerID,
                                            bool showFiveHourLimit);
    static std::vector<SectionDeadline> deadlines(const ProviderSection& section,
                                                  const std::string& providerID, bool showFiveHourLimit);
    // The visible meters that no visible headline gauge already stands for (matched by label).
    static std::vector<SectionMeter> secondaryMeters(const ProviderSection& section,
                                                     const std::string& providerID, bool showFiveHourLimit);
};

}  // namespace meterlark
