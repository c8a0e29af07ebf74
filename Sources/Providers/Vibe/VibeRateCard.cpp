/*
 * Keeps a fixed table of per-million-token prices keyed by model name. The dotted, hyphenated and
 * "-latest" spellings of a model all point to one shared triple, built once as a function-local
 * static. A lookup only finds an exact key, with no prefix or fuzzy matching.
 */
#include "Providers/Vibe/VibeRateCard.h"

#include "Core/UnicodeText.h"
#include "Providers/Vibe/VibeText.h"

namespace meterlark::VibeRateCard {
namespace {

// Prices are written as texts so they stay exact.
Decimal price(std::string_view text) {
    // A text that does not parse gives a NaN decimal rather than a failure, so a bad price literal
    // shows up as NaN in every cost worked out from it.
    return Decimal::parse(text).value_or(Decimal::nan());
}

}  // namespace

const PriceTriple& medium3_5() {
    static const PriceTriple triple{price("1.50"), price("0.15"), price("7.50")};
    return triple;
}

const PriceTriple& glm5_3() {
    static const PriceTriple triple{price("1.40"), price("0.26"), price("4.40")};
    return triple;
}

const std::map<std::string, PriceTriple, std::less<>>& prices() {
    static const std::map<std::string, PriceTriple, std::less<>> card{
        {"mistral-medium-3.5", medium3_5()},
        {"mistral-medium-3-5", medium3_5()},
        {"mistral-medium-3.5-latest", medium3_5()},
        {"mistral-medium-3-5-latest", medium3_5()},
        {"zai-glm-5-3", glm5_3()},
        {"zai-glm-5.3", glm5_3()},
        {"zai-glm-5-3-latest", glm5_3()},
        {"zai-glm-5.3-latest", glm5_3()},
    };
    return card;
}

std::optional<PriceTriple> lookup(std::string_view modelName) {
    // For example, " MISTRAL-MEDIUM-3.5\n" becomes "mistral-medium-3.5" and matches, while
    // "mistral-medium" matches nothing.
    std::string key = vibe_detail::asciiLowercased(trimWhiteSpaceAndNewlines(modelName));
    auto it = prices().find(key);
    if (it == prices().end()) return std::nullopt;
    return it->second;
}

}  // namespace meterlark::VibeRateCard
