/*
 * Prices Vibe token totals with the rate card and sums a cost estimate over sessions or per-window
 * shares. Both costEstimate overloads reduce their input to Entry pointers into the caller's
 * vectors, so those vectors must outlive the call. Both then share one pricing loop.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Providers/Vibe/VibeRateCard.h"
#include "Providers/Vibe/VibeUsageProvider.h"

namespace meterlark {
namespace {

struct Entry {
    const std::optional<std::string>* modelName;
    const VibeTokenTotals* totals;
};

// Prices are per million tokens. Example: 2,000,000 input tokens, 500,000 of them cached, at input
// 0.4 and cached 0.1 cost (1,500,000 × 0.4 + 500,000 × 0.1) / 1,000,000 = 0.65.
Decimal cost(const VibeTokenTotals& totals, const VibeRateCard::PriceTriple& prices) {
    // Cached input is part of input; with more cached than input only the cached part is priced.
    int64_t uncached = totals.inputTokens - totals.cachedInputTokens;  // both are non-negative
    // With 100 input and 150 cached tokens, uncached is clamped from -50 to 0.
    if (uncached < 1) uncached = 0;
    static const Decimal kMillion = Decimal::fromInt64(1'000'000);
    Decimal sum = Decimal::fromInt64(uncached) * prices.input +
                  Decimal::fromInt64(totals.cachedInputTokens) * prices.cached +
                  Decimal::fromInt64(totals.outputTokens) * prices.output;
    return sum / kMillion;
}

std::optional<VibeCostEstimate> estimate(const std::vector<Entry>& entries) {
    // No entries gives nothing. Entries that are all unpriced still give an estimate, with a zero
    // total and only unpricedCount set.
    if (entries.empty()) return std::nullopt;
    VibeCostEstimate result;
    for (const Entry& entry : entries) {
        std::optional<VibeRateCard::PriceTriple> prices;
        // A session with no model name counts as unpriced, as does a name the rate card does not
        // know.
        if (*entry.modelName) prices = VibeRateCard::lookup(**entry.modelName);
        if (!prices) {
            ++result.unpricedCount;
            continue;
        }
        ++result.pricedCount;
        result.total += cost(*entry.totals, *prices);
    }
    return result;
}

}  // namespace

std::optional<VibeCostEstimate> VibeUsageProvider::costEstimate(
    const std::vector<VibeSessionUsage>& sessions) {
    std::vector<Entry> entries;
    for (const VibeSessionUsage& session : sessions) {
        // Sessions with zero totals are skipped and so count as neither priced nor unpriced.
        // Window shares, by contrast, are all taken as they are.
        if (!session.totals.isZero()) entries.push_back({&session.modelName, &session.totals});
    }
    return estimate(entries);
}

std::optional<VibeCostEstimate> VibeUsageProvider::costEstimate(
    const std::vector<VibeWindowSessionTotals>& shares) {
    std::vector<Entry> entries;
    entries.reserve(shares.size());
    for (const VibeWindowSessionTotals& share : shares)
        entries.push_back({&share.modelName, &share.totals});
    return estimate(entries);
}

}  // namespace meterlark
