#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meterlark {

// The stored form of a shortcut, kept apart from the toolkit so its reader can be fuzzed alone.
struct ShortcutFields {
    uint32_t keyCode = 0;
    uint32_t carbonModifiers = 0;
    friend bool operator==(const ShortcutFields&, const ShortcutFields&) = default;
};

// {"keyCode":37,"carbonModifiers":6400}
std::string encodeShortcutJson(const ShortcutFields& fields);
// Both keys, in any order, each an unsigned 32-bit integer literal; anything else gives nothing.
std::optional<ShortcutFields> decodeShortcutJson(std::string_view text);

}  // namespace meterlark
