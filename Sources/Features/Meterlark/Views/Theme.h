#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "Widgets/TextStyle.h"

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

// Text styles that follow the desktop: body is the desktop's default font and every other style
// keeps its ratio to body (title 2 is 17 : 13, caption 10 : 13, ...). The styles below body never
// fall under the small font the desktop's theme names (7 pt where it names none) nor rise to
// more than 12 : 13 of body, so captions always read smaller than the text they annotate.
using TextStyle = widgets::TextStyle;
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

// The size in points of a style for a desktop whose default font is `body` points and whose theme
// names a small font of `small` points, if any.
double textSize(TextStyle style, double body, std::optional<double> small);

// Breaks a text into lines of at most `width` as measured by `measure`. A line of the panel is
// made of parts joined by " · ": lines break between parts first, the separator ending the
// earlier line. Only a part too wide for a line of its own breaks between its words, and never
// after a word holding a digit ("24 hours", "1426 min"), a lone symbol ("≈ 12") or a month name
// of the user's locale followed by a number ("Dec 17"). No line breaks inside a word ("58/day"),
// unless the word alone is wider than the line.
QStringList breakLines(const QString& text, int width, const std::function<int(const QString&)>& measure);

// A label that wraps only when its line does not fit, and then only where breakLines allows: it
// asks for the width of its text on one line, and takes the height that the width it gets calls
// for.
class FlowLabel : public QLabel {
  public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    // The lines as they show at the label's current width.
    QStringList shownLines() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList lines(int textWidth) const;
};

// A label in one style and colour, on a transparent background, that never takes keyboard focus.
QLabel* makeLabel(const QString& text, TextStyle style, QFont::Weight weight, QColor color,
                  QWidget* parent = nullptr);
// The same, as a FlowLabel that wraps long texts.
FlowLabel* makeWrappingLabel(const QString& text, TextStyle style, QFont::Weight weight, QColor color,
                             QWidget* parent = nullptr);
void setLabelColor(QLabel* label, QColor color);
// Sets the text only when it changed, so an unchanged label never asks for a new layout.
void setLabelText(QLabel* label, const QString& text);

}  // namespace meterlark::theme
