#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Core/Date.h"

namespace meterlark::claude_time {

// An internet date-time is a whole text of the form YYYY-MM-DDTHH:MM:SS, an optional fraction of
// one or more digits, then "Z" or +HH:MM / -HH:MM.

// The strict reading of a session-log timestamp, in whole Unix seconds: the text must have that
// form and name a real UTC time (no 30 February, hour 24 or second 60). The fraction is
// dropped. An offset whose hours pass 23 or minutes pass 59 is ignored (read as UTC).
std::optional<int64_t> logTimestampUnixSeconds(std::string_view text);

// An internet date-time as a reset time: the pattern above, real field values and an offset of
// at most 23:59; the fraction is kept.
std::optional<Date> internetDateTime(std::string_view text);

// Seconds since 1970 written as a C-locale floating-point number (the whole text, no blanks):
// a date only when the value is finite, above 0 and at most 9999-12-31 23:59:59 UTC.
std::optional<Date> epochDate(std::string_view text);
std::optional<Date> epochDate(double seconds);

}  // namespace meterlark::claude_time
