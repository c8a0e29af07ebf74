#pragma once

#include <QColor>
#include <QPixmap>

namespace murmur {

// The few small symbols the form shows, drawn in code in one colour so they follow the tint.
enum class Symbol {
    ant,
    lightbulb,
    questionmarkCircle,
    checkmarkCircleFill,
    exclamationmarkTriangle,
    exclamationmarkCircleFill,
};

// A square pixmap of `size` logical pixels at `devicePixelRatio`.
QPixmap symbolPixmap(Symbol symbol, int size, QColor color, qreal devicePixelRatio = 1.0);

}  // namespace murmur
