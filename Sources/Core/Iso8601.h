#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Core/Date.h"

namespace meterlark {

// What the formats that write ISO-8601 date-times disagree on. Every one of them takes the whole
// text as YYYY-MM-DDTHH:MM:SS, an optional fraction of one or more digits, then "Z" or ±HH:MM, with
// fields that name a real time (no 13th month, 30 February, hour 24 or second 60).
struct Iso8601Rules {
    enum class Offset {
        // Hours 0...23 and minutes 0...59; any other offset refuses the text.
        upTo23h59,
        // Minutes 0...59 and no further from UTC than 18:00, as far as any time zone lies; any
        // other offset refuses the text.
        upTo18Hours,
        // As upTo23h59, but any other offset is ignored: the time reads as UTC.
        upTo23h59ElseUtc,
    };
    enum class Fraction {
        // Added to the seconds; digits too many for a double round, a run of nines up to 1.
        kept,
        // As kept, but a fraction whose digits are not all zero and whose value is yet too small
        // for a double, so that it would read as 0, refuses the text.
        keptUnlessUnderflowing,
        // Whole seconds only.
        dropped,
    };

    Offset offset = Offset::upTo23h59;
    Fraction fraction = Fraction::kept;
    bool allowsYearZero = true;
};

// An instant read from an ISO-8601 date-time.
struct Iso8601Time {
    int64_t unixSeconds = 0;  // whole seconds, the offset applied
    double fraction = 0;      // 0...1; 0 when the rules drop it

    Date date() const { return Date::fromUnix(static_cast<double>(unixSeconds) + fraction); }
};

std::optional<Iso8601Time> readIso8601(std::string_view text, const Iso8601Rules& rules);

// Seconds east of UTC of an offset of `hours` and `minutes` (each 0...99) under `rule`; nothing
// when the rule refuses it, 0 when the rule reads it as UTC.
std::optional<int> iso8601OffsetSeconds(bool negative, int hours, int minutes, Iso8601Rules::Offset rule);

}  // namespace meterlark
