// The reset-credit body of the Codex service. The first byte picks the pass count the usage body
// reported; the rest is the body.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Providers/Codex/UsageResponseDecoder.h"

using namespace meterlark;
using Quality = ResetSummary::DetailQuality;
using ExpiryKind = ResetSummary::Expiry::Kind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte.
    if (size == 0) return 0;
    const Date now = Date::fromUnix(1735689600);
    UsageSnapshot snapshot;
    snapshot.fetchedAt = now;
    const uint8_t selector = data[0];
    // Selectors below 250 set a count of 0 to 5 (13 gives 1); 250 to 255 leave it unset.
    if (selector < 250) snapshot.resets.availableCount = selector % 6;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const UsageSnapshot result = UsageResponseDecoder::addingResetDetails(body, snapshot, now);
    // The reset body may only add details: the count, fetch time and credits must come through
    // unchanged.
    if (result.resets.availableCount != snapshot.resets.availableCount) std::abort();
    if (result.fetchedAt != snapshot.fetchedAt || result.credits != snapshot.credits) std::abort();
    const auto& resets = result.resets;
    // Complete quality and a next expiry must go together, and any expiry date must be after now.
    if (resets.detailQuality == Quality::complete && resets.expiry.kind() != ExpiryKind::next) std::abort();
    if (resets.expiry.kind() == ExpiryKind::next && resets.detailQuality != Quality::complete) std::abort();
    if (auto date = resets.expiry.date(); date && !(*date > now)) std::abort();

    // Result ignored; run for crashes only.
    UsageResponseDecoder::detail::isoDate(body);
    return 0;
}
