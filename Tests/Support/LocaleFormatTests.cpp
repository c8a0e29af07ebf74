/*
 * Checks the locale_format functions against expected strings. Decimals, doubles and integers get
 * the locale's grouping and decimal separators, with half-to-even rounding between a minimum and a
 * maximum fraction count. Compact notation scales to K, M and B. The default locale is derived
 * from LC_ALL, LC_NUMERIC and LANG. Case tables drive most tests and echo the input on failure.
 */
#include <gtest/gtest.h>

#include "Support/Decimal.h"
#include "Support/LocaleFormat.h"
#include "TempDir.h"

namespace meterlark {
namespace {

namespace lf = locale_format;
using testing::ScopedEnv;

// Unwraps with value(), so every test literal must parse.
Decimal dec(std::string_view text) {
    return Decimal::parse(text).value();
}

TEST(LocaleFormat, DecimalsUseTheLocaleGroupingAndRoundHalfToEven) {
    struct Case {
        const char* value;
        int minFraction, maxFraction;
        const char* locale;
        const char* expected;
    };
    // Ties go to the even digit: 1234.565 keeps .56 and 0.135 becomes .14. Trailing zeros are
    // dropped down to minFraction, so 5.1 stays 5.1 while 5 becomes 5.00. en_US_POSIX adds no
    // grouping.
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
    // 0.125 is exact as a double, so this is a true tie and rounds to the even .12.
    EXPECT_EQ(lf::number(0.125, 0, 2, "en_US"), "0.12");
    EXPECT_EQ(lf::integer(1234567, "en_US"), "1,234,567");
    EXPECT_EQ(lf::integer(1234567, "de_DE"), "1.234.567");
    // INT64_MIN is written as a subtraction because 9223372036854775808 does not fit a signed
    // 64-bit literal before negation.
    EXPECT_EQ(lf::integer(-9223372036854775807 - 1, "en_US"), "-9,223,372,036,854,775,808");
    EXPECT_EQ(lf::integer(999, "en_US"), "999");
}

TEST(LocaleFormat, CompactShortNotation) {
    struct Case {
        int64_t value;
        const char* expected;
    };
    // Below ten units, one fraction digit is kept, rounded half to even: 1250 gives 1.2K and 1350
    // gives 1.4K. 12345 shows no fraction, and 2000000000 drops its zero fraction to 2B.
    const Case cases[] = {
        {0, "0"},       {999, "999"},   {1000, "1K"},      {1234, "1.2K"},   {1250, "1.2K"},
        {1350, "1.4K"}, {12345, "12K"}, {1500000, "1.5M"}, {-1234, "-1.2K"}, {2000000000, "2B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lf::compact(c.value, "en_US"), c.expected) << c.value;
    EXPECT_EQ(lf::compact(dec("1234.5"), "en_US"), "1.2K");
    EXPECT_EQ(lf::compact(dec("1500000"), "en_US"), "1.5M");
    // Below 1000 no suffix is added, and 12.5 rounds to the even 12.
    EXPECT_EQ(lf::compact(dec("12.5"), "en_US"), "12");
}

TEST(LocaleFormat, DefaultLocaleComesFromTheEnvironment) {
    struct Case {
        const char* lcAll;
        const char* lcNumeric;
        const char* lang;
        const char* expected;
    };
    // LC_ALL beats LC_NUMERIC, which beats LANG, and an empty value counts as unset. The codeset
    // after the dot and the modifier after @ are cut. C, C.UTF-8, POSIX or no value at all map to
    // en_US_POSIX.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
        {"en_GB.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "en_GB"},
        {"", "", "de_AT@euro", "de_AT"},
        {nullptr, nullptr, "de_DE.ISO-8859-15@euro", "de_DE"},
        {nullptr, nullptr, "C", "en_US_POSIX"},
        {nullptr, nullptr, "C.UTF-8", "en_US_POSIX"},
        {nullptr, "POSIX", "de_DE.UTF-8", "en_US_POSIX"},
        {nullptr, nullptr, nullptr, "en_US_POSIX"},
        {nullptr, nullptr, "", "en_US_POSIX"},
    };
    for (const auto& c : cases) {
        ScopedEnv all("LC_ALL", c.lcAll);
        ScopedEnv numeric("LC_NUMERIC", c.lcNumeric);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(lf::defaultLocaleId(), c.expected) << (c.lang ? c.lang : "(unset)");
    }
    // With no locale argument, decimal and integer fall back to defaultLocaleId, so LC_ALL alone
    // switches them to German separators.
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(lf::decimal(dec("1234.5"), 0, 2), "1.234,5");
    EXPECT_EQ(lf::integer(1234567), "1.234.567");
}

}  // namespace
}  // namespace meterlark
