#pragma once

#include <cmath>
#include <compare>

namespace meterlark {

// An absolute instant, held as seconds since 2001-01-01 00:00:00 UTC: the form the app's own
// JSON files store dates in.
struct Date {
    static constexpr double kUnixOffset = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds

    double secondsSinceReferenceDate = 0;

    static constexpr Date fromReference(double seconds) { return Date{seconds}; }
    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    static Date now();

    constexpr double unixSeconds() const { return secondsSinceReferenceDate + kUnixOffset; }
    bool isFinite() const { return std::isfinite(secondsSinceReferenceDate); }

    // Seconds from `other` to this instant.
    constexpr double secondsSince(Date other) const {
        return secondsSinceReferenceDate - other.secondsSinceReferenceDate;
    }
    constexpr Date adding(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }

    // Numeric comparison: a NaN date is never equal to anything, as with doubles.
    friend constexpr bool operator==(Date a, Date b) {
        return a.secondsSinceReferenceDate == b.secondsSinceReferenceDate;
    }
    friend constexpr std::partial_ordering operator<=>(Date a, Date b) {
        return a.secondsSinceReferenceDate <=> b.secondsSinceReferenceDate;
    }
};

}  // namespace meterlark
