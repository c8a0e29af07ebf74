#pragma once

#include <QColor>
#include <QPalette>

// What the help window's views share of their look.
namespace pathlore::style {

// The sidebar never gets narrower than this, and its rows ask for this width.
constexpr int kSidebarMinimumWidth = 200;

// Secondary text: the role's colour, dimmed.
inline QColor secondary(const QPalette& palette, QPalette::ColorRole role = QPalette::Text) {
    QColor color = palette.color(role);
    color.setAlphaF(0.62f);
    return color;
}

}  // namespace pathlore::style
