/*
 * Checks ResetWindow's countdown wording, its time-fraction-left value and its percent rounding
 * against a fixed now. countdownText takes a reset date, the current date and an optional window
 * length. The table pins each wording: passed, under a minute, minutes, hours and days, plus a
 * percent suffix that appears only for a positive finite window. timeFractionLeft and wholePercent
 * are also tested directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Providers/Model/ResetWindow.h"

namespace meterlark {
namespace {

const Date kNow = Date::fromReference(800000000);

struct CountdownCase {
    double secondsAhead;
    std::optional<double> window;
    const char* expected;
};

class CountdownText : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(CountdownText, MatchesExpectedText) {
    const auto& c = GetParam();
    EXPECT_EQ(ResetWindow::countdownText(kNow.adding(c.secondsAhead), kNow, c.window), c.expected);
}

const double kInf = std::numeric_limits<double>::infinity();

// At or before now counts as passed. Once hours appear, minutes always show ("1h 0m"), and days
// force both hours and minutes. 12000 s left of an 18000 s window is about 0.667, shown as 67%.
// Ten days against a week clamps to 100%, and 30 s of 18000 s shows 0%. Windows of 0, -5 and
// infinity add no suffix.
INSTANTIATE_TEST_SUITE_P(
    Table, CountdownText,
    ::testing::Values(CountdownCase{0, 18000, "Reset time passed \u00b7 awaiting updated usage"},
                      CountdownCase{-30, std::nullopt, "Reset time passed \u00b7 awaiting updated usage"},
                      CountdownCase{59.9, std::nullopt, "Resets in less than a minute"},
                      CountdownCase{60, std::nullopt, "Resets in 1m"},
                      CountdownCase{3600, std::nullopt, "Resets in 1h 0m"},
                      CountdownCase{86400, std::nullopt, "Resets in 1d 0h 0m"},
                      CountdownCase{86400 + 3600 + 61, std::nullopt, "Resets in 1d 1h 1m"},
                      CountdownCase{2 * 86400 + 15 * 60, std::nullopt, "Resets in 2d 0h 15m"},
                      CountdownCase{3 * 3600 + 20 * 60, 18000, "Resets in 3h 20m (67% time left)"},
                      CountdownCase{10 * 86400, 604800, "Resets in 10d 0h 0m (100% time left)"},
                      CountdownCase{30, 18000, "Resets in less than a minute (0% time left)"},
                      CountdownCase{3600, 0, "Resets in 1h 0m"}, CountdownCase{3600, -5, "Resets in 1h 0m"},
                      CountdownCase{3600, kInf, "Resets in 1h 0m"},
                      // 0.125 of the window left rounds half away from zero to 13.
                      CountdownCase{125 * 60, 1000 * 60, "Resets in 2h 5m (13% time left)"},
                      CountdownCase{0.49 * 60, 10000 * 60, "Resets in less than a minute (0% time left)"}));

// A reset 1e300 seconds away must still produce a days count. Only the prefix and the presence of
// a days unit are checked.
TEST(CountdownText, FarFutureStaysFinite) {
    const std::string text = ResetWindow::countdownText(Date::fromReference(1e300), kNow, std::nullopt);
    EXPECT_EQ(text.rfind("Resets in ", 0), 0u);
    EXPECT_NE(text.find("d "), std::string::npos);
}

// A NaN reset date reads as passed even when a valid window is given.
TEST(CountdownText, NaNDateCountsAsPassed) {
    EXPECT_EQ(ResetWindow::countdownText(Date::fromReference(NAN), kNow, 100),
              "Reset time passed \u00b7 awaiting updated usage");
}

// 3600 s left of 18000 s gives 0.2. 3600 s left of 1800 s clamps to 1.0. No time left, a zero or
// NaN window, or a missing date or window gives nullopt.
TEST(TimeFractionLeft, Cases) {
    EXPECT_DOUBLE_EQ(*ResetWindow::timeFractionLeft(kNow.adding(3600), 18000, kNow), 0.2);
    EXPECT_EQ(ResetWindow::timeFractionLeft(kNow.adding(3600), 1800, kNow), 1.0);
    EXPECT_FALSE(ResetWindow::timeFractionLeft(kNow, 18000, kNow));
    EXPECT_FALSE(ResetWindow::timeFractionLeft(kNow.adding(3600), 0, kNow));
    EXPECT_FALSE(ResetWindow::timeFractionLeft(kNow.adding(3600), NAN, kNow));
    EXPECT_FALSE(ResetWindow::timeFractionLeft(std::nullopt, 18000, kNow));
    EXPECT_FALSE(ResetWindow::timeFractionLeft(kNow.adding(3600), std::nullopt, kNow));
}

// The fraction is multiplied by 100 and rounded half away from zero: 0.125 gives 12.5, then 13;
// 0.005 gives 1; 0.0049 gives 0. Results are clamped to 0 through 100, with infinity giving 100
// and NaN giving 0.
TEST(WholePercent, Cases) {
    EXPECT_EQ(ResetWindow::wholePercent(0.125), 13);
    EXPECT_EQ(ResetWindow::wholePercent(0.0049), 0);
    EXPECT_EQ(ResetWindow::wholePercent(0.005), 1);
    EXPECT_EQ(ResetWindow::wholePercent(-0.3), 0);
    EXPECT_EQ(ResetWindow::wholePercent(7.5), 100);
    EXPECT_EQ(ResetWindow::wholePercent(NAN), 0);
    EXPECT_EQ(ResetWindow::wholePercent(kInf), 100);
}

}  // namespace
}  // namespace meterlark
