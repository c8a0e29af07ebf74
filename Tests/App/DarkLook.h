#pragma once

#include <gtest/gtest.h>

#include <QPalette>
#include <QWidget>

namespace meterlark::testing {

// Whether a widget draws with the app's dark look: dark fills and light text, whatever the
// desktop's theme (offscreen, the desktop's palette is light).
inline ::testing::AssertionResult looksDark(const QWidget* widget) {
    if (!widget) return ::testing::AssertionFailure() << "no widget";
    const QPalette& palette = widget->palette();
    const qreal fill = palette.color(QPalette::Window).lightnessF();
    const qreal field = palette.color(QPalette::Base).lightnessF();
    const qreal text = palette.color(QPalette::WindowText).lightnessF();
    if (fill < 0.3 && field < 0.3 && text > 0.7) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "window " << fill << ", base " << field << ", text " << text;
}

}  // namespace meterlark::testing
