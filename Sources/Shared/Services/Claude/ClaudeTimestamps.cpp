/*
 * Parses log timestamps shaped YYYY-MM-DDTHH:MM:SS, with an optional fraction and a "Z" or ±HH:MM
 * zone, and epoch-second numbers, into Unix seconds or Date values. split does the shape check
 * that the three timestamp functions share, and unixSecondsFromValidCivil judges whether the
 * calendar fields are valid. Numeric text goes through strtod_l with one C locale made once, so
 * the user's decimal separator never matters.
 */
#include "Services/Claude/ClaudeTimestamps.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Support/CivilTime.h"

namespace meterlark::claude_time {

namespace {

constexpr double kLatestEpochSeconds = 253402300799.0;  // 9999-12-31 23:59:59 UTC

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool digitsAt(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return false;
    }
    return true;
}

// Callers check the digits with digitsAt first; this function checks neither bounds nor digits.
int number(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

struct Parts {
    CivilDateTime fields;
    size_t fractionStart = 0;  // index of the '.' or of the zone when there is no fraction
    size_t zoneStart = 0;
    bool utc = true;
    int offsetSign = 0;
    int offsetHours = 0;
    int offsetMinutes = 0;
};

std::optional<Parts> split(std::string_view text) {
    // 0123456789012345678
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20) return std::nullopt;
    if (!digitsAt(text, 0, 4) || text[4] != '-' || !digitsAt(text, 5, 2) || text[7] != '-' ||
        !digitsAt(text, 8, 2) || text[10] != 'T' || !digitsAt(text, 11, 2) || text[13] != ':' ||
        !digitsAt(text, 14, 2) || text[16] != ':' || !digitsAt(text, 17, 2)) {
        return std::nullopt;
    }
    Parts parts;
    parts.fields = {number(text, 0, 4),  number(text, 5, 2),  number(text, 8, 2),
                    number(text, 11, 2), number(text, 14, 2), number(text, 17, 2)};
    size_t i = 19;
    parts.fractionStart = i;
    // A '.' needs at least one digit after it; beyond that the number of fraction digits is
    // unlimited.
    if (text[i] == '.') {
        size_t digits = i + 1;
        while (digits < text.size() && isDigit(text[digits]))
            ++digits;
        if (digits == i + 1) return std::nullopt;
        i = digits;
    }
    parts.zoneStart = i;
    // The zone must end the text exactly; any trailing characters reject the whole timestamp.
    if (i + 1 == text.size() && text[i] == 'Z') return parts;
    if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && digitsAt(text, i + 1, 2) &&
        text[i + 3] == ':' && digitsAt(text, i + 4, 2)) {
        // Offset ranges are not checked here; each caller applies its own rule.
        parts.utc = false;
        parts.offsetSign = text[i] == '+' ? 1 : -1;
        parts.offsetHours = number(text, i + 1, 2);
        parts.offsetMinutes = number(text, i + 4, 2);
        return parts;
    }
    return std::nullopt;
}

locale_t cLocale() {
    // Created on the first call and kept for the life of the process; initialisation of a
    // function-local static is thread-safe.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

bool matchesInternetDateTime(std::string_view text) {
    return split(text).has_value();
}

std::optional<int64_t> logTimestampUnixSeconds(std::string_view text) {
    auto parts = split(text);
    if (!parts) return std::nullopt;
    auto seconds = unixSecondsFromValidCivil(parts->fields);
    if (!seconds) return std::nullopt;
    // Subtracting the offset gives UTC: "+02:00" takes 7,200 seconds off. An offset past 23:59 is
    // not applied, and any fraction is dropped.
    if (!parts->utc && parts->offsetHours <= 23 && parts->offsetMinutes <= 59) {
        *seconds -= parts->offsetSign * (parts->offsetHours * 3600 + parts->offsetMinutes * 60);
    }
    return seconds;
}

std::optional<Date> internetDateTime(std::string_view text) {
    auto parts = split(text);
    if (!parts) return std::nullopt;
    // Unlike logTimestampUnixSeconds, this function rejects the whole text when the offset is out
    // of range.
    if (!parts->utc && (parts->offsetHours > 23 || parts->offsetMinutes > 59)) return std::nullopt;
    auto seconds = unixSecondsFromValidCivil(parts->fields);
    if (!seconds) return std::nullopt;
    if (!parts->utc) *seconds -= parts->offsetSign * (parts->offsetHours * 3600 + parts->offsetMinutes * 60);
    double fraction = 0;
    if (parts->zoneStart > parts->fractionStart) {
        // "0.ddd": digits only, so strtod cannot be misled by the locale or by blanks.
        std::string fractionText = "0";
        fractionText.append(text.substr(parts->fractionStart, parts->zoneStart - parts->fractionStart));
        fraction = strtod_l(fractionText.c_str(), nullptr, cLocale());
    }
    return Date::fromUnix(static_cast<double>(*seconds) + fraction);
}

std::optional<Date> epochDate(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kLatestEpochSeconds) return std::nullopt;
    return Date::fromUnix(seconds);
}

std::optional<Date> epochDate(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned char first = static_cast<unsigned char>(text.front());
    // strtod would skip leading blanks; the whole text must be the number.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    std::string copy(text);  // NUL-terminated; an inner NUL ends the parse early and fails below
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    // The whole text must be consumed and the parse must not be empty; "inf" or "nan" parse here
    // but then fail the finite check in epochDate(double).
    if (end != copy.c_str() + copy.size() || end == copy.c_str()) return std::nullopt;
    return epochDate(value);
}

}  // namespace meterlark::claude_time
