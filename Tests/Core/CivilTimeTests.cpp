/*
 * Tests the two-way conversion between civil date-time fields and Unix seconds.
 * unixSecondsFromValidCivil returns an empty optional for fields that name no real time, while
 * daysFromCivil carries out-of-range months and days into the next or previous ones instead of
 * refusing them. The round-trip test feeds civilFromUnixSeconds output back into the checked
 * conversion, so the two directions must agree field for field.
 */
#include <gtest/gtest.h>

#include "Core/CivilTime.h"

namespace meterlark {
namespace {

// Time parts default to midnight so that date-only cases stay short.
CivilDateTime civil(int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    CivilDateTime f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    f.second = s;
    return f;
}

TEST(CivilTime, KnownInstants) {
    EXPECT_EQ(unixSecondsFromValidCivil(civil(1970, 1, 1)), 0);
    EXPECT_EQ(unixSecondsFromValidCivil(civil(2001, 1, 1)), 978307200);
    EXPECT_EQ(unixSecondsFromValidCivil(civil(2024, 2, 29, 12, 30, 15)), 1709209815);
    EXPECT_EQ(unixSecondsFromValidCivil(civil(1969, 12, 31, 23, 59, 59)), -1);
    // 1900 is not a leap year, so this is 25508 whole days before the epoch: 25508 × 86400 =
    // 2203891200.
    EXPECT_EQ(unixSecondsFromValidCivil(civil(1900, 3, 1)), -2203891200);
    EXPECT_EQ(civilFromUnixSeconds(-1), civil(1969, 12, 31, 23, 59, 59));
    EXPECT_EQ(civilFromUnixSeconds(951782400), civil(2000, 2, 29));
}

TEST(CivilTime, RefusesFieldsThatNameNoRealTime) {
    // Covers a day past the month's end, February 29 in common years (including the century years
    // 1900 and 2100), month 0 and 13, day 0 and 32, hour 24 and -1, minute 60, second 60 (no leap
    // seconds), and years one beyond ±1000000.
    const CivilDateTime invalid[] = {
        civil(2024, 2, 30),          civil(2023, 2, 29),    civil(1900, 2, 29),    civil(2100, 2, 29),
        civil(2024, 4, 31),          civil(2024, 13, 1),    civil(2024, 0, 1),     civil(2024, 1, 0),
        civil(2024, 1, 32),          civil(2024, 1, 1, 24), civil(2024, 1, 1, -1), civil(2024, 1, 1, 0, 60),
        civil(2024, 1, 1, 0, 0, 60), civil(1000001, 1, 1),  civil(-1000001, 1, 1),
    };
    for (const auto& f : invalid) {
        EXPECT_FALSE(unixSecondsFromValidCivil(f).has_value())
            << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":"
            << f.second;
    }
    // Leap days that do exist.
    for (int64_t year : {2000, 2024, 1600, -4})
        EXPECT_TRUE(unixSecondsFromValidCivil(civil(year, 2, 29)).has_value());
}

TEST(CivilTime, CarriesOutOfRangeMonthsAndDays) {
    // Month 13 of 2024 is January 2025, and month -11 steps back twelve months to January 2023;
    // day 0 is the last day of the month before, which is February 29 in 2024.
    EXPECT_EQ(daysFromCivil(2024, 13, 1), daysFromCivil(2025, 1, 1));
    EXPECT_EQ(daysFromCivil(2024, 0, 1), daysFromCivil(2023, 12, 1));
    EXPECT_EQ(daysFromCivil(2024, -11, 1), daysFromCivil(2023, 1, 1));
    EXPECT_EQ(daysFromCivil(2024, 3, 0), daysFromCivil(2024, 2, 29));
    EXPECT_EQ(daysFromCivil(2023, 2, 30), daysFromCivil(2023, 3, 2));
}

TEST(CivilTime, RoundTripsAcrossEras) {
    // The step of 37 days plus 3661 seconds (one hour, one minute, one second) shifts the time of
    // day on each pass, so hours, minutes and seconds vary as well as dates.
    for (int64_t seconds = -62135596800 - 86400 * 400; seconds < 4102444800; seconds += 86400 * 37 + 3661) {
        const CivilDateTime fields = civilFromUnixSeconds(seconds);
        ASSERT_EQ(unixSecondsFromValidCivil(fields), seconds) << seconds;
    }
    // These are the outermost years the checked conversion accepts, since the refusal test shows
    // years one further out fail.
    const CivilDateTime farEdges[] = {civil(1000000, 12, 31, 23, 59, 59), civil(-1000000, 1, 1)};
    for (const auto& f : farEdges) {
        const auto seconds = unixSecondsFromValidCivil(f);
        ASSERT_TRUE(seconds.has_value());
        EXPECT_EQ(civilFromUnixSeconds(*seconds), f);
    }
}

}  // namespace
}  // namespace meterlark
