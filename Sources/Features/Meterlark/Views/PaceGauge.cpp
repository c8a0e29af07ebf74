/*
 * Draws a round gauge: a track ring with an arc for the usage share left and, when a time share is
 * given, a pie slice inside for the time left. setValues stores the clamped values, rewrites the
 * accessible description and schedules the repaint that paintEvent carries out.
 */
#include "Features/Meterlark/Views/PaceGauge.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Features/Meterlark/Views/Theme.h"
#include "Features/Meterlark/Views/ViewSupport.h"
#include "Providers/Model/ResetWindow.h"

namespace meterlark {

PaceGauge::PaceGauge(int size, QColor tint, QWidget* parent) : QWidget(parent), size_(size), tint_(tint) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Usage gauge"));
    // The description is still empty here, so setValues cannot return early and the gauge starts
    // with a description.
    setValues(0, std::nullopt);
}

void PaceGauge::setValues(double usageLeft, std::optional<double> timeLeft) {
    const double clamped = clampShare(usageLeft);
    // A not-a-number time counts as no time at all, which hides the inner disc and the behind-pace
    // colour.
    if (timeLeft && std::isnan(*timeLeft)) timeLeft.reset();
    if (clamped == usageLeft_ && timeLeft == timeLeft_ && !accessibleDescription().isEmpty()) return;
    usageLeft_ = clamped;
    timeLeft_ = timeLeft;
    setAccessibleDescription(accessibilityValue(usageLeft_, timeLeft_));
    update();
}

bool PaceGauge::isBehindPace() const {
    // Example: usage 0.30 against time 0.55 compares 30 with 55 percent, so the gauge is behind
    // pace and the arc turns orange.
    return timeLeft_ && ResetWindow::wholePercent(usageLeft_) < ResetWindow::wholePercent(*timeLeft_);
}

QColor PaceGauge::arcColor() const {
    return isBehindPace() ? theme::orange() : tint_;
}

QString PaceGauge::accessibilityValue(double usageLeft, std::optional<double> timeLeft) {
    QString value = QStringLiteral("%1 percent usage left").arg(ResetWindow::wholePercent(usageLeft));
    if (timeLeft) value += QStringLiteral(", %1 percent time left").arg(ResetWindow::wholePercent(*timeLeft));
    return value;
}

QPainterPath PaceGauge::remainingSlice(double fraction, const QRectF& rect) {
    QPainterPath path;
    // Negative and not-a-number fractions both fail this test.
    if (!(fraction > 0)) return path;
    const double sweep = std::min(fraction, 1.0) * 360.0;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    const QPointF center = rect.center();
    const QRectF circle(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    path.moveTo(center);
    // Qt's angles grow counter-clockwise from three o'clock: start at twelve and sweep back.
    path.arcTo(circle, 90, sweep);
    path.closeSubpath();
    return path;
}

void PaceGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = lineWidth();
    const QRectF frame(0, 0, size_, size_);
    // Inset by half the pen width so the stroke stays inside the widget. At size 40 the pen is 5.2
    // wide and the ring is inset by 2.6.
    const QRectF ring = frame.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    const QColor white(255, 255, 255);

    QPen track(theme::withAlpha(white, 0.12), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    track.setMiterLimit(10);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);

    if (usageLeft_ > 0) {
        QPen arc(arcColor(), w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        painter.setPen(arc);
        // Qt arcs take sixteenths of a degree, counter-clockwise from three o'clock, so 90×16
        // starts at twelve. Usage 0.5 gives a span of 2880, half a turn.
        const int span = static_cast<int>(std::lround(usageLeft_ * 360.0 * 16.0));
        painter.drawArc(ring, 90 * 16, span);
    }

    if (timeLeft_) {
        // At size 40 the disc is 40 − 10.4 − 6.4 = 23.2 across, leaving a gap inside the ring.
        const double side = discSide();
        const QRectF disc(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withAlpha(white, 0.08));
        painter.drawEllipse(disc);
        painter.fillPath(remainingSlice(clampShare(*timeLeft_), disc), theme::withAlpha(white, 0.45));
    }
}

}  // namespace meterlark
