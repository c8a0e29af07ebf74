#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Decimal.h"

namespace meterlark {

// US-dollar prices per million tokens for the models Meterlark knows.
namespace VibeRateCard {

struct PriceTriple {
    Decimal input;
    Decimal cached;
    Decimal output;

    friend bool operator==(const PriceTriple&, const PriceTriple&) = default;
};

const PriceTriple& medium3_5();
const PriceTriple& glm5_3();

// Model key -> prices; built once, safe from any thread.
const std::map<std::string, PriceTriple, std::less<>>& prices();

// The prices of a model name: its lower-cased form trimmed of white space and line ends must be
// exactly one of the keys.
std::optional<PriceTriple> lookup(std::string_view modelName);

}  // namespace VibeRateCard
}  // namespace meterlark
