/*
 * Paints sidebar rows from the item roles that the sidebar sets. A header is drawn as dimmed bold
 * caption text along the bottom of its row. A topic is drawn as one elided title line and, when it
 * has a snippet role, up to two caption lines beneath. The marked ranges of a HighlightedText
 * become QTextLayout format ranges drawn in matchFormat. sizeHint reserves the same heights that
 * paint uses, so the two must change together.
 */
#include "Pathlore/Views/HelpTopicDelegate.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "Pathlore/Views/HelpViewStyle.h"

namespace pathlore {

namespace {

// The vertical inset above and below a row's content. sizeHint adds it twice.
constexpr int kRowPadding = 6;

// The part [from, to) of a marked text, its marks clipped and shifted along.
HighlightedText slice(const HighlightedText& text, qsizetype from, qsizetype to) {
    // For example, "hello world" with the mark [3, 8), sliced at [6, 11), gives "world" with the
    // mark [0, 2). Marks wholly outside the slice are dropped.
    HighlightedText part{text.text.mid(from, to - from), {}};
    for (const TextRange& range : text.ranges) {
        const qsizetype start = std::max(range.start, from);
        const qsizetype end = std::min(range.end, to);
        if (start < end) part.ranges.push_back({start - from, end - from});
    }
    return part;
}

// One line of marked text cut to `width` with "…". Measured in bold, the widest it can be drawn.
HighlightedText elided(const HighlightedText& text, const QFont& font, int width) {
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Marked runs are drawn bold, so measuring the whole text in bold means it cannot overflow
    // however it is marked.
    if (metrics.horizontalAdvance(text.text) <= width) return text;
    const QString cut = metrics.elidedText(text.text, Qt::ElideRight, width);
    // elidedText adds its own ellipsis, so dropping it leaves the count of source characters kept.
    // If "Getting started" comes back as "Getting st…", keep is 10 and any mark past index 10 is
    // clipped.
    const qsizetype keep =
        std::min(cut.endsWith(QChar(0x2026)) ? cut.size() - 1 : cut.size(), text.text.size());
    HighlightedText result = slice(text, 0, keep);
    result.text.append(QChar(0x2026));
    return result;
}

// Each mark becomes a format range of the same start and length. The layout is changed in place
// and also returned.
QTextLayout* layoutFor(QTextLayout& layout, const HighlightedText& text, const QTextCharFormat& mark) {
    QList<QTextLayout::FormatRange> formats;
    for (const TextRange& range : text.ranges) {
        QTextLayout::FormatRange format;
        format.start = static_cast<int>(range.start);
        format.length = static_cast<int>(range.end - range.start);
        format.format = mark;
        formats.push_back(format);
    }
    layout.setFormats(formats);
    return &layout;
}

// Lays the whole text out as one line of `width`; returns that line.
QTextLine layOutOneLine(QTextLayout& layout, qreal width) {
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Setting the width places as much text on the line as fits; whatever does not fit stays off
    // this line.
    if (line.isValid()) line.setLineWidth(width);
    layout.endLayout();
    return line;
}

void drawLine(QPainter* painter, const QPointF& at, const HighlightedText& text, const QFont& font,
              const QTextCharFormat& mark) {
    QTextLayout layout(text.text, font);
    layoutFor(layout, text, mark);
    // A width of a million pixels keeps any text on one line. Callers have already elided or split
    // the text to fit.
    layOutOneLine(layout, 1e6);
    layout.draw(painter, at);
}

// At most two lines; the second ends in "…" when the text goes on.
void drawTwoLines(QPainter* painter, const QRect& rect, const HighlightedText& text, const QFont& font,
                  const QTextCharFormat& mark) {
    // The probe only finds how much of the text fits on the first line at the rect's width. Both
    // lines are then drawn as separate slices.
    QTextLayout probe(text.text, font);
    layoutFor(probe, text, mark);
    const QTextLine first = layOutOneLine(probe, rect.width());
    if (!first.isValid()) return;
    // split is the wrap point. The rest of the text is elided to one line and drawn one caption
    // line lower.
    const qsizetype split = first.textLength();
    const int lineHeight = QFontMetrics(font).lineSpacing();
    drawLine(painter, rect.topLeft(), slice(text, 0, split), font, mark);
    if (split < text.text.size()) {
        drawLine(painter, QPointF(rect.left(), rect.top() + lineHeight),
                 elided(slice(text, split, text.text.size()), font, rect.width()), font, mark);
    }
}

QFont captionFont(const QFont& base) {
    QFont caption = base;
    if (base.pixelSize() > 0) {
        // Pixel-sized fonts shrink to 85% with integer rounding down and a floor of 9 px, so 13 px
        // becomes 11 px. Point-sized fonts shrink to 85% with no floor.
        caption.setPixelSize(std::max(9, base.pixelSize() * 85 / 100));
    } else {
        caption.setPointSizeF(base.pointSizeF() * 0.85);
    }
    return caption;
}

QFont headerFont(const QFont& base) {
    QFont header = captionFont(base);
    header.setBold(true);
    return header;
}

}  // namespace

QTextCharFormat HelpTopicDelegate::matchFormat(const QPalette& palette) {
    // Qt 6.4 has no accent role of its own; the selection colour is the desktop's accent.
    QColor accent = palette.color(QPalette::Highlight);
    // A quarter-opaque tint of the highlight colour is painted behind marked runs, which are also
    // set bold.
    accent.setAlphaF(0.25f);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setBackground(accent);
    return format;
}

void HelpTopicDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // initStyleOption fills the copy with the state, font, palette and widget for this index.
    initStyleOption(&opt, index);
    painter->save();
    // The content sits 10 px in from each side and kRowPadding in from top and bottom.
    const QRect area = opt.rect.adjusted(10, kRowPadding, -10, -kRowPadding);
    if (index.data(kind).toInt() == header) {
        painter->setFont(headerFont(opt.font));
        painter->setPen(style::secondary(opt.palette));
        // Headers draw no panel or selection. Bottom alignment puts the extra height from sizeHint
        // above the text.
        painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    // With its text cleared, the style draws only the row's background and selection; the title is
    // drawn separately with its marks.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QTextCharFormat mark = matchFormat(opt.palette);

    const QVariant title = index.data(highlightedTitle);
    // Without a highlighted-title role, the display text is drawn with no marks.
    const HighlightedText shown = title.isValid()
                                      ? title.value<HighlightedText>()
                                      : HighlightedText{index.data(Qt::DisplayRole).toString(), {}};
    painter->setPen(text);
    drawLine(painter, area.topLeft(), elided(shown, opt.font, area.width()), opt.font, mark);

    const QVariant excerpt = index.data(snippet);
    if (excerpt.isValid()) {
        const QFont caption = captionFont(opt.font);
        // The snippet starts one title line plus 2 px below the top of the content, and sizeHint
        // adds the same 2 px.
        const int top = area.top() + QFontMetrics(opt.font).lineSpacing() + 2;
        // On a selected row the snippet uses the highlighted-text colour; otherwise it is dimmed.
        painter->setPen(selected ? text : style::secondary(opt.palette));
        drawTwoLines(painter, QRect(area.left(), top, area.width(), area.bottom() - top),
                     excerpt.value<HighlightedText>(), caption, mark);
    }
    painter->restore();
}

QSize HelpTopicDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(kind).toInt() == header) {
        // A header is one line of header font plus 14 px, which lies above the bottom-aligned
        // text.
        return QSize(style::kSidebarMinimumWidth, QFontMetrics(headerFont(option.font)).lineSpacing() + 14);
    }
    // For example, a 16 px line spacing gives a title row of 16 + 12 = 28 px. A snippet with 13 px
    // caption spacing adds 2 + 26 = 28 px, for 56 px in all.
    int height = QFontMetrics(option.font).lineSpacing() + 2 * kRowPadding;
    // Two caption lines are reserved even when the snippet fits on one, so every row with a
    // snippet has the same height.
    if (index.data(snippet).isValid()) height += 2 + 2 * QFontMetrics(captionFont(option.font)).lineSpacing();
    return QSize(style::kSidebarMinimumWidth, height);
}

}  // namespace pathlore
