#pragma once

#include <cstdint>
#include <optional>

namespace meterlark {

// Calendar fields of an instant in the proleptic Gregorian (ISO 8601) calendar.
struct CivilDateTime {
    int64_t year = 1970;
    int month = 1;   // 1...12
    int day = 1;     // 1...31
    int hour = 0;    // 0...23
    int minute = 0;  // 0...59
    int second = 0;  // 0...59

    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

// Days from 1970-01-01 to the given civil date (month and day may be out of range: they are
// carried like a calendar would carry them).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);

// Unix seconds of fields read as UTC, provided they name a real time: month 1...12, a day the
// month has, hour 0...23, minute and second 0...59 (so 30 February, hour 24 and second 60 give
// nothing). Years beyond +-1,000,000 give nothing too.
std::optional<int64_t> unixSecondsFromValidCivil(const CivilDateTime& fields);

// The UTC fields of Unix seconds.
CivilDateTime civilFromUnixSeconds(int64_t unixSeconds);

}  // namespace meterlark
