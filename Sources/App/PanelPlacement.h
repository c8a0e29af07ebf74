#pragma once

#include <optional>
#include <variant>

#include "Widgets/ScreenPixels.h"

namespace meterlark::placement {

// Panel geometry is worked out in a coordinate space whose y axis grows upwards (a rectangle's
// origin is its lower-left corner), the way the placement rules are stated. The screen's pixels,
// and Qt with them, grow downwards; fromPixels/toPixels below are the only crossing between the
// two (and pixels::fromQt/toQt the one between pixels and Qt).

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The panel opens with its lower edge this far above the pointer.
inline constexpr double kPointerGap = 16;

// Open centred on the pointer, above it.
struct PointerAnchor {
    Point pointer;
};
// Keep the top-left corner of the panel's current frame where it is.
struct TopLeftAnchor {
    Rect currentFrame;
};
using Anchor = std::variant<PointerAnchor, TopLeftAnchor>;

struct Placement {
    Rect frame;                       // the panel's frame
    bool verticalScroller = false;    // content taller than the visible frame
    bool horizontalScroller = false;  // content wider than the visible frame
    friend bool operator==(const Placement&, const Placement&) = default;
};

// The content's size in whole points: each dimension rounded up, or 1 x 1 when either
// dimension is not finite or not positive.
Size contentSize(double width, double height);

// Fits a panel showing content of size `content` into `visible` and places it by `anchor`.
// Nothing when the visible frame has no area (the panel is then left where and as it is). The
// scrollers overlay the content, so they never widen the panel.
std::optional<Placement> fitAndPlace(const Rect& visible, const Size& content, const Anchor& anchor);

// Crossing between the screen's whole pixels (global, y down) and the upward space.
Rect fromPixels(const pixels::Rect& rect);
Point fromPixels(const pixels::Point& point);
// Rounds to whole pixels; every coordinate and length saturates at ±pixels::kPixelLimit.
pixels::Rect toPixels(const Rect& rect);

}  // namespace meterlark::placement
