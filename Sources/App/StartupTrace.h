#pragma once

#include <optional>

namespace meterlark {

// Milliseconds since this process was started, from the kernel's record of its start time
// (clock-tick resolution); nothing when that record cannot be read.
std::optional<double> millisecondsSinceProcessStart();

// Milliseconds since the Unix epoch, wall clock.
double epochMilliseconds();

}  // namespace meterlark
