/*
 * Lays out a text widget and an EstimateTag side by side when both fit the width, otherwise with
 * the tag stacked 2 px under the text. When the tag is hidden, the layout acts as the text alone.
 * items_[0] is the text and items_[1] the tag, in the order the constructor adds them.
 * heightForWidth and setGeometry both decide through sideBySide, so the height reported to the
 * parent matches the placement. labelWithTag builds one with 4 px spacing.
 */
#include "Features/Meterlark/Views/TaggedTextLayout.h"

#include <QLabel>

#include <algorithm>

#include "Features/Meterlark/Views/EstimateTag.h"

namespace meterlark {

namespace {

constexpr int kTagUnderTextSpacing = 2;

}  // namespace

TaggedTextLayout::TaggedTextLayout(QWidget* text, EstimateTag* tag, int spacing) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
    addWidget(text);
    addWidget(tag);
}

bool TaggedTextLayout::tagShown() const {
    // A hidden tag widget makes its layout item empty, so it counts as not shown.
    return items_.size() == 2 && !items_[1]->isEmpty();
}

bool TaggedTextLayout::sideBySide(int width) const {
    if (!tagShown()) return true;
    // Uses the preferred widths. For example, text 120, spacing 4 and tag 60 need 184, so they sit
    // side by side at width 200 and stack at width 180.
    return items_[0]->sizeHint().width() + spacing() + items_[1]->sizeHint().width() <= width;
}

QSize TaggedTextLayout::sizeHint() const {
    if (items_.isEmpty()) return {};
    QSize text = items_[0]->sizeHint();
    if (!tagShown()) return text;
    const QSize tag = items_[1]->sizeHint();
    return {text.width() + spacing() + tag.width(), std::max(text.height(), tag.height())};
}

QSize TaggedTextLayout::minimumSize() const {
    if (items_.isEmpty()) return {};
    QSize size = items_[0]->minimumSize();
    // The layout only needs to be as wide as the wider of the text's minimum and the tag. Narrower
    // widths stack the tag under the text.
    if (tagShown()) size.setWidth(std::max(size.width(), items_[1]->sizeHint().width()));
    return size;
}

int TaggedTextLayout::heightForWidth(int width) const {
    if (items_.isEmpty()) return 0;
    QLayoutItem* text = items_[0];
    auto textHeight = [text](int w) {
        return text->hasHeightForWidth() ? text->heightForWidth(w) : text->sizeHint().height();
    };
    if (!tagShown()) return textHeight(width);
    const int tag = items_[1]->sizeHint().height();
    // Side by side, the row is as tall as the taller of the two items.
    if (sideBySide(width)) return std::max(textHeight(width), tag);
    return textHeight(width) + kTagUnderTextSpacing + tag;
}

void TaggedTextLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.isEmpty()) return;
    QLayoutItem* text = items_[0];
    if (!tagShown()) {
        text->setGeometry(rect);
        return;
    }
    const QSize tag = items_[1]->sizeHint();
    if (sideBySide(rect.width())) {
        const QSize textSize = text->sizeHint();
        const int height = std::max(textSize.height(), tag.height());
        // In a side-by-side row, each item keeps its preferred size and is centred vertically
        // within the taller height.
        text->setGeometry(QRect(rect.left(), rect.top() + (height - textSize.height()) / 2, textSize.width(),
                                textSize.height()));
        items_[1]->setGeometry(QRect(rect.left() + textSize.width() + spacing(),
                                     rect.top() + (height - tag.height()) / 2, tag.width(), tag.height()));
        return;
    }
    const int textHeight =
        text->hasHeightForWidth() ? text->heightForWidth(rect.width()) : text->sizeHint().height();
    // When stacked, the text gets the full width and its height for that width, and the tag goes
    // left-aligned below it at its preferred size.
    text->setGeometry(QRect(rect.left(), rect.top(), rect.width(), textHeight));
    items_[1]->setGeometry(
        QRect(rect.left(), rect.top() + textHeight + kTagUnderTextSpacing, tag.width(), tag.height()));
}

QLayout* labelWithTag(QLabel* label, EstimateTag* tag) {
    return new TaggedTextLayout(label, tag, 4);
}

}  // namespace meterlark
