/*
 * Works out how much of a usage window's time is left and formats the countdown text shown under a
 * reset date. countdownText builds on the other two functions: it appends a percentage only when
 * timeFractionLeft gives a share.
 */
#include "Providers/Model/ResetWindow.h"

#include <cmath>
#include <cstdint>

namespace meterlark::ResetWindow {

std::optional<double> timeFractionLeft(std::optional<Date> resetsAt, std::optional<double> windowDuration,
                                       Date now) {
    if (!resetsAt || !windowDuration || !std::isfinite(*windowDuration) || *windowDuration <= 0)
        return std::nullopt;
    const double left = resetsAt->secondsSince(now);
    // A NaN distance fails this test too.
    if (!(left > 0)) return std::nullopt;
    // Example: 3 hours left of a 5-hour window gives 0.6. A reset further away than one window
    // caps at 1.
    const double share = left / *windowDuration;
    return share > 1 ? 1.0 : share;
}

int wholePercent(double share) {
    if (!(share > 0)) return 0;  // at or below zero, and NaN
    const double capped = share > 1 ? 1.0 : share;
    // Examples: 0.675 gives 68, 0.004 gives 0, and 1.2 gives 100.
    return static_cast<int>(std::round(capped * 100));  // std::round rounds halves away from zero
}

std::string countdownText(Date resetsAt, Date now, std::optional<double> windowDuration) {
    const double seconds = resetsAt.secondsSince(now);
    if (!(seconds > 0)) return "Reset time passed \u00b7 awaiting updated usage";

    // Whole minutes, capped at 2^62 before the cast so a far-away date stays defined.
    constexpr double kCap = 4611686018427387904.0;
    double minutes = seconds / 60;
    if (minutes > kCap) minutes = kCap;
    // The cast truncates, so 59.9 minutes counts as 59.
    const int64_t m = static_cast<int64_t>(minutes);

    std::string text;
    if (m == 0) {
        text = "Resets in less than a minute";
    } else if (m < 60) {
        text = "Resets in " + std::to_string(m) + "m";
    } else if (m < 1440) {
        // Examples: 240 minutes gives "Resets in 4h 0m", and 1501 minutes gives "Resets in 1d 1h
        // 1m".
        text = "Resets in " + std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
    } else {
        text = "Resets in " + std::to_string(m / 1440) + "d " + std::to_string((m % 1440) / 60) + "h " +
               std::to_string(m % 60) + "m";
    }
    // The percentage is added only for a finite positive window duration with the reset still
    // ahead.
    if (auto share = timeFractionLeft(resetsAt, windowDuration, now)) {
        text += " (" + std::to_string(wholePercent(*share)) + "% time left)";
    }
    return text;
}

}  // namespace meterlark::ResetWindow
