/*
 * Supplies the form's drawing helpers: fonts scaled from the application font, colours taken from
 * a widget's palette, a segmented picker and a consent frame that can be highlighted.
 * SegmentedPicker keeps one current index and paints a track, a pill under the chosen segment, and
 * icon-and-title cells laid out by segmentRect. Mouse clicks and arrow keys both go through
 * setCurrentIndex, so the range check and the change signal live in one place. ConsentFrame wraps
 * a check box and fades a tinted rounded background in and out by animating level_ between 0 and
 * 1, repainting on each step.
 */
#include "Murmur/FormWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmur {

QFont styledFont(TextStyle style) {
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, so 10 points stands in as the base; a
    // caption is then 8.5 points.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
        case TextStyle::headline:
            // A headline keeps the base size and only gets heavier; body text is the application
            // font unchanged.
            font.setWeight(QFont::DemiBold);
            break;
        case TextStyle::title3:
            font.setPointSizeF(base * 1.25);
            break;
        case TextStyle::body:
            break;
        case TextStyle::callout:
            font.setPointSizeF(base * 0.94);
            break;
        case TextStyle::caption:
            font.setPointSizeF(base * 0.85);
            break;
        default:  // the form draws with no other style
            break;
    }
    return font;
}

namespace {

bool isDark(const QWidget* widget) {
    // A window background below half lightness counts as a dark look; systemRed picks its brighter
    // red then.
    return widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

}  // namespace

QColor secondaryColor(const QWidget* widget) {
    // Uses the text colour at 55% opacity, so secondary text follows both light and dark palettes
    // without fixed greys.
    return withAlpha(widget->palette().color(QPalette::WindowText), 0.55);
}

QColor quaternaryColor(const QWidget* widget) {
    return withAlpha(widget->palette().color(QPalette::WindowText), 0.18);
}

QColor systemRed(const QWidget* widget) {
    return isDark(widget) ? QColor(255, 69, 58) : QColor(215, 0, 21);
}

// --- SegmentedPicker

SegmentedPicker::SegmentedPicker(std::vector<Segment> segments, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)) {
    // StrongFocus lets Tab and clicks give the picker focus, which its arrow keys and focus ring
    // depend on.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedPicker::setCurrentIndex(int index) {
    // Indices out of range are ignored, so Left on the first segment and Right on the last do
    // nothing; choosing the current index again emits no signal.
    if (index < 0 || index >= static_cast<int>(segments_.size()) || index == current_) return;
    current_ = index;
    update();
    emit currentIndexChanged(index);
}

QSize SegmentedPicker::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    for (const auto& segment : segments_)
        width += metrics.horizontalAdvance(segment.title) + 40;
    return QSize(width, metrics.height() + 10);
}

QRectF SegmentedPicker::segmentRect(int index) const {
    // Segments share the width equally, and the max with 1 avoids dividing by zero when there are
    // none. With width 300 and three segments, segment 1 spans 100 to 200 and is inset to 101 to
    // 199.
    const qreal w = static_cast<qreal>(width()) / std::max<size_t>(1, segments_.size());
    return QRectF(index * w, 0, w, height()).adjusted(1, 1, -1, -1);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    QColor track = pal.color(QPalette::WindowText);
    track.setAlphaF(0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    // The chosen segment is a raised pill; hairlines part the others.
    QColor pill =
        pal.color(QPalette::Button).lighter(pal.color(QPalette::Window).lightnessF() < 0.5 ? 150 : 110);
    p.setBrush(pill);
    p.drawRoundedRect(segmentRect(current_), 5, 5);
    QColor hairline = pal.color(QPalette::WindowText);
    hairline.setAlphaF(0.18);
    p.setPen(QPen(hairline, 1));
    for (int i = 1; i < static_cast<int>(segments_.size()); ++i) {
        // No hairline is drawn beside the chosen segment, because the pill's edge already parts it
        // from its neighbours.
        if (i == current_ || i - 1 == current_) continue;
        // Rounding and then subtracting 0.5 centres the 1-pixel line on a pixel, so it stays
        // sharp.
        const qreal x = std::round(segmentRect(i).left()) - 0.5;
        p.drawLine(QPointF(x, height() * 0.25), QPointF(x, height() * 0.75));
    }
    if (hasFocus()) {
        QColor ring = pal.color(QPalette::Highlight);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

    const QColor text = pal.color(QPalette::WindowText);
    p.setPen(text);
    const QFontMetricsF metrics(font());
    const qreal iconSize = 14;
    const qreal gap = 5;
    for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
        const auto& segment = segments_[static_cast<size_t>(i)];
        const QRectF cell = segmentRect(i);
        // The icon and title are centred together in the cell, and the title is elided when it
        // needs more than the room. In a cell 100 wide the room is 73; a title 40 wide fits and
        // starts at 50 - (14 + 5 + 40) / 2 = 20.5.
        const qreal room = cell.width() - iconSize - gap - 8;
        const qreal natural = std::ceil(metrics.horizontalAdvance(segment.title));
        const qreal textWidth = std::min(natural, room);
        const qreal left = cell.center().x() - (iconSize + gap + textWidth) / 2;
        p.drawPixmap(QPointF(left, std::round(cell.center().y() - iconSize / 2)),
                     symbolPixmap(segment.icon, static_cast<int>(iconSize), text, devicePixelRatioF()));
        const QRectF textRect(left + iconSize + gap, cell.top(), textWidth, cell.height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   natural <= room ? segment.title : metrics.elidedText(segment.title, Qt::ElideRight, room));
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
        // Because the rects are inset by a pixel, a click on a boundary between two segments
        // selects neither.
        if (segmentRect(i).contains(event->position())) setCurrentIndex(i);
    }
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) {
        setCurrentIndex(current_ - 1);
    } else if (event->key() == Qt::Key_Right) {
        setCurrentIndex(current_ + 1);
    } else {
        // Other keys go to the base handler, which leaves them to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

// --- ConsentFrame

ConsentFrame::ConsentFrame(QCheckBox* box, QColor accent, QWidget* parent)
    : QWidget(parent), accent_(accent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(box);
    animation_.setDuration(150);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the level that paintEvent reads and repaints the frame.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        level_ = value.toReal();
        update();
    });
}

void ConsentFrame::setHighlighted(bool on) {
    // Repeating the current state does not restart the fade.
    if (on == highlighted_) return;
    highlighted_ = on;
    // The fade restarts from the current level_, so a reversal mid-fade continues from there;
    // turning off at 0.6 fades from 0.6 to 0 over the full 150 ms.
    animation_.stop();
    animation_.setStartValue(level_);
    animation_.setEndValue(on ? 1.0 : 0.0);
    animation_.start();
}

void ConsentFrame::paintEvent(QPaintEvent*) {
    // At level zero nothing is painted, so the check box sits on the parent's background.
    if (level_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent_;
    // Fill and border opacity scale with the level; halfway through, the fill is at 6% and the
    // border at 27.5%.
    fill.setAlphaF(0.12 * level_);
    QColor border = accent_;
    border.setAlphaF(0.55 * level_);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace murmur
