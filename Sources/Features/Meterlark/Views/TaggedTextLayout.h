#pragma once

#include <QWidget>

#include "Features/Meterlark/Views/ItemListLayout.h"

class QLabel;
class QLayout;

namespace meterlark {

class EstimateTag;

// A text with the estimate tag after it: side by side while the text fits one line beside the
// tag, else the text wraps over the whole width with the tag under it, so a wrapping text never
// gets squeezed into the room the tag leaves.
class TaggedTextLayout : public ItemListLayout {
  public:
    TaggedTextLayout(QWidget* text, EstimateTag* tag, int spacing);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

    // Whether the tag stands beside the text at `width`.
    bool sideBySide(int width) const;

  private:
    bool tagShown() const;  // items: the text, then the tag
};

// A label with the estimate tag right after it, the rest of the line left empty.
QLayout* labelWithTag(QLabel* label, EstimateTag* tag);

}  // namespace meterlark
