#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meterlark {

class JsonValue;

namespace vibe_detail {

// A counting number of the store's JSON: an integer literal (no fraction, no exponent, never a
// Boolean) that fits a signed 64-bit integer and is 0 or more.
std::optional<int64_t> nonnegativeInt(const JsonValue* value);

// A store name: one or more ASCII letters, digits, points, underscores or hyphens, and neither
// "." nor "..". Such a name never leads out of the folder it is joined to.
bool isStoreName(std::string_view text);

// "journal/" followed by exactly 16 decimal digits and ".jsonl".
bool isRecoveryJournalPath(std::string_view text);

// The lower-cased (ASCII) form, for rate-card keys, which are ASCII.
std::string asciiLowercased(std::string_view text);

}  // namespace vibe_detail
}  // namespace meterlark
