#pragma once

#include <QWidget>

#include "Features/Meterlark/Views/ItemListLayout.h"

namespace meterlark {

// A headline's row: its group on the left, the sub-meter groups at the right end at least 12
// points after it. When the sub-meters do not fit beside the group even at their smallest, they
// move to a second row rather than squeeze the group's texts, which never shrink.
class HeadlineRowLayout : public ItemListLayout {
  public:
    explicit HeadlineRowLayout(QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

    // Whether the sub-meters stand in the group's row at `width`.
    bool oneRow(int width) const;

  private:
    // Items: the headline group, then the sub-meter groups.
    int subMetersWidth(bool smallest) const;
    int subMetersHeight() const;
};

}  // namespace meterlark
