// A usage endpoint body through the lenient decoder, the key summary and the window log line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Providers/Claude/ClaudeOAuthUsageService.h"
#include "Providers/Claude/ClaudeUsageProvider.h"

using namespace meterlark;

namespace {

// Written as the negation of the range test, so a NaN utilization aborts too; a reset time must be
// finite.
void checkWindow(const std::optional<ClaudeUsageWindow>& window) {
    if (!window) return;
    if (window->utilization && !(*window->utilization >= 0 && *window->utilization <= 1)) std::abort();
    if (window->resetsAt && !window->resetsAt->isFinite()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)ClaudeOAuthUsageService::keySummary(body);
    // A fixed date keeps each input's decoding the same from run to run.
    auto usage = ClaudeOAuthUsageService::decodeBody(body, Date::fromUnix(1748908800));
    if (!usage) return 0;
    checkWindow(usage->fiveHour);
    checkWindow(usage->sevenDay);
    checkWindow(usage->fable);
    (void)ClaudeOAuthUsageService::windowLog(usage->fiveHour);
    auto section = ClaudeUsageProvider::section(*usage);
    // Headline fractions must also land in 0 to 1, with NaN failing the test.
    for (const auto& headline : section.headlines) {
        if (!(headline.fractionLeft >= 0 && headline.fractionLeft <= 1)) std::abort();
    }
    return 0;
}
