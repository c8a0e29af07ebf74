#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

namespace meterlark::pixels {

// The screen's whole pixels, with y growing downwards, as the window system counts them; the one
// crossing between the geometry worked out in plain values (where a window opens, where the panel
// goes) and Qt's types. Every coordinate and length saturates at ±kPixelLimit, so frames read from
// outside cannot overflow the arithmetic done on them, nor QRect's own (x + width - 1).
inline constexpr int kPixelLimit = 1 << 28;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What lies around an area: a window manager's title bar and borders around a window.
struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Margins&, const Margins&) = default;
};

// A coordinate, saturated at ±kPixelLimit.
int coordinate(long long value);
// A length, 0…kPixelLimit.
int length(long long value);
// The nearest whole pixel, saturated at ±kPixelLimit; not a number gives 0.
int wholePixels(double value);

// Saturated throughout.
Rect clean(const Rect& rect);
Margins clean(const Margins& margins);

Rect fromQt(const QRect& rect);
Point fromQt(const QPoint& point);
Margins fromQt(const QMargins& margins);
QRect toQt(const Rect& rect);

}  // namespace meterlark::pixels
