#pragma once

#include <cstdint>
#include <string_view>

#include "Providers/Vibe/VibeTokenTotals.h"

namespace meterlark::vibe_detail {

// What the scan takes from one journal file's bytes, for checking the line reader on its own.
struct JournalTally {
    VibeTokenTotals totals;
    int64_t usageRows = 0;
    int64_t coreInputs = 0;  // core inputs that carry a time
    int64_t malformed = 0;

    friend bool operator==(const JournalTally&, const JournalTally&) = default;
};

JournalTally tallyJournal(std::string_view bytes);

}  // namespace meterlark::vibe_detail
