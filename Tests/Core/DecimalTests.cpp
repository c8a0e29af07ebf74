/*
 * Tests Decimal, a number of at most 38 significant digits that has a NaN state for failed
 * results. Decimal::parse returns an optional and refuses text it cannot hold exactly. Arithmetic
 * never throws: sums, products and quotients round half to even at the 38th digit, results too
 * small for the smallest step round toward zero, and overflow or division by zero gives NaN, which
 * then spreads through later operations. Conversions to and from doubles, 64-bit integers and text
 * are checked, as are value comparisons in which NaN is unordered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/Decimal.h"

namespace meterlark {
namespace {

// A failed parse marks the current test as failed but still returns NaN, so the test goes on
// without dereferencing an empty optional.
Decimal dec(std::string_view text) {
    auto d = Decimal::parse(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal::nan());
}

TEST(DecimalParse, AcceptsPlainAndExponentForms) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // Only significant digits count toward the limit: 10e-129 is accepted because it equals
    // 1e-128, and a zero takes any exponent because it has no significant digit.
    const Case cases[] = {
        {"0012.3400", "12.34"},
        {"-0", "0"},
        {"-0.000", "0"},
        {"+7", "7"},
        {"5.", "5"},
        {".5", "0.5"},
        {"1e5", "100000"},
        {"1.5E-3", "0.0015"},
        {"-2.50e+2", "-250"},
        {"100", "100"},
        {"0.000001", "0.000001"},
        {"0e999999999999", "0"},
        // Leading and trailing zeros are not significant digits.
        {"0000000000000000000000000000000000000000000001", "1"},
        {"1000000000000000000000000000000000000000000000", "1000000000000000000000000000000000000000000000"},
        {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
        {"-1.2345678901234567890123456789012345678000", "-1.2345678901234567890123456789012345678"},
        {"1e-128", "0." + std::string(127, '0') + "1"},
        {"10e-129", "0." + std::string(127, '0') + "1"},
        {"1e128", "1" + std::string(128, '0')},
    };
    for (const auto& c : cases) {
        auto d = Decimal::parse(c.text);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->toString(), c.expected) << c.text;
    }
}

TEST(DecimalParse, RefusesMalformedOrOutOfRangeText) {
    // The text must be a plain decimal with an optional sign, point and exponent, with nothing
    // around it; hex, separators, special words and surrounding spaces are all refused.
    const char* cases[] = {
        "",
        ".",
        "-",
        "+",
        "e5",
        "1e",
        "1e+",
        "1..2",
        "1.2.3",
        " 1",
        "1 ",
        "1,5",
        "1_000",
        "0x10",
        "nan",
        "NaN",
        "inf",
        "-inf",
        "--1",
        "+-1",
        "1e5.5",
        "123456789012345678901234567890123456789",   // 39 significant digits
        "1.00000000000000000000000000000000000001",  // 39 with inner zeros
        "1e-129",                                    // exponent too small to hold exactly
        "1e99999999999999999999",                    // absurd exponent
        "1e166",                                     // too large even with 38 digits
    };
    for (const char* text : cases)
        EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
}

TEST(DecimalArithmetic, DivisionRoundsToThirtyEightDigitsHalfEven) {
    EXPECT_EQ((dec("1") / dec("3")).toString(), "0.33333333333333333333333333333333333333");
    // The exact quotient's 39th digit is 6, so the 38th digit rounds up from 6 to 7.
    EXPECT_EQ((dec("2") / dec("3")).toString(), "0.66666666666666666666666666666666666667");
    EXPECT_EQ((dec("-2") / dec("3")).toString(), "-0.66666666666666666666666666666666666667");
    EXPECT_EQ((dec("1") / dec("8")).toString(), "0.125");
    EXPECT_EQ((dec("10") / dec("4")).toString(), "2.5");
    EXPECT_EQ((dec("0") / dec("7")).toString(), "0");
}

TEST(DecimalArithmetic, DivisionByZeroAndOverflowGiveNaN) {
    EXPECT_TRUE((dec("1") / dec("0")).isNaN());
    EXPECT_TRUE((dec("0") / dec("0")).isNaN());
    // 1e200 is past the largest value, so the product turns to NaN rather than saturating.
    EXPECT_TRUE((dec("1e100") * dec("1e100")).isNaN());
    EXPECT_TRUE((dec("1e127") / dec("1e-100")).isNaN());
    EXPECT_TRUE((Decimal::nan() + dec("1")).isNaN());
    EXPECT_TRUE((dec("1") * Decimal::nan()).isNaN());
    EXPECT_EQ(Decimal::nan().toString(), "NaN");
}

// A result below the smallest step of 1e-128 rounds to a multiple of that step instead of failing.
TEST(DecimalArithmetic, TinyResultsLoseDigitsInsteadOfFailing) {
    EXPECT_EQ(dec("1e-100") * dec("1e-100"), Decimal());
    EXPECT_EQ(dec("1e-128") * dec("0.5"), Decimal());  // half to even
    // 0.6 of a step is more than half, so it rounds up to one whole step.
    EXPECT_EQ(dec("1e-128") * dec("0.6"), dec("1e-128"));
}

TEST(DecimalArithmetic, AdditionRoundsAtTheThirtyEighthDigit) {
    const Decimal max = dec("99999999999999999999999999999999999999");
    struct Case {
        Decimal a, b;
        std::string sum;
    };
    // Each sum has 39 or more exact digits; the digits past the 38th decide the rounding only. 98
    // + 0.5 is a tie that stays on the even 98, while 01 + 0.5 is a tie that moves from the odd 01
    // up to 02.
    const Case cases[] = {
        {dec("0.1"), dec("0.2"), "0.3"},
        {max, dec("1"), "100000000000000000000000000000000000000"},
        {max, dec("0.5"), "100000000000000000000000000000000000000"},  // ...9.5 rounds to even
        {dec("99999999999999999999999999999999999998"), dec("0.5"), "99999999999999999999999999999999999998"},
        {max, dec("0.4"), "99999999999999999999999999999999999999"},
        {dec("10000000000000000000000000000000000001"), dec("0.5"), "10000000000000000000000000000000000002"},
        {dec("1"), dec("-1e-38"), "0.99999999999999999999999999999999999999"},
        {dec("1"), dec("-1e-40"), "1"},
        {dec("1e50"), dec("1e-50"), "1" + std::string(50, '0')},
        {dec("1e50"), dec("-1e-50"), "1" + std::string(50, '0')},
        // The far operand only decides the rounding: ...5 plus a hair rounds up.
        {dec("10000000000000000000000000000000000000"), dec("0.5000000000000000000001"),
         "10000000000000000000000000000000000001"},
        {dec("10000000000000000000000000000000000001"), dec("-0.5000000000000000000001"),
         "10000000000000000000000000000000000000"},
        {dec("1.5"), dec("-1.50"), "0"},
        {dec("-3"), dec("1"), "-2"},
    };
    // Each case also runs with its operands swapped, so addition must not depend on operand order.
    for (const auto& c : cases) {
        EXPECT_EQ((c.a + c.b).toString(), c.sum) << c.a.toString() << " + " << c.b.toString();
        EXPECT_EQ((c.b + c.a).toString(), c.sum) << c.b.toString() << " + " << c.a.toString();
    }
    EXPECT_EQ((dec("5") - dec("7.25")).toString(), "-2.25");
    // The compound forms give the same results as the plain operators: 1 + 0.5 − 2 = −0.5.
    Decimal running = dec("1");
    running += dec("0.5");
    running -= dec("2");
    EXPECT_EQ(running.toString(), "-0.5");
}

TEST(DecimalArithmetic, MultiplicationIsExactUpToThirtyEightDigits) {
    EXPECT_EQ((dec("1.25") * dec("-4")).toString(), "-5");
    // The 40-digit product ends in two zeros, so it has only 38 significant digits and is exact.
    EXPECT_EQ((dec("12345678901234567890") * dec("98765432109876543210")).toString(),
              "1219326311370217952237463801111263526900");
    // 39 digits, the last one (an exact half) dropped half to even.
    EXPECT_EQ((dec("11111111111111111111111111111111111111") * dec("15")).toString(),
              "166666666666666666666666666666666666660");
    // Here the exact product ends in …775; its 38th digit 7 is odd, so the dropped half rounds it
    // up to …780.
    EXPECT_EQ((dec("11111111111111111111111111111111111111") * dec("25")).toString(),
              "277777777777777777777777777777777777780");
    EXPECT_EQ((dec("0.1") * dec("0.1")).toString(), "0.01");
}

// Negating zero gives plain zero, so sign, text and equality all match Decimal().
TEST(DecimalValue, NegativeZeroIsZero) {
    const Decimal negativeZero = -dec("0");
    EXPECT_FALSE(negativeZero.isNegative());
    EXPECT_TRUE(negativeZero.isZero());
    EXPECT_EQ(negativeZero.toString(), "0");
    EXPECT_EQ(negativeZero, Decimal());
    EXPECT_EQ((dec("-1") * dec("0")).toString(), "0");
    EXPECT_EQ(-dec("2.5"), dec("-2.5"));
}

// Equality goes by value, so trailing zeros and exponent forms make no difference.
TEST(DecimalValue, ComparesByValue) {
    EXPECT_EQ(dec("1.50"), dec("1.5"));
    EXPECT_EQ(dec("100"), dec("1e2"));
    EXPECT_LT(dec("1"), dec("2"));
    EXPECT_LT(dec("-1"), dec("-0.5"));
    EXPECT_LT(dec("-0.5"), dec("0"));
    EXPECT_GT(dec("1e5"), dec("99999.9"));
    EXPECT_LT(dec("1e-5"), dec("1e-4"));
    EXPECT_GT(dec("12345678901234567890123456789012345678"), dec("1234567890123456789012345678901234567.9"));
    // The two values differ only in their 38th significant digit, and that difference is still
    // seen.
    EXPECT_NE(dec("0.1"), dec("0.10000000000000000000000000000000000001"));

    // NaN compares unordered with everything, including itself, so ==, < and > are all false.
    const Decimal nan = Decimal::nan();
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(nan < dec("1"));
    EXPECT_FALSE(nan > dec("1"));
    EXPECT_EQ(nan <=> dec("0"), std::partial_ordering::unordered);
}

// The double is turned into the shortest text that reads back to it, so 0.1 gives 0.1 rather than
// the exact binary value. NaN, infinity and values past the exponent range give an empty optional.
TEST(DecimalConversion, FromDoubleUsesShortestText) {
    EXPECT_EQ(Decimal::fromDouble(0.1)->toString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(-2.5e-7)->toString(), "-0.00000025");
    EXPECT_EQ(Decimal::fromDouble(1234.5)->toString(), "1234.5");
    EXPECT_EQ(Decimal::fromDouble(-0.0)->toString(), "0");
    EXPECT_EQ(Decimal::fromDouble(1e100)->toString(), "1" + std::string(100, '0'));
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(Decimal::fromDouble(1e300).has_value());  // exponent out of range
}

TEST(DecimalConversion, IntegersAndDoubles) {
    EXPECT_EQ(Decimal::fromInt64(std::numeric_limits<int64_t>::min()).toString(), "-9223372036854775808");
    EXPECT_EQ(Decimal::fromInt64(-42).toString(), "-42");
    EXPECT_EQ(Decimal::fromUInt64(std::numeric_limits<uint64_t>::max()).toString(), "18446744073709551615");
    EXPECT_EQ(Decimal::fromUInt64(1000).toString(), "1000");

    // Both a parsed 0.1 and the 38-digit 1/3 come back as the nearest double, equal to the
    // literal.
    EXPECT_EQ(dec("0.1").toDouble(), 0.1);
    EXPECT_EQ((dec("1") / dec("3")).toDouble(), 1.0 / 3.0);
    EXPECT_EQ(dec("-1e127").toDouble(), -1e127);
    EXPECT_TRUE(std::isnan(Decimal::nan().toDouble()));

    // toInt64 truncates toward zero, so −12.9 gives −12. It returns an empty optional outside the
    // int64 range and for NaN.
    EXPECT_EQ(dec("-12.9").toInt64(), -12);
    EXPECT_EQ(dec("12.9").toInt64(), 12);
    EXPECT_EQ(dec("1e-50").toInt64(), 0);
    EXPECT_EQ(dec("9223372036854775807").toInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(dec("-9223372036854775808").toInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(dec("9223372036854775808").toInt64().has_value());
    EXPECT_FALSE(dec("-9223372036854775809").toInt64().has_value());
    EXPECT_FALSE(dec("1e20").toInt64().has_value());
    EXPECT_FALSE(Decimal::nan().toInt64().has_value());
}

// toString must print text that parses back to an equal value, even at the far ends of the range.
TEST(DecimalConversion, TextRoundTrips) {
    const char* cases[] = {"0.33333333333333333333333333333333333333", "-123.456", "1e127", "-1e-128",
                           "99999999999999999999999999999999999999e89"};
    for (const char* text : cases) {
        const Decimal d = dec(text);
        EXPECT_EQ(dec(d.toString()), d) << text;
    }
}

}  // namespace
}  // namespace meterlark
