#pragma once

namespace meterlark::widgets {

// Publishes every plain top-level widget (a window that is no dialog or main window, such as
// Settings, the help window or the feedback form) to assistive technology as a window with its
// title, and a tooltip window as a tooltip. Qt publishes such a widget as a mere part of a window
// (AT-SPI's "filler"), so a screen reader would not announce it as a window when it opens. Call
// once, after the application object exists and before any window is shown.
void publishPlainWindowsAsWindows();

}  // namespace meterlark::widgets
