/*
 * Tests readIso8601, which reads a whole text of the form YYYY-MM-DDTHH:MM:SS, with an optional
 * fraction and a Z or ±HH:MM zone, into whole Unix seconds plus a separate double fraction. An
 * Iso8601Rules value controls three things: how far an offset may reach, how a fraction is kept,
 * and whether year 0 is allowed. The brace-initialized rules in these tests give those three in
 * that order. The offset limits are also checked directly through iso8601OffsetSeconds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "Core/Iso8601.h"

namespace meterlark {
namespace {

using Offset = Iso8601Rules::Offset;
using Fraction = Iso8601Rules::Fraction;

constexpr int64_t k20250301Noon = 1740830400;  // 2025-03-01T12:00:00Z

// Default rules are used here. The offset is subtracted, so 14:30 at +02:30 is noon UTC. A zone is
// required, T and Z must be upper case, a point needs digits after it, seconds and two-digit
// months are required, and an offset needs its colon. Impossible dates, hour 24 and second 60 are
// refused.
TEST(Iso8601, SharedShapeAndRealFields) {
    const Iso8601Rules rules;
    struct Case {
        std::string_view text;
        std::optional<int64_t> unixSeconds;
    } cases[] = {
        {"2025-03-01T12:00:00Z", k20250301Noon},      {"2025-03-01T12:00:00.250Z", k20250301Noon},
        {"2025-03-01T14:30:00+02:30", k20250301Noon}, {"2025-03-01T09:00:00-03:00", k20250301Noon},
        {"2024-02-29T00:00:00Z", 1709164800},         {"2025-03-01T12:00:00", std::nullopt},  // no zone
        {"2025-03-01 12:00:00Z", std::nullopt},                                               // no T
        {"2025-03-01t12:00:00Z", std::nullopt},       {"2025-03-01T12:00:00z", std::nullopt},
        {"2025-03-01T12:00:00.Z", std::nullopt},  // a point without digits
        {"2025-03-01T12:00Z", std::nullopt},      // no seconds
        {"2025-3-01T12:00:00Z", std::nullopt},        {"2025-03-01T12:00:00+0200", std::nullopt},
        {"2025-03-01T12:00:00+02:00 ", std::nullopt},  // the whole text
        {" 2025-03-01T12:00:00Z", std::nullopt},      {"2025-02-29T00:00:00Z", std::nullopt},  // no such day
        {"2025-13-01T00:00:00Z", std::nullopt},       {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T23:59:60Z", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<Iso8601Time> time = readIso8601(c.text, rules);
        ASSERT_EQ(time.has_value(), c.unixSeconds.has_value()) << c.text;
        if (time) {
            EXPECT_EQ(time->unixSeconds, *c.unixSeconds) << c.text;
        }
    }
}

// Offsets reach 23:59 either way under upTo23h59, and only 18:00 under upTo18Hours, so −18:01
// fails there. Under upTo23h59ElseUtc, an offset out of range, such as +24:00 or a minute of 60,
// is read as UTC instead of refused. 64800 is 18 hours; 64860 is 18 hours and one minute; 86340 is
// 23 hours 59 minutes.
TEST(Iso8601, OffsetRules) {
    struct Case {
        std::string_view text;
        std::optional<int64_t> upTo23h59, upTo18Hours, elseUtc;
    } cases[] = {
        {"2025-03-01T12:00:00+18:00", k20250301Noon - 64800, k20250301Noon - 64800, k20250301Noon - 64800},
        {"2025-03-01T12:00:00-18:01", k20250301Noon + 64860, std::nullopt, k20250301Noon + 64860},
        {"2025-03-01T12:00:00+23:59", k20250301Noon - 86340, std::nullopt, k20250301Noon - 86340},
        {"2025-03-01T12:00:00+24:00", std::nullopt, std::nullopt, k20250301Noon},
        {"2025-03-01T12:00:00-05:60", std::nullopt, std::nullopt, k20250301Noon},
    };
    for (const auto& c : cases) {
        // Each offset rule is tried with the fraction kept and year 0 allowed, so only the offset
        // limit changes.
        auto read = [&](Offset offset) -> std::optional<int64_t> {
            std::optional<Iso8601Time> time = readIso8601(c.text, {offset, Fraction::kept, true});
            if (!time) return std::nullopt;
            return time->unixSeconds;
        };
        EXPECT_EQ(read(Offset::upTo23h59), c.upTo23h59) << c.text;
        EXPECT_EQ(read(Offset::upTo18Hours), c.upTo18Hours) << c.text;
        EXPECT_EQ(read(Offset::upTo23h59ElseUtc), c.elseUtc) << c.text;
    }
    // A true first argument means a negative sign: 5 × 3600 + 30 × 60 = 19800, which is negated to
    // −19800.
    EXPECT_EQ(iso8601OffsetSeconds(true, 5, 30, Offset::upTo18Hours), -19800);
    EXPECT_EQ(iso8601OffsetSeconds(false, 19, 0, Offset::upTo18Hours), std::nullopt);
    EXPECT_EQ(iso8601OffsetSeconds(false, 99, 99, Offset::upTo23h59ElseUtc), 0);
}

// The fraction is kept apart from the whole seconds. 40 nines round to 1.0 as a double, yet
// unixSeconds stays at 86400 and nothing carries over. A 1 after 400 zeros is below the smallest
// double: kept reads it as 0.0, keptUnlessUnderflowing refuses the text, and dropped ignores it.
// An all-zero fraction does not count as underflow.
TEST(Iso8601, FractionRules) {
    const std::string underflowing = "1970-01-02T00:00:00." + std::string(400, '0') + "1Z";
    const std::string zeros = "1970-01-02T00:00:00." + std::string(400, '0') + "Z";
    struct Case {
        std::string text;
        Fraction rule;
        std::optional<double> fraction;
    } cases[] = {
        {"1970-01-02T00:00:00.25Z", Fraction::kept, 0.25},
        {"1970-01-02T00:00:00.25Z", Fraction::keptUnlessUnderflowing, 0.25},
        {"1970-01-02T00:00:00.25Z", Fraction::dropped, 0.0},
        {"1970-01-02T00:00:00." + std::string(40, '9') + "Z", Fraction::kept, 1.0},
        {underflowing, Fraction::kept, 0.0},
        {underflowing, Fraction::keptUnlessUnderflowing, std::nullopt},
        {underflowing, Fraction::dropped, 0.0},
        {zeros, Fraction::keptUnlessUnderflowing, 0.0},
    };
    for (const auto& c : cases) {
        std::optional<Iso8601Time> time = readIso8601(c.text, {Offset::upTo23h59, c.rule, true});
        ASSERT_EQ(time.has_value(), c.fraction.has_value()) << c.text.substr(0, 40);
        if (!time) continue;
        EXPECT_EQ(time->unixSeconds, 86400);
        EXPECT_EQ(time->fraction, *c.fraction) << c.text.substr(0, 40);
        // date() must equal Date::fromUnix of the whole seconds plus the fraction.
        EXPECT_EQ(time->date(), Date::fromUnix(86400 + *c.fraction));
    }
}

// The third rules field decides whether year 0 is accepted, while year 1 is accepted either way.
TEST(Iso8601, YearZeroOnlyWhenAllowed) {
    constexpr std::string_view text = "0000-02-29T00:00:00Z";  // year 0 is a leap year
    EXPECT_TRUE(readIso8601(text, {Offset::upTo23h59, Fraction::kept, true}).has_value());
    EXPECT_FALSE(readIso8601(text, {Offset::upTo23h59, Fraction::kept, false}).has_value());
    EXPECT_TRUE(readIso8601("0001-01-01T00:00:00Z", {Offset::upTo23h59, Fraction::kept, false}).has_value());
}

}  // namespace
}  // namespace meterlark
