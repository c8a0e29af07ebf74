#pragma once

#include <optional>

namespace meterlark {

class UsagePanelController;

// Milliseconds since this process was started, from the kernel's record of its start time
// (clock-tick resolution); nothing when that record cannot be read.
std::optional<double> millisecondsSinceProcessStart();

// Milliseconds since the Unix epoch, wall clock.
double epochMilliseconds();

// When the environment holds METERLARK_TRACE_STARTUP=1, prints one line to standard error each time
// `panel` is first painted after opening: the first measures start-up, later ones how fast the
// shortcut brings the panel back.
void traceFirstPaintsWhenAsked(UsagePanelController& panel);

}  // namespace meterlark
