#pragma once

#include "System/X11/X11Connection.h"

class QWidget;

namespace meterlark::x11 {

// Every call below does nothing off X11 (see isActive()).

// Asks the window manager to keep a shown top-level window on every virtual desktop.
void requestOnAllDesktops(QWidget* window);

// Whether a compositing manager runs on the default screen; without one, translucent windows
// show black where they should be clear.
bool hasCompositingManager();

}  // namespace meterlark::x11
