/*
 * Draws the form's symbols in code as pixmaps. symbolPixmap makes a transparent square sized for
 * the device pixel ratio and scales a painter so a 24-unit grid fills it. It then draws the chosen
 * symbol in one colour with rounded strokes. The filled-circle symbols paint a disc and then erase
 * their mark with the Clear composition mode, so the mark shows whatever lies behind the pixmap.
 * The returned pixmap carries the ratio, so it lays out at its logical size.
 */
#include "Murmur/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace murmur {

namespace {

// Every symbol is drawn on a 24-unit grid, then scaled.
constexpr qreal kGrid = 24.0;

void drawExclamation(QPainter& p, qreal top, qreal bottom, qreal dotY, qreal width) {
    // The round cap makes the zero-length point render as a dot as wide as the pen. This leaves
    // the painter's pen changed for anything drawn after it.
    QPen pen = p.pen();
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(12, top), QPointF(12, bottom));
    p.drawPoint(QPointF(12, dotY));
}

// A disc filled in the colour, with a mark cut out of it so the background shows through.
void discWithCutOut(QPainter& p, const QColor& color, const std::function<void(QPainter&)>& mark) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // A radius of 11 on the 24-unit grid leaves a one-unit margin around the disc.
    p.drawEllipse(QPointF(12, 12), 11, 11);
    // Saving and restoring keeps the Clear mode from affecting later drawing. The mark's pen
    // colour is irrelevant, because Clear erases whatever it covers.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    mark(p);
    p.restore();
}

}  // namespace

QPixmap symbolPixmap(Symbol symbol, int size, QColor color, qreal devicePixelRatio) {
    // A size of 14 at ratio 1.5 gives 21 device pixels; the minimum of 1 keeps a zero size from
    // making an empty pixmap.
    const int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    // The transparent fill makes the unpainted area and the cut-outs show the background.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Grid units map onto device pixels, so pen widths scale as well; at 21 pixels one unit is
    // 0.875 pixels.
    p.scale(pixels / kGrid, pixels / kGrid);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
        case Symbol::ant: {
            // The ant's head, thorax and abdomen are filled, and its feelers and legs are then
            // stroked with a thinner 1.3 pen.
            p.setBrush(color);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(12, 6.2), 2.4, 2.2);   // head
            p.drawEllipse(QPointF(12, 11.2), 2.0, 2.4);  // thorax
            p.drawEllipse(QPointF(12, 17.6), 3.2, 4.0);  // abdomen
            p.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            // side mirrors every stroke across x = 12, drawing the feelers and each pair of legs
            // on both sides.
            for (const qreal side : {-1.0, 1.0}) {
                p.drawPolyline(QPolygonF({QPointF(12 + side * 1.2, 4.4), QPointF(12 + side * 3.0, 2.0),
                                          QPointF(12 + side * 4.6, 1.6)}));
                p.drawPolyline(QPolygonF({QPointF(12 + side * 1.6, 10.0), QPointF(12 + side * 5.0, 8.0),
                                          QPointF(12 + side * 6.8, 8.6)}));
                p.drawLine(QPointF(12 + side * 1.8, 11.4), QPointF(12 + side * 7.2, 11.8));
                p.drawPolyline(QPolygonF({QPointF(12 + side * 1.6, 12.6), QPointF(12 + side * 5.0, 15.0),
                                          QPointF(12 + side * 6.4, 17.6)}));
            }
            break;
        }
        case Symbol::lightbulb: {
            QPainterPath bulb;
            bulb.moveTo(9.0, 16.0);
            bulb.cubicTo(9.0, 13.4, 5.6, 12.0, 5.6, 8.6);
            bulb.cubicTo(5.6, 5.0, 8.5, 2.4, 12.0, 2.4);
            bulb.cubicTo(15.5, 2.4, 18.4, 5.0, 18.4, 8.6);
            bulb.cubicTo(18.4, 12.0, 15.0, 13.4, 15.0, 16.0);
            bulb.closeSubpath();
            p.drawPath(bulb);
            p.drawLine(QPointF(9.2, 19.0), QPointF(14.8, 19.0));
            p.drawLine(QPointF(10.2, 21.8), QPointF(13.8, 21.8));
            break;
        }
        case Symbol::questionmarkCircle: {
            p.drawEllipse(QPointF(12, 12), 9.6, 9.6);
            QPainterPath hook;
            hook.moveTo(9.2, 9.4);
            hook.cubicTo(9.2, 7.6, 10.5, 6.6, 12.0, 6.6);
            hook.cubicTo(13.7, 6.6, 14.9, 7.7, 14.9, 9.2);
            hook.cubicTo(14.9, 11.4, 12.0, 11.6, 12.0, 14.0);
            p.drawPath(hook);
            // A wider pen makes the question mark's dot heavier than the strokes of its hook.
            pen.setWidthF(2.4);
            p.setPen(pen);
            p.drawPoint(QPointF(12, 17.4));
            break;
        }
        case Symbol::checkmarkCircleFill: {
            discWithCutOut(p, color, [](QPainter& q) {
                q.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                q.setBrush(Qt::NoBrush);
                q.drawPolyline(QPolygonF({QPointF(7.2, 12.4), QPointF(10.6, 15.8), QPointF(16.8, 8.6)}));
            });
            break;
        }
        case Symbol::exclamationmarkTriangle: {
            QPainterPath triangle;
            triangle.moveTo(12, 2.6);
            triangle.lineTo(22.0, 20.4);
            triangle.lineTo(2.0, 20.4);
            triangle.closeSubpath();
            p.drawPath(triangle);
            drawExclamation(p, 8.6, 13.8, 17.2, 2.0);
            break;
        }
        case Symbol::exclamationmarkCircleFill: {
            discWithCutOut(p, color, [](QPainter& q) {
                q.setPen(QPen(Qt::black));
                drawExclamation(q, 6.4, 13.4, 17.4, 2.6);
            });
            break;
        }
    }
    // The painter is ended before the pixmap is changed and returned.
    p.end();
    // Setting the ratio after drawing makes the pixmap lay out at its logical size; 21 pixels at
    // 1.5 take up 14.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace murmur
