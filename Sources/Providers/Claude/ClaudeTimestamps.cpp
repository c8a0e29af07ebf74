#include "Providers/Claude/ClaudeTimestamps.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Core/Iso8601.h"

namespace meterlark::claude_time {

namespace {

constexpr double kLatestEpochSeconds = 253402300799.0;  // 9999-12-31 23:59:59 UTC

// An offset past 23:59 leaves a session-log timestamp in UTC and refuses a reset time.
constexpr Iso8601Rules kLogTimestampRules{Iso8601Rules::Offset::upTo23h59ElseUtc,
                                          Iso8601Rules::Fraction::dropped, true};
constexpr Iso8601Rules kResetTimeRules{Iso8601Rules::Offset::upTo23h59, Iso8601Rules::Fraction::kept, true};

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::optional<int64_t> logTimestampUnixSeconds(std::string_view text) {
    std::optional<Iso8601Time> time = readIso8601(text, kLogTimestampRules);
    if (!time) return std::nullopt;
    return time->unixSeconds;
}

std::optional<Date> internetDateTime(std::string_view text) {
    std::optional<Iso8601Time> time = readIso8601(text, kResetTimeRules);
    if (!time) return std::nullopt;
    return time->date();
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
    if (end != copy.c_str() + copy.size() || end == copy.c_str()) return std::nullopt;
    return epochDate(value);
}

}  // namespace meterlark::claude_time
