#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <span>

#include "Widgets/ScreenPixels.h"

class QWidget;

namespace meterlark::window_placement {

// Where a titled window of ours opens: the app's and the kits' windows all come through here, so
// each opens wholly inside the available area of its screen, title bar included, however small
// the screen. The geometry is plain arithmetic on the screen's whole pixels (ScreenPixels.h), y
// growing downwards; placeWindow(QWidget*, …) puts a Qt window where it says.

using Rect = pixels::Rect;
// What the window manager adds around a window's own area: the title bar and the borders.
using Margins = pixels::Margins;

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Request {
    // The window's own area when the screen has room for it.
    Size preferred;
    // The window is not made smaller than this unless the screen is smaller.
    Size minimum;
    Margins frame;
    // Extra width the window needs once its content scrolls vertically: the scroll bar's, for
    // content of a fixed width. 0 when the content narrows to make room.
    int verticalScrollerWidth = 0;
    // The window's own area kept from an earlier run: its size and place are used, pulled back
    // onto a screen and shrunk to fit it.
    std::optional<Rect> saved = std::nullopt;
    // The window opens centred on this area (another window it belongs to) rather than on the
    // screen, kept inside that window's screen.
    std::optional<Rect> over = std::nullopt;
};

struct Placement {
    // The window's own area; the frame lies around it, inside `screen`.
    Rect frame;
    // The available area of the screen the window opens on.
    Rect screen;
    // The preferred height did not fit: the content scrolls.
    bool verticalScroller = false;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// Places a window on one of `screens` (their available areas). A saved frame goes to the screen
// it overlaps most, `over` to the screen holding its centre; otherwise, and when they lie on no
// screen, the window opens centred on screens[home]. Nothing when there is no screen with an area
// (the window is then left to the window manager). Every coordinate and length saturates at
// ±pixels::kPixelLimit, so frames read from outside cannot overflow the arithmetic.
std::optional<Placement> placeWindow(std::span<const Rect> screens, std::size_t home, const Request& request);

// Sizes and places a top-level window before it is shown (or again, later) by the rules above, on
// the screen under the pointer. Its preferred size is `preferred`, its minimum the widget's own
// minimum size. A window of fixed size keeps a fixed size, the capped one. The window manager's
// frame is the window's own once known, else that of another window of ours, else an estimate;
// when the frame that appears differs, the window is placed again once, before anyone sees it for
// long. Returns whether the content must scroll vertically.
struct WidgetRequest {
    QSize preferred;
    int verticalScrollerWidth = 0;
    std::optional<QRect> saved = std::nullopt;
    // Centre on this area (another window's frame, or where this one was) rather than on the screen.
    std::optional<QRect> over = std::nullopt;
};
bool placeWindow(QWidget* window, const WidgetRequest& request);

// The common case: the window's own size hint, centred on the screen under the pointer.
bool placeWindow(QWidget* window);

}  // namespace meterlark::window_placement
