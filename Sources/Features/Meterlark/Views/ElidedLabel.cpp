/*
 * Paints one line of text in a single colour, cutting the end with an ellipsis when the widget is
 * narrower than the text. Its size hints come from the font metrics of the full text.
 */
#include "Features/Meterlark/Views/ElidedLabel.h"

#include <QPainter>

#include <algorithm>

#include "Features/Meterlark/Views/Theme.h"

namespace meterlark {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent), color_(theme::secondary()) {
    // The fixed vertical policy keeps it one line high.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The width hint depends on the text, so the layout must ask again.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(QColor color) {
    color_ = color;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // It may shrink to the width of one wide letter and the ellipsis, or to the text itself when
    // that is narrower.
    return {std::min(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(QStringLiteral("W…"))),
            metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    // Elided at paint time against the current width.
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace meterlark
