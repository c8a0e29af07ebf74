// The usage body of the Codex service, decoded and turned into a section.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Providers/Codex/CodexUsageService.h"
#include "Providers/Codex/UsageResponseDecoder.h"

using namespace meterlark;

namespace {

// Aborts on a non-finite used percentage, or on a reset time not after zero Unix seconds or beyond
// the upper bound.
void checkWindow(const std::optional<QuotaWindow>& window) {
    if (!window) return;
    if (!std::isfinite(window->usedPercentage)) std::abort();
    if (window->resetsAt &&
        !(window->resetsAt->unixSeconds() > 0 && window->resetsAt->unixSeconds() <= 253402300799.0)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto result = UsageResponseDecoder::decodeUsage(body, Date::fromUnix(1735689600));
    // Any other alternative of the result means the body was refused, which is not a failure.
    const auto* snapshot = std::get_if<UsageSnapshot>(&result);
    if (!snapshot) return 0;
    checkWindow(snapshot->weekly);
    checkWindow(snapshot->fiveHour);
    if (snapshot->resets.availableCount && *snapshot->resets.availableCount < 0) std::abort();
    if (auto amount = snapshot->credits.amount(); amount && amount->isNaN()) std::abort();

    // Built with an empty second argument and the en_US locale; every meter and headline fraction
    // must stay in 0 to 1, and the negated tests also catch NaN.
    const ProviderSection section = CodexUsageService::section(*snapshot, {}, "en_US");
    for (const auto& meter : section.meters) {
        if (!(meter.fraction >= 0 && meter.fraction <= 1)) std::abort();
    }
    for (const auto& headline : section.headlines) {
        if (!(headline.fractionLeft >= 0 && headline.fractionLeft <= 1)) std::abort();
    }
    return 0;
}
