#pragma once

class QWidget;

namespace meterlark::x11 {

// Whether the application runs on the X11 (xcb) platform; every call below does nothing
// elsewhere.
bool isActive();

// Asks the window manager to keep a shown top-level window on every virtual desktop.
void requestOnAllDesktops(QWidget* window);

// Whether a compositing manager runs on the default screen; without one, translucent windows
// show black where they should be clear.
bool hasCompositingManager();

}  // namespace meterlark::x11
