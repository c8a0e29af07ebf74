#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QWidget;

namespace meterlark::theme {

// The panel is dark; every colour here is meant to be read on a dark, slightly translucent fill.
QColor primary();          // main text and gauge tracks (at low opacity)
QColor secondary();        // captions and secondary lines
QColor accent();           // headline gauges on pace
QColor purple();           // sub-meter gauges
QColor orange();           // behind pace, estimates, stale data
QColor panelBackground();  // the panel's rounded fill
QColor cardFill();         // a provider card's rounded fill
QColor separator();        // hairlines
QColor withAlpha(QColor color, double alpha);

// Text styles at 1x pixel sizes, in the desktop's default family.
enum class TextStyle { title2, title3, headline, body, subheadline, caption, caption2, tip };
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

// A label that wraps only when its line does not fit: it asks for the width of its text on one
// line, and takes the height that the width it gets calls for.
class FlowLabel : public QLabel {
  public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
};

// A label in one style and colour, on a transparent background, that never takes keyboard focus.
QLabel* makeLabel(const QString& text, TextStyle style, QFont::Weight weight, QColor color,
                  QWidget* parent = nullptr);
// The same, as a FlowLabel that wraps long texts.
QLabel* makeWrappingLabel(const QString& text, TextStyle style, QFont::Weight weight, QColor color,
                          QWidget* parent = nullptr);
void setLabelColor(QLabel* label, QColor color);
// Sets the text only when it changed, so an unchanged label never asks for a new layout.
void setLabelText(QLabel* label, const QString& text);

}  // namespace meterlark::theme
