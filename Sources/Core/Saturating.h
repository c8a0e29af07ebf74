#pragma once

#include <cstdint>
#include <limits>

namespace meterlark {

// Adds two counts, pinning the result at the ends of the signed 64-bit range instead of
// overflowing: absurd counts in outside data must not wrap into negative totals.
constexpr int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return result;
}

}  // namespace meterlark
