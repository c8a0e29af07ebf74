/*
 * Saturating conversions that hold every coordinate to ±kPixelLimit and every length to
 * 0…kPixelLimit. They are applied field by field when geometry crosses to or from Qt's types.
 */
#include "Widgets/ScreenPixels.h"

#include <algorithm>
#include <cmath>

namespace meterlark::pixels {

int coordinate(long long value) {
    // Takes long long, so sums computed wide are clamped before they are narrowed to int.
    return static_cast<int>(std::clamp<long long>(value, -kPixelLimit, kPixelLimit));
}

int length(long long value) {
    return static_cast<int>(std::clamp<long long>(value, 0, kPixelLimit));
}

int wholePixels(double value) {
    // Compared as doubles first, so that the cast below is always defined.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // For example, 3e9 rounds past the limit and gives kPixelLimit instead of an out-of-range
    // cast.
    if (rounded <= -kPixelLimit) return -kPixelLimit;
    if (rounded >= kPixelLimit) return kPixelLimit;
    return static_cast<int>(rounded);
}

Rect clean(const Rect& rect) {
    return {coordinate(rect.x), coordinate(rect.y), length(rect.width), length(rect.height)};
}

Margins clean(const Margins& margins) {
    return {length(margins.left), length(margins.top), length(margins.right), length(margins.bottom)};
}

Rect fromQt(const QRect& rect) {
    // A QRect with a negative width or height comes out with a length of 0.
    return clean(Rect{rect.x(), rect.y(), rect.width(), rect.height()});
}

Point fromQt(const QPoint& point) {
    return {coordinate(point.x()), coordinate(point.y())};
}

Margins fromQt(const QMargins& margins) {
    return clean(Margins{margins.left(), margins.top(), margins.right(), margins.bottom()});
}

QRect toQt(const Rect& rect) {
    // Cleans again, so a Rect built by hand also meets the bounds before it reaches QRect.
    const Rect clamped = clean(rect);
    return QRect(clamped.x, clamped.y, clamped.width, clamped.height);
}

}  // namespace meterlark::pixels
