#pragma once

#include <optional>
#include <string>

#include "Core/Date.h"

namespace meterlark::ResetWindow {

// Share of the window's time still left, in (0, 1]; nothing without a reset date, without a
// finite positive window length, or when the reset is not in the future.
std::optional<double> timeFractionLeft(std::optional<Date> resetsAt, std::optional<double> windowDuration,
                                       Date now);

// "Resets in 4h 0m (67% time left)", "Reset time passed · awaiting updated usage", ...
std::string countdownText(Date resetsAt, Date now, std::optional<double> windowDuration);

// A share as a whole percentage: 0 at or below 0, the share capped at 1 times 100, rounded half
// away from zero; NaN gives 0.
int wholePercent(double share);

}  // namespace meterlark::ResetWindow
