/*
 * Computes monthly reset instants for a day-of-month cycle with an ICU calendar in the given zone
 * and locale, or the defaults when they are empty. A candidate is local midnight of the reset day
 * in a month offset from the given date. The next reset tries this month and then the next one;
 * the previous reset looks only at the month before.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "Core/LocaleFormat.h"
#include "Providers/Vibe/VibeUsageProvider.h"

namespace meterlark {
namespace {

std::unique_ptr<icu::Calendar> makeCalendar(const VibeCalendar& calendar) {
    // An empty zone id means the default zone; createInstance adopts the zone pointer it is given.
    icu::TimeZone* zone =
        calendar.timeZoneId.empty()
            ? icu::TimeZone::createDefault()
            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneId));
    std::string localeId = calendar.localeId.empty() ? locale_format::defaultLocaleId() : calendar.localeId;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> result(
        icu::Calendar::createInstance(zone, icu::Locale(localeId.c_str()), status));
    if (U_FAILURE(status)) return nullptr;
    return result;
}

// Midnight at the start of the reset day in the month `monthOffset` months from `date`; the day is
// cut to the month's length.
std::optional<Date> resetCandidate(icu::Calendar& calendar, Date date, int monthOffset, int dayOfMonth) {
    UErrorCode status = U_ZERO_ERROR;
    // Clears fields left over from an earlier candidate, so each call starts fresh from setTime.
    calendar.clear();
    calendar.setTime(date.unixSeconds() * 1000.0, status);
    calendar.add(UCAL_MONTH, monthOffset, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Day 1 at midnight is set first, so getActualMaximum measures the target month.
    calendar.set(UCAL_DATE, 1);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    calendar.getTime(status);  // settles the month start
    if (U_FAILURE(status)) return std::nullopt;
    int32_t days = calendar.getActualMaximum(UCAL_DATE, status);
    // If the month's length cannot be read, 30 days are assumed and the error is cleared so the
    // final getTime can still succeed.
    if (U_FAILURE(status) || days < 1) {
        status = U_ZERO_ERROR;
        days = 30;
    }
    // For example, a reset day of 31 in a non-leap February gives 28 February at 00:00 local time.
    calendar.set(UCAL_DATE, std::min(dayOfMonth, static_cast<int>(days)));
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    UDate milliseconds = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(milliseconds)) return std::nullopt;
    return Date::fromUnix(milliseconds / 1000.0);
}

}  // namespace

std::optional<Date> VibeUsageProvider::nextResetDate(Date onOrAfter, int64_t dayOfMonth,
                                                     const VibeCalendar& calendar) {
    if (dayOfMonth < 1 || dayOfMonth > 31 || !onOrAfter.isFinite()) return std::nullopt;
    std::unique_ptr<icu::Calendar> cal = makeCalendar(calendar);
    if (!cal) return std::nullopt;
    // Offset 0 tries this month's reset; if that is not strictly after onOrAfter, offset 1 takes
    // next month's.
    for (int offset = 0; offset <= 1; ++offset) {
        std::optional<Date> candidate = resetCandidate(*cal, onOrAfter, offset, static_cast<int>(dayOfMonth));
        // A date exactly at a reset instant belongs to the period that starts there.
        if (candidate && *candidate > onOrAfter) return candidate;
    }
    return std::nullopt;
}

std::optional<Date> VibeUsageProvider::previousResetDate(Date before, int64_t dayOfMonth,
                                                         const VibeCalendar& calendar) {
    if (dayOfMonth < 1 || dayOfMonth > 31 || !before.isFinite()) return std::nullopt;
    std::unique_ptr<icu::Calendar> cal = makeCalendar(calendar);
    if (!cal) return std::nullopt;
    // Only the month before `before` is tried. For example, 15 May 00:00 with day 15 gives 15
    // April 00:00, the start of the period that ends at `before`.
    std::optional<Date> candidate = resetCandidate(*cal, before, -1, static_cast<int>(dayOfMonth));
    if (candidate && *candidate < before) return candidate;
    return std::nullopt;
}

}  // namespace meterlark
