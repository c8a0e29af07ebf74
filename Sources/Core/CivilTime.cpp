/*
 * Converts between Gregorian calendar fields and Unix seconds in UTC. Day counts are built from
 * 400-year eras of 146097 days, with each year starting in March so the leap day falls at its end.
 */
#include "CivilTime.h"

namespace meterlark {

namespace {

// Rounds toward negative infinity: floorDiv(-1, 12) is -1, where plain division gives 0.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool isLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int64_t y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

}  // namespace

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Carry months into years first, then use the era-based algorithm.
    year += floorDiv(month - 1, 12);
    // Month 13 becomes January of the next year, and month 0 becomes December of the previous one.
    month = month - 12 * floorDiv(month - 1, 12);
    // Years start in March, so January and February count with the previous year.
    year -= month <= 2;
    const int64_t era = floorDiv(year, 400);
    const int64_t yoe = year - era * 400;
    // Gives the day of the year counted from 1 March: 0 for 1 March and 306 for 1 January.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check with 1970-01-01: year 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
    // 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

std::optional<int64_t> unixSecondsFromValidCivil(const CivilDateTime& f) {
    // The year bound keeps the day count times 86400 well within int64.
    if (f.year < -1000000 || f.year > 1000000) return std::nullopt;
    if (f.month < 1 || f.month > 12) return std::nullopt;
    if (f.day < 1 || f.day > daysInMonth(f.year, f.month)) return std::nullopt;
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59) {
        return std::nullopt;
    }
    return daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

CivilDateTime civilFromUnixSeconds(int64_t unixSeconds) {
    // Floor division keeps secs within 0 to 86399 before 1970: -1 gives day -1 at 23:59:59.
    const int64_t days = floorDiv(unixSeconds, 86400);
    const int64_t secs = unixSeconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Removes the era's leap days before dividing, which gives a year of the era from 0 to 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February of the next year.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    CivilDateTime out;
    out.year = yoe + era * 400 + (m <= 2);
    out.month = static_cast<int>(m);
    out.day = static_cast<int>(d);
    out.hour = static_cast<int>(secs / 3600);
    out.minute = static_cast<int>((secs % 3600) / 60);
    out.second = static_cast<int>(secs % 60);
    return out;
}

}  // namespace meterlark
