// Journal bytes straight into the scan's line reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Providers/Vibe/VibeJournalTally.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    meterlark::vibe_detail::JournalTally tally = meterlark::vibe_detail::tallyJournal(bytes);
    // For any input, none of the tally's counts or token totals may come out negative.
    if (tally.usageRows < 0 || tally.malformed < 0 || tally.totals.inputTokens < 0 ||
        tally.totals.outputTokens < 0) {
        __builtin_trap();
    }
    return 0;
}
