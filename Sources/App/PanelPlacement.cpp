/*
 * Sizes and places the panel in an upward y space. contentSize rounds the content up, and
 * fitAndPlace shrinks the frame to the visible area, anchors it and clamps it inside. fromPixels
 * and toPixels mirror y to cross to and from screen pixels.
 */
#include "App/PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace meterlark::placement {

namespace {

bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

Size contentSize(double width, double height) {
    // For example, (12.2, 30) gives 13 x 30, and (12.2, 0) or a NaN in either dimension gives 1 x
    // 1.
    if (!positiveFinite(width) || !positiveFinite(height)) return {1, 1};
    return {std::ceil(width), std::ceil(height)};
}

std::optional<Placement> fitAndPlace(const Rect& visible, const Size& content, const Anchor& anchor) {
    // Written as !(x > 0) so that a NaN size also counts as having no area.
    if (!(visible.size.width > 0) || !(visible.size.height > 0)) return std::nullopt;

    Placement result;
    // Both comparisons are strict, so content exactly as large as the visible frame gets no
    // scroller.
    result.verticalScroller = visible.size.height < content.height;
    result.horizontalScroller = content.width > visible.size.width;

    const Size frame{std::min(visible.size.width, content.width),
                     std::min(visible.size.height, content.height)};

    Point origin;
    if (const auto* pointer = std::get_if<PointerAnchor>(&anchor)) {
        // A pointer at (500, 300) with content 200 x 100 gives the origin (400, 316).
        origin = {pointer->pointer.x - 0.5 * content.width, pointer->pointer.y + kPointerGap};
    } else {
        const Rect& current = std::get<TopLeftAnchor>(anchor).currentFrame;
        // The top edge stays put: a current frame at y 500 and height 300 has its top at 800, so a
        // new height of 100 puts the origin at y 700.
        origin = {current.minX(), current.maxY() - frame.height};
    }

    // Lower bound first, then upper: since the frame never exceeds the visible frame, the upper
    // clamp wins and the result lies inside it.
    origin = {std::max(origin.x, visible.minX()), std::max(origin.y, visible.minY())};
    origin = {std::min(origin.x, visible.maxX() - frame.width),
              std::min(origin.y, visible.maxY() - frame.height)};

    result.frame = {origin, frame};
    return result;
}

Rect fromPixels(const pixels::Rect& rect) {
    const double top = rect.y;
    const double height = rect.height;
    // A pixel rect at y 100 with height 50 becomes origin y -150 with its top at -100.
    return {{static_cast<double>(rect.x), -(top + height)}, {static_cast<double>(rect.width), height}};
}

Point fromPixels(const pixels::Point& point) {
    return {static_cast<double>(point.x), -static_cast<double>(point.y)};
}

pixels::Rect toPixels(const Rect& rect) {
    const int x = pixels::wholePixels(rect.origin.x);
    const int top = pixels::wholePixels(-(rect.origin.y + rect.size.height));
    // A negative length becomes zero.
    const int width = std::max(0, pixels::wholePixels(rect.size.width));
    const int height = std::max(0, pixels::wholePixels(rect.size.height));
    return {x, top, width, height};
}

}  // namespace meterlark::placement
