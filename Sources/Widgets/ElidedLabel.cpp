/*
 * Draws plain text wrapped onto at most maxLines lines, the last one elided. layoutLines does the
 * wrapping for both sizeHint and paintEvent, so the hinted height matches the lines drawn. setText
 * asks for new geometry because the line count may change, while colour and alignment only
 * repaint.
 */
#include "Widgets/ElidedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace meterlark::widgets {

// maxLines is held at 1 or more, so there is always a line to show; the ignored horizontal policy
// lets any width be given.
ElidedLabel::ElidedLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(std::max(1, maxLines)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // Before the label has a width, width 1 wraps at nearly every character, so the hint asks for
    // up to maxLines lines of height.
    const int lines = std::max<int>(1, static_cast<int>(layoutLines(std::max(width(), 1)).size()));
    return QSize(metrics.horizontalAdvance(text_), lines * metrics.lineSpacing());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {std::min(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(QStringLiteral("W…"))),
            metrics.lineSpacing()};
}

QStringList ElidedLabel::layoutLines(int width) const {
    QStringList lines;
    if (text_.isEmpty() || width <= 0) return lines;
    // Line breaks in the text become spaces: the room is a line or two.
    QString flat = text_;
    for (QChar& c : flat) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    const QFontMetricsF metrics(font());
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Lines past maxLines are never created, so the rest of the text is left to the elision below.
    for (int index = 0; index < maxLines_; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const bool last = index == maxLines_ - 1;
        if (last && line.textStart() + line.textLength() < flat.size()) {
            lines << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
        } else {
            // trimmed drops the space left where the line was wrapped.
            lines << flat.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList lines = layoutLines(width());
    const int total = static_cast<int>(lines.size()) * metrics.lineSpacing();
    // Centres the block of lines; when it is taller than the widget, y is negative and the top and
    // bottom are cut evenly.
    int y = (height() - total) / 2;
    for (const QString& line : lines) {
        const QRect rect(0, y, width(), metrics.lineSpacing());
        // TextSingleLine stops drawText from wrapping a line again.
        painter.drawText(rect, static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace meterlark::widgets
