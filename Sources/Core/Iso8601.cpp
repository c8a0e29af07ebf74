/*
 * Reads an ISO-8601 date-time in two stages. split checks the fixed layout and cuts the text into
 * numeric fields, fraction digits and an offset, without judging their ranges. readIso8601 then
 * applies the caller's Iso8601Rules for year zero, offset bounds and the fraction, and turns the
 * civil fields into Unix seconds with the offset taken off. iso8601OffsetSeconds is the offset
 * check, also exposed on its own.
 */
#include "Core/Iso8601.h"

#include <charconv>
#include <string>
#include <system_error>

#include "Core/CivilTime.h"

namespace meterlark {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool digitsAt(std::string_view text, size_t at, size_t count) {
    // A run that would pass the end is refused, so split can probe fixed positions without
    // checking the length first; any text shorter than 19 characters fails here.
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return false;
    }
    return true;
}

// Callers check the run with digitsAt first; at most four digits are read, so the int cannot
// overflow.
int number(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// The pieces of a text of the shared shape, before any rule is applied.
struct Pieces {
    CivilDateTime fields;
    std::string_view fractionDigits;  // empty without a fraction
    // Stays true for "Z", which leaves the offset fields at zero.
    bool utc = true;
    bool negativeOffset = false;
    // Raw two-digit values 0...99, not yet checked against any rule; the sign is kept apart in
    // negativeOffset.
    int offsetHours = 0;
    int offsetMinutes = 0;
};

std::optional<Pieces> split(std::string_view text) {
    // 0123456789012345678
    // YYYY-MM-DDTHH:MM:SS
    if (!digitsAt(text, 0, 4) || !digitsAt(text, 5, 2) || !digitsAt(text, 8, 2) || !digitsAt(text, 11, 2) ||
        !digitsAt(text, 14, 2) || !digitsAt(text, 17, 2)) {
        return std::nullopt;
    }
    // Only this one layout with an uppercase T is accepted: no space separator, lowercase t or
    // basic format without separators.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    Pieces pieces;
    pieces.fields = {number(text, 0, 4),  number(text, 5, 2),  number(text, 8, 2),
                     number(text, 11, 2), number(text, 14, 2), number(text, 17, 2)};
    size_t i = 19;
    // The fraction takes every following digit however many, but a dot must be followed by at
    // least one, so "12:00:00.Z" fails.
    if (i < text.size() && text[i] == '.') {
        const size_t start = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i == start) return std::nullopt;
        // A view into the caller's text; readIso8601 uses it before returning.
        pieces.fractionDigits = text.substr(start, i - start);
    }
    // The suffix must end the text exactly: "Z" alone or six characters ±HH:MM, so lowercase z,
    // ±HHMM and trailing characters fail.
    if (i + 1 == text.size() && text[i] == 'Z') return pieces;
    if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && digitsAt(text, i + 1, 2) &&
        text[i + 3] == ':' && digitsAt(text, i + 4, 2)) {
        pieces.utc = false;
        pieces.negativeOffset = text[i] == '-';
        pieces.offsetHours = number(text, i + 1, 2);
        pieces.offsetMinutes = number(text, i + 4, 2);
        return pieces;
    }
    return std::nullopt;
}

}  // namespace

// Example: -05:30 under upTo18Hours has 330 ≤ 1080 minutes and gives -(18000 + 1800) = -19800.
// +19:00 passes upTo23h59 but not upTo18Hours. +24:00 fails both 23h59 rules: it refuses the text
// under upTo23h59 and gives 0 under upTo23h59ElseUtc.
std::optional<int> iso8601OffsetSeconds(bool negative, int hours, int minutes, Iso8601Rules::Offset rule) {
    using Offset = Iso8601Rules::Offset;
    bool accepted = false;
    switch (rule) {
        case Offset::upTo23h59:
        case Offset::upTo23h59ElseUtc:
            accepted = hours <= 23 && minutes <= 59;
            break;
        case Offset::upTo18Hours:
            // +18:00 (1080 minutes) is the farthest accepted; +18:01 makes 1081 and is refused.
            accepted = minutes <= 59 && hours * 60 + minutes <= 18 * 60;
            break;
    }
    if (!accepted) {
        if (rule == Offset::upTo23h59ElseUtc) return 0;
        return std::nullopt;
    }
    const int seconds = hours * 3600 + minutes * 60;
    return negative ? -seconds : seconds;
}

std::optional<Iso8601Time> readIso8601(std::string_view text, const Iso8601Rules& rules) {
    const std::optional<Pieces> pieces = split(text);
    if (!pieces) return std::nullopt;
    // The year has four digits, so only year 0 is affected by this rule.
    if (!rules.allowsYearZero && pieces->fields.year < 1) return std::nullopt;
    std::optional<int> offset = 0;
    if (!pieces->utc) {
        offset = iso8601OffsetSeconds(pieces->negativeOffset, pieces->offsetHours, pieces->offsetMinutes,
                                      rules.offset);
        if (!offset) return std::nullopt;
    }
    // The fields are turned into seconds as if they were UTC; when they do not name a valid time,
    // nothing comes back and the text is refused.
    const std::optional<int64_t> local = unixSecondsFromValidCivil(pieces->fields);
    if (!local) return std::nullopt;

    // Local time minus offset gives UTC: 12:00+02:00 becomes 10:00 UTC, 7200 seconds less.
    Iso8601Time time{*local - *offset, 0};
    if (rules.fraction != Iso8601Rules::Fraction::dropped && !pieces->fractionDigits.empty()) {
        // "0.ddd": digits only, so the reading depends on neither the locale nor blanks. A value
        // too small for a double leaves 0 behind.
        std::string fractionText = "0.";
        fractionText.append(pieces->fractionDigits);
        const auto [end, error] =
            std::from_chars(fractionText.data(), fractionText.data() + fractionText.size(), time.fraction);
        if (error != std::errc()) {
            // from_chars reports result_out_of_range for a nonzero value too small for a double;
            // all-zero digits read as 0 without an error.
            if (rules.fraction == Iso8601Rules::Fraction::keptUnlessUnderflowing) return std::nullopt;
            time.fraction = 0;
        }
    }
    return time;
}

}  // namespace meterlark
