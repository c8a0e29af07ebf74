#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Core/Date.h"
#include "Core/Decimal.h"
#include "Providers/Codex/UsageSnapshot.h"

namespace meterlark {

class JsonValue;

// Reads the two bodies of the Codex service. Every body is read twice, as a generic JSON tree and
// as a typed envelope of exact decimals, and a window length or pass count is believed only where
// both readings agree. Anything that cannot be read exactly counts as absent; only a usage body
// that is not a JSON object fails.
namespace UsageResponseDecoder {

enum class DecodeError { invalidResponse };

using UsageResult = std::variant<UsageSnapshot, DecodeError>;

// The usage body; `fetchedAt` is stored as the snapshot's fetch time.
UsageResult decodeUsage(std::string_view body, Date fetchedAt);

// The snapshot with `resets` replaced by what the reset-credit body tells about the passes;
// never fails. Passes expiring at or before `now` are ignored.
UsageSnapshot addingResetDetails(std::string_view body, const UsageSnapshot& snapshot, Date now);

// The value readers, exposed for tests and fuzzing. Each takes a value of the generic tree, which
// may be missing (nullptr).
namespace detail {

// A JSON Boolean only; never a number or a string.
std::optional<bool> boolean(const JsonValue* value);
// Any finite JSON number (never a Boolean) as a double.
std::optional<double> number(const JsonValue* value);
// A JSON integer literal (no fraction, no exponent) that fits a signed 64-bit integer.
std::optional<int64_t> wireInteger(const JsonValue* value);
// wireInteger(value) when it is 0 or more and the envelope's exact decimal agrees with it.
std::optional<int64_t> count(const JsonValue* value, const std::optional<Decimal>& exact);
// An exact decimal from a JSON string of plain decimal notation with at most 38 significant
// digits; never from a JSON number.
std::optional<Decimal> decimal(const JsonValue* value);
// "+007.50" gives "7.5", "-0.00" gives "0", ".5" gives "0.5", "12." gives "12".
std::string canonicalDecimal(std::string_view text);
// A strict ISO-8601 date-time string: YYYY-MM-DDTHH:MM:SS, an optional fraction, then "Z" or an
// offset ±HH:MM; the fields must name a real calendar time.
std::optional<Date> isoDate(const JsonValue* value);
std::optional<Date> isoDate(std::string_view text);

}  // namespace detail
}  // namespace UsageResponseDecoder
}  // namespace meterlark
