#pragma once

#include <cstdint>
#include <limits>

#include "Core/Saturating.h"

namespace meterlark {

// Token counts of Mistral Vibe usage. Cached input is part of input and reasoning part of output.
struct VibeTokenTotals {
    int64_t inputTokens = 0;
    int64_t cachedInputTokens = 0;
    int64_t outputTokens = 0;
    int64_t reasoningTokens = 0;

    constexpr bool isZero() const {
        return inputTokens == 0 && cachedInputTokens == 0 && outputTokens == 0 && reasoningTokens == 0;
    }

    // Field by field, saturating.
    constexpr VibeTokenTotals& operator+=(const VibeTokenTotals& other) {
        inputTokens = saturatingAdd(inputTokens, other.inputTokens);
        cachedInputTokens = saturatingAdd(cachedInputTokens, other.cachedInputTokens);
        outputTokens = saturatingAdd(outputTokens, other.outputTokens);
        reasoningTokens = saturatingAdd(reasoningTokens, other.reasoningTokens);
        return *this;
    }
    friend constexpr VibeTokenTotals operator+(VibeTokenTotals a, const VibeTokenTotals& b) { return a += b; }

    friend bool operator==(const VibeTokenTotals&, const VibeTokenTotals&) = default;
};

}  // namespace meterlark
