#pragma once

class QWidget;

namespace meterlark {

// Shows a top-level window and asks the window manager to give it the keyboard focus. Qt hands
// the window manager the time of the last key press or click it saw, so a window opened by the
// user's own action passes a focus-stealing guard while one opened out of the blue does not.
void bringToFront(QWidget* window);

}  // namespace meterlark
