#include <gtest/gtest.h>

#include <unicode/gregocal.h>

#include "Core/Decimal.h"
#include "Core/LocaleFormat.h"
#include "TempDir.h"

namespace meterlark {
namespace {

namespace lf = locale_format;
using testing::ScopedEnv;

Decimal dec(std::string_view text) {
    return Decimal::parse(text).value();
}

// Noon of a day in the zone the dates are formatted in (the process's own): that day wherever the
// tests run, from UTC-12 to UTC+14, daylight saving or not.
double localNoon(int year, int month, int day) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(status);
    calendar.clear();
    calendar.set(year, month - 1, day, 12, 0, 0);
    const UDate milliseconds = calendar.getTime(status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return milliseconds / 1000;
}

TEST(LocaleFormat, DecimalsUseTheLocaleGroupingAndRoundHalfToEven) {
    struct Case {
        const char* value;
        int minFraction, maxFraction;
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"1234.565", 0, 2, "en_US", "1,234.56"},
        {"1234.565", 0, 2, "de_DE", "1.234,56"},
        {"0.125", 0, 2, "en_US", "0.12"},
        {"0.135", 0, 2, "en_US", "0.14"},
        {"2.5", 0, 0, "en_US", "2"},
        {"3.5", 0, 0, "en_US", "4"},
        {"5", 2, 2, "en_US", "5.00"},
        {"5.1", 0, 2, "en_US", "5.1"},
        {"-1234567.891", 1, 1, "en_US", "-1,234,567.9"},
        // Beyond double precision: the digits come through exactly.
        {"12345678901234567890.12", 2, 2, "en_US", "12,345,678,901,234,567,890.12"},
        {"0.1000000000000000000000000000000005", 0, 2, "en_US", "0.1"},
        {"0.00000000000000000000000000000000015", 0, 34, "en_US", "0.0000000000000000000000000000000002"},
        {"1000", 0, 2, "en_US_POSIX", "1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lf::decimal(dec(c.value), c.minFraction, c.maxFraction, c.locale), c.expected)
            << c.value << " " << c.locale;
    }
    // A minimum above the maximum is taken as the maximum.
    EXPECT_EQ(lf::decimal(dec("1.234"), 3, 1, "en_US"), "1.2");
}

TEST(LocaleFormat, DoublesAndIntegers) {
    EXPECT_EQ(lf::number(1234.5, 0, 2, "en_US"), "1,234.5");
    EXPECT_EQ(lf::number(1234.5, 2, 2, "de_DE"), "1.234,50");
    EXPECT_EQ(lf::number(0.125, 0, 2, "en_US"), "0.12");
    EXPECT_EQ(lf::integer(1234567, "en_US"), "1,234,567");
    EXPECT_EQ(lf::integer(1234567, "de_DE"), "1.234.567");
    EXPECT_EQ(lf::integer(-9223372036854775807 - 1, "en_US"), "-9,223,372,036,854,775,808");
    EXPECT_EQ(lf::integer(999, "en_US"), "999");
}

TEST(LocaleFormat, CompactShortNotation) {
    struct Case {
        int64_t value;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"},       {999, "999"},   {1000, "1K"},      {1234, "1.2K"},   {1250, "1.2K"},
        {1350, "1.4K"}, {12345, "12K"}, {1500000, "1.5M"}, {-1234, "-1.2K"}, {2000000000, "2B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lf::compact(c.value, "en_US"), c.expected) << c.value;
    EXPECT_EQ(lf::compact(dec("1234.5"), "en_US"), "1.2K");
    EXPECT_EQ(lf::compact(dec("1500000"), "en_US"), "1.5M");
    EXPECT_EQ(lf::compact(dec("12.5"), "en_US"), "12");
}

// The locale the environment names, and a count, a date and an amount of money as the user then
// sees them. The C and POSIX locales (the default of many servers, containers and bare sessions)
// read as en_US, grouping included.
TEST(LocaleFormat, DefaultLocaleComesFromTheEnvironment) {
    struct Shown {
        const char* locale;
        const char* count;
        const char* date;
        const char* money;
    };
    constexpr Shown kUS = {"en_US", "1,155,000", "Dec 17, 2026", "1,290.50"};
    constexpr Shown kDE = {"de_DE", "1.155.000", "17.12.2026", "1.290,50"};
    constexpr Shown kFR = {"fr_FR", "1\u202f155\u202f000", "17 d\u00e9c. 2026", "1\u202f290,50"};
    struct Case {
        const char* lcAll;
        const char* lcNumeric;
        const char* lang;
        Shown expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "C", kUS},
        {nullptr, nullptr, "C.UTF-8", kUS},
        {nullptr, nullptr, "POSIX", kUS},
        {nullptr, nullptr, nullptr, kUS},
        {"", "", "", kUS},
        {nullptr, nullptr, "en_US.UTF-8", kUS},
        {nullptr, nullptr, "de_DE.UTF-8", kDE},
        {nullptr, nullptr, "fr_FR", kFR},
        // The first variable that is set decides, C or not.
        {nullptr, "C.UTF-8", "de_DE.UTF-8", kUS},
        {"POSIX", "de_DE.UTF-8", "fr_FR", kUS},
        {"C", nullptr, nullptr, kUS},
        {nullptr, "fr_FR", "C.UTF-8", kFR},
        {"de_DE.UTF-8", "C", "C.UTF-8", kDE},
        {"", "", "de_DE.ISO-8859-15@euro", kDE},
    };
    const double noonDec17 = localNoon(2026, 12, 17);
    for (const auto& c : cases) {
        ScopedEnv all("LC_ALL", c.lcAll);
        ScopedEnv numeric("LC_NUMERIC", c.lcNumeric);
        ScopedEnv lang("LANG", c.lang);
        const std::string where = std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") +
                                  " LC_NUMERIC=" + (c.lcNumeric ? c.lcNumeric : "(unset)") +
                                  " LANG=" + (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(lf::defaultLocaleId(), c.expected.locale) << where;
        EXPECT_EQ(lf::integer(1155000), c.expected.count) << where;
        EXPECT_EQ(lf::dateTime(noonDec17, lf::DateStyle::medium, lf::DateStyle::none), c.expected.date)
            << where;
        EXPECT_EQ(lf::decimal(dec("1290.5"), 2, 2), c.expected.money) << where;
    }
    // Other names pass through without their codeset or modifier.
    ScopedEnv all("LC_ALL", "en_GB.UTF-8");
    ScopedEnv numeric("LC_NUMERIC", "fr_FR.UTF-8");
    ScopedEnv lang("LANG", "de_AT@euro");
    EXPECT_EQ(lf::defaultLocaleId(), "en_GB");
    ScopedEnv noAll("LC_ALL", nullptr);
    ScopedEnv noNumeric("LC_NUMERIC", nullptr);
    EXPECT_EQ(lf::defaultLocaleId(), "de_AT");
}

}  // namespace
}  // namespace meterlark
