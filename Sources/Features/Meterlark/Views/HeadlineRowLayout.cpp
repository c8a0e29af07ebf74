#include "Features/Meterlark/Views/HeadlineRowLayout.h"

#include <algorithm>

namespace meterlark {

namespace {

constexpr int kHeadlineSpacing = 10;  // between the groups of a row, and between rows
// The least room before the first sub-meter group: the row's spacing and a 12-point spacer.
constexpr int kSubMeterLeadingGap = kHeadlineSpacing + 12;

}  // namespace

HeadlineRowLayout::HeadlineRowLayout(QWidget* parent) : ItemListLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(kHeadlineSpacing);
}

int HeadlineRowLayout::subMetersWidth(bool smallest) const {
    int width = 0;
    for (qsizetype i = 1; i < items_.size(); ++i) {
        if (i > 1) width += kHeadlineSpacing;
        width += smallest ? items_[i]->minimumSize().width() : items_[i]->sizeHint().width();
    }
    return width;
}

int HeadlineRowLayout::subMetersHeight() const {
    int height = 0;
    for (qsizetype i = 1; i < items_.size(); ++i)
        height = std::max(height, items_[i]->sizeHint().height());
    return height;
}

bool HeadlineRowLayout::oneRow(int width) const {
    if (items_.size() < 2) return true;
    return items_[0]->sizeHint().width() + kSubMeterLeadingGap + subMetersWidth(true) <= width;
}

QSize HeadlineRowLayout::sizeHint() const {
    if (items_.isEmpty()) return {};
    const QSize group = items_[0]->sizeHint();
    if (items_.size() < 2) return group;
    return {group.width() + kSubMeterLeadingGap + subMetersWidth(false),
            std::max(group.height(), subMetersHeight())};
}

QSize HeadlineRowLayout::minimumSize() const {
    if (items_.isEmpty()) return {};
    const QSize group = items_[0]->sizeHint();
    if (items_.size() < 2) return group;
    return {std::max(group.width(), subMetersWidth(true)), group.height()};
}

int HeadlineRowLayout::heightForWidth(int width) const {
    if (items_.isEmpty()) return 0;
    const int group = items_[0]->sizeHint().height();
    if (items_.size() < 2) return group;
    if (oneRow(width)) return std::max(group, subMetersHeight());
    return group + kHeadlineSpacing + subMetersHeight();
}

void HeadlineRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.isEmpty()) return;
    const QSize group = items_[0]->sizeHint();
    const bool row = oneRow(rect.width());
    const int rowHeight = row ? heightForWidth(rect.width()) : group.height();
    items_[0]->setGeometry(
        QRect(rect.left(), rect.top() + (rowHeight - group.height()) / 2, group.width(), group.height()));
    if (items_.size() < 2) return;

    // The room the sub-meters get, and how much each gives up when their ideal widths do not
    // fit: shared in proportion to what each can give.
    const int left = row ? rect.left() + group.width() + kSubMeterLeadingGap : rect.left();
    const int room = rect.right() + 1 - left;
    const int ideal = subMetersWidth(false);
    const int smallest = subMetersWidth(true);
    const int shortfall = std::max(0, ideal - room);
    const int slack = std::max(1, ideal - smallest);
    const int top = row ? rect.top() : rect.top() + group.height() + kHeadlineSpacing;
    const int height = row ? rowHeight : subMetersHeight();
    // At their ideal widths the groups end at the right edge in one row; a second row starts at
    // the left.
    int x = row ? rect.right() + 1 - std::min(ideal, room) : left;
    for (qsizetype i = 1; i < items_.size(); ++i) {
        const QSize hint = items_[i]->sizeHint();
        const int give = hint.width() - items_[i]->minimumSize().width();
        const int width = hint.width() - static_cast<int>(static_cast<long long>(shortfall) * give / slack);
        items_[i]->setGeometry(QRect(x, top + (height - hint.height()) / 2, width, hint.height()));
        x += width + kHeadlineSpacing;
    }
}

}  // namespace meterlark
