/*
 * Checks SectionVisibility filtering by provider id and by a flag that asks for five-hour items.
 * Only the exact id "codex" hides the five-hour headline, meter and deadline when the flag is
 * false. secondaryMeters further drops meters whose label matches a visible headline.
 */
#include "Providers/Model/SectionVisibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionSamples.h"

namespace meterlark {
namespace {

using testing::codexSection;

// Reduces an item list to its ids, so expectations compare ordered id lists.
std::vector<std::string> ids(const auto& items) {
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item.id);
    return result;
}

using Ids = std::vector<std::string>;

TEST(SectionVisibility, HidesCodexFiveHourItemsUnlessAsked) {
    const ProviderSection section = codexSection();
    EXPECT_EQ(ids(SectionVisibility::headlines(section, "codex", false)), Ids{"weekly"});
    EXPECT_EQ(ids(SectionVisibility::meters(section, "codex", false)), (Ids{"weekly-limit", "code-review"}));
    EXPECT_EQ(ids(SectionVisibility::deadlines(section, "codex", false)), Ids{"weekly-reset"});
    // The weekly meter is drawn by the weekly gauge already.
    EXPECT_EQ(ids(SectionVisibility::secondaryMeters(section, "codex", false)), Ids{"code-review"});

    // With the flag set, the five-hour meter is still not secondary, because its gauge is now
    // visible.
    EXPECT_EQ(ids(SectionVisibility::headlines(section, "codex", true)), (Ids{"five-hour", "weekly"}));
    EXPECT_EQ(ids(SectionVisibility::deadlines(section, "codex", true)),
              (Ids{"five-hour-reset", "weekly-reset"}));
    EXPECT_EQ(ids(SectionVisibility::secondaryMeters(section, "codex", true)), Ids{"code-review"});

    // Other providers, and an id that only resembles "codex", see everything.
    for (const char* provider : {"claude", "vibe", "Codex"}) {
        // The "Codex" case shows the id match is case-sensitive.
        EXPECT_EQ(ids(SectionVisibility::headlines(section, provider, false)), (Ids{"five-hour", "weekly"}));
        EXPECT_EQ(SectionVisibility::deadlines(section, provider, false).size(), 2u);
        EXPECT_EQ(ids(SectionVisibility::secondaryMeters(section, provider, false)), Ids{"code-review"});
    }
}

// Hiding goes by id, but pairing with a gauge goes by label. With the five-hour gauge hidden,
// "other" is not hidden and no visible gauge shares its label, so it is secondary. Once the gauge
// shows, its label covers "other" and the meter is dropped.
TEST(SectionVisibility, AHiddenHeadlineNoLongerStandsForItsMeter) {
    ProviderSection section = codexSection();
    // A meter labelled like the hidden five-hour gauge, but with another id, is a secondary meter.
    section.meters.push_back({"other", "5-hour limit", 0.5, false});
    EXPECT_EQ(ids(SectionVisibility::secondaryMeters(section, "codex", false)),
              (Ids{"code-review", "other"}));
    EXPECT_EQ(ids(SectionVisibility::secondaryMeters(section, "codex", true)), Ids{"code-review"});
}

}  // namespace
}  // namespace meterlark
