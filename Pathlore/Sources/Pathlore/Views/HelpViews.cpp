/*
 * Builds the help window's widgets and wires them to one HelpViewModel: a placeholder view, the
 * row delegate, the sidebar, the find bar, the detail pane, and HelpWindowView. HelpWindowView
 * puts the sidebar and the detail pane side by side in a splitter. Changes go one way through the
 * model: the sidebar writes search text and selection into it. HelpWindowView answers the model's
 * searchTextChanged and selectionChanged signals by reloading the panes. The sidebar and the
 * detail pane each keep a state enum that names the shown page of their stack.
 */
#include "Pathlore/Views/HelpViews.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "Pathlore/Search/HelpSearch.h"
#include "Pathlore/ViewModel/HelpViewModel.h"
#include "Pathlore/Views/HighlightingTextView.h"
#include "Pathlore/Views/MarkdownPage.h"

namespace pathlore {

namespace {

// The sidebar's minimum width, which is also the width every row asks for in sizeHint.
constexpr int kSidebarMinimumWidth = 200;
// The vertical inset above and below a row's content; sizeHint counts it twice.
constexpr int kRowPadding = 6;

// Returns the role's colour at 62% opacity, used for headers, snippets and placeholder
// descriptions.
QColor secondary(const QPalette& palette, QPalette::ColorRole role = QPalette::Text) {
    QColor color = palette.color(role);
    color.setAlphaF(0.62f);
    return color;
}

// The part [from, to) of a marked text, its marks clipped and shifted along.
HighlightedText slice(const HighlightedText& text, qsizetype from, qsizetype to) {
    // Marks are clipped to [from, to) and shifted down by from. A mark [3, 8) sliced at [6, 11)
    // becomes [0, 2), and marks outside the slice are dropped.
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
    // Marked runs are drawn bold, so text that fits in bold fits however its marks fall.
    if (metrics.horizontalAdvance(text.text) <= width) return text;
    const QString cut = metrics.elidedText(text.text, Qt::ElideRight, width);
    // elidedText appends its own ellipsis; dropping it gives the number of source characters kept.
    // The min keeps the count within the source text before slicing.
    const qsizetype keep =
        std::min(cut.endsWith(QChar(0x2026)) ? cut.size() - 1 : cut.size(), text.text.size());
    HighlightedText result = slice(text, 0, keep);
    result.text.append(QChar(0x2026));
    return result;
}

QTextLayout* layoutFor(QTextLayout& layout, const HighlightedText& text, const QTextCharFormat& mark) {
    QList<QTextLayout::FormatRange> formats;
    for (const TextRange& range : text.ranges) {
        QTextLayout::FormatRange format;
        format.start = static_cast<int>(range.start);
        format.length = static_cast<int>(range.end - range.start);
        format.format = mark;
        formats.push_back(format);
    }
    // The same mark format applies to every range, so the layout draws each marked run bold on the
    // tinted background.
    layout.setFormats(formats);
    return &layout;
}

// Lays the whole text out as one line of `width`; returns that line.
QTextLine layOutOneLine(QTextLayout& layout, qreal width) {
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The line takes as much text as fits the width; text past it stays off this line.
    if (line.isValid()) line.setLineWidth(width);
    layout.endLayout();
    return line;
}

void drawLine(QPainter* painter, const QPointF& at, const HighlightedText& text, const QFont& font,
              const QTextCharFormat& mark) {
    QTextLayout layout(text.text, font);
    layoutFor(layout, text, mark);
    // One million pixels keeps any text on a single line, because callers have already cut the
    // text to fit.
    layOutOneLine(layout, 1e6);
    layout.draw(painter, at);
}

// At most two lines; the second ends in "…" when the text goes on.
void drawTwoLines(QPainter* painter, const QRect& rect, const HighlightedText& text, const QFont& font,
                  const QTextCharFormat& mark) {
    // This layout is used only to measure where the first line wraps at the rect's width; drawing
    // is done by drawLine on slices.
    QTextLayout probe(text.text, font);
    layoutFor(probe, text, mark);
    const QTextLine first = layOutOneLine(probe, rect.width());
    if (!first.isValid()) return;
    // Characters up to split fit on the first line. The remainder is elided to a single second
    // line.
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
        // Pixel fonts shrink to 85% with a floor of 9 px, so 12 px becomes 10 px. Point-sized
        // fonts shrink to 85% with no floor.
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

ContentUnavailableView::ContentUnavailableView(const QString& symbol, const QString& title,
                                               const QString& description, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), description_(new QLabel(this)) {
    auto* icon = new QLabel(this);
    // The icon is loaded from a Qt resource path built from the symbol name and drawn at 44 by 44
    // pixels.
    icon->setPixmap(QIcon(QStringLiteral(":/pathlore/%1.svg").arg(symbol)).pixmap(44, 44));
    icon->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {title_, description_}) {
        // Texts may hold what the user typed; never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    // The title is 19 px bold. Setting a pixel size replaces whatever size the label inherited.
    QFont big = title_->font();
    big.setPixelSize(19);
    big.setBold(true);
    title_->setFont(big);
    // The description's text colour is the dimmed WindowText colour, applied through the label's
    // own palette.
    QPalette dimmed = description_->palette();
    dimmed.setColor(QPalette::WindowText, secondary(dimmed, QPalette::WindowText));
    description_->setPalette(dimmed);
    // The first texts take the same path that later calls to setTexts use.
    setTexts(title, description);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    // Equal stretches above and below centre the icon and texts vertically.
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addStretch(1);
}

void ContentUnavailableView::setTexts(const QString& title, const QString& description) {
    title_->setText(title);
    description_->setText(description);
}

QString ContentUnavailableView::title() const {
    return title_->text();
}

QString ContentUnavailableView::description() const {
    return description_->text();
}

QTextCharFormat HelpTopicDelegate::matchFormat(const QPalette& palette) {
    // Qt 6.4 has no accent role of its own; the selection colour is the desktop's accent.
    QColor accent = palette.color(QPalette::Highlight);
    // Matches are painted over a quarter-opaque tint of the highlight colour and set bold.
    accent.setAlphaF(0.25f);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setBackground(accent);
    return format;
}

void HelpTopicDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    // The drawing area is inset 10 px on each side and kRowPadding at top and bottom.
    const QRect area = opt.rect.adjusted(10, kRowPadding, -10, -kRowPadding);
    if (index.data(kind).toInt() == header) {
        painter->setFont(headerFont(opt.font));
        painter->setPen(secondary(opt.palette));
        // Headers are drawn with no item panel, so they never show a selection background.
        painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    // Clearing the text makes the style draw only the panel and selection; the title is then drawn
    // with its marks.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QTextCharFormat mark = matchFormat(opt.palette);

    const QVariant title = index.data(highlightedTitle);
    // Rows without a highlighted-title role show their display text unmarked.
    const HighlightedText shown = title.isValid()
                                      ? title.value<HighlightedText>()
                                      : HighlightedText{index.data(Qt::DisplayRole).toString(), {}};
    painter->setPen(text);
    drawLine(painter, area.topLeft(), elided(shown, opt.font, area.width()), opt.font, mark);

    const QVariant excerpt = index.data(snippet);
    if (excerpt.isValid()) {
        const QFont caption = captionFont(opt.font);
        // The snippet begins 2 px below the title line, matching the 2 px that sizeHint reserves.
        const int top = area.top() + QFontMetrics(opt.font).lineSpacing() + 2;
        painter->setPen(selected ? text : secondary(opt.palette));
        drawTwoLines(painter, QRect(area.left(), top, area.width(), area.bottom() - top),
                     excerpt.value<HighlightedText>(), caption, mark);
    }
    painter->restore();
}

QSize HelpTopicDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(kind).toInt() == header) {
        // A header is one header-font line plus 14 px of space above the text.
        return QSize(kSidebarMinimumWidth, QFontMetrics(headerFont(option.font)).lineSpacing() + 14);
    }
    // A title row is one line plus twice kRowPadding. With a snippet, 2 px and two caption lines
    // are added, even when the snippet needs only one.
    int height = QFontMetrics(option.font).lineSpacing() + 2 * kRowPadding;
    if (index.data(snippet).isValid()) height += 2 + 2 * QFontMetrics(captionFont(option.font)).lineSpacing();
    return QSize(kSidebarMinimumWidth, height);
}

HelpSidebarView::HelpSidebarView(HelpViewModel* model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      search_(new QLineEdit(this)),
      stack_(new QStackedWidget(this)),
      list_(new QListWidget(this)),
      noTopics_(
          new ContentUnavailableView(QStringLiteral("questionmark.circle"), QStringLiteral("No Help Topics"),
                                     QStringLiteral("This app hasn't provided any help content yet."), this)),
      noResults_(new ContentUnavailableView(QStringLiteral("magnifyingglass"), QString(),
                                            QStringLiteral("Check the spelling or try a new search."),
                                            this)) {
    setObjectName(QStringLiteral("Pathlore.Sidebar"));
    setMinimumWidth(kSidebarMinimumWidth);
    search_->setObjectName(QStringLiteral("Pathlore.Search"));
    search_->setPlaceholderText(QStringLiteral("Search Help"));
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    list_->setObjectName(QStringLiteral("Pathlore.Topics"));
    // The delegate belongs to the list and reads the kind, topicID, highlightedTitle and snippet
    // roles that reload writes.
    list_->setItemDelegate(new HelpTopicDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(false);

    stack_->addWidget(list_);
    stack_->addWidget(noTopics_);
    stack_->addWidget(noResults_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 0, 8);
    layout->setSpacing(8);
    layout->addWidget(search_);
    layout->addWidget(stack_, 1);

    // Each edit to the field goes to the model, and the model's searchTextChanged then drives
    // reload.
    connect(search_, &QLineEdit::textChanged, model_, &HelpViewModel::setSearchText);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        // Header rows and a null current item are ignored, so only topic rows reach setSelection.
        if (!current || current->data(HelpTopicDelegate::kind).toInt() != HelpTopicDelegate::topic) return;
        model_->setSelection(current->data(HelpTopicDelegate::topicID).toString());
    });
    reload();
}

ContentUnavailableView* HelpSidebarView::placeholder() const {
    switch (state_) {
        case State::noTopics:
            return noTopics_;
        case State::noResults:
            return noResults_;
        case State::topics:
            break;
    }
    return nullptr;
}

void HelpSidebarView::reload() {
    // Updating only on a difference avoids resetting the field while the user types. The blocker
    // keeps the update from calling setSearchText again.
    if (search_->text() != model_->searchText()) {
        const QSignalBlocker quiet(search_);
        search_->setText(model_->searchText());
    }
    // An empty model shows "No Help Topics" whatever the search text is.
    if (model_->isEmpty()) {
        state_ = State::noTopics;
        stack_->setCurrentWidget(noTopics_);
        return;
    }
    if (model_->hasNoSearchResults()) {
        state_ = State::noResults;
        // The title names the query as HelpSearch::query gives it. The label is plain text, so
        // typed characters show as typed.
        noResults_->setTexts(
            QStringLiteral("No Results for “%1”").arg(HelpSearch::query(model_->searchText())),
            QStringLiteral("Check the spelling or try a new search."));
        stack_->setCurrentWidget(noResults_);
        return;
    }
    state_ = State::topics;
    stack_->setCurrentWidget(list_);

    std::map<QString, HelpSearchHit> hits;
    // The hits are indexed by topic id for lookup per row, and the first hit for an id wins.
    for (HelpSearchHit& hit : model_->searchHits())
        hits.try_emplace(hit.id(), std::move(hit));
    const bool searching = model_->isSearching();

    // The blocker covers the whole rebuild, so the rows added and removed never change the model's
    // selection.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const HelpTopicGroup& group : model_->filteredGroups()) {
        // Groups without a name add no header, and their topics join the rows above them.
        if (!group.name.isEmpty()) {
            auto* item = new QListWidgetItem(group.name, list_);
            item->setData(HelpTopicDelegate::kind, HelpTopicDelegate::header);
            item->setFlags(Qt::NoItemFlags);
        }
        for (const HelpTopic& topic : group.topics) {
            auto* item = new QListWidgetItem(topic.title, list_);
            item->setData(HelpTopicDelegate::kind, HelpTopicDelegate::topic);
            item->setData(HelpTopicDelegate::topicID, topic.id);
            const auto hit = hits.find(topic.id);
            // Marks and snippets are attached only while searching and only to topics that have a
            // hit.
            if (searching && hit != hits.end()) {
                item->setData(HelpTopicDelegate::highlightedTitle,
                              QVariant::fromValue(hit->second.highlightedTitle));
                if (hit->second.snippet)
                    item->setData(HelpTopicDelegate::snippet, QVariant::fromValue(*hit->second.snippet));
            }
        }
    }
    // The rebuild left no current row, so the model's selection is marked again here.
    syncSelection();
}

bool HelpSidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress && !search_->text().isEmpty()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Escape in a non-empty field is consumed; anything else passes through.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            search_->clear();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HelpSidebarView::syncSelection() {
    // Without the blocker, setCurrentItem would call setSelection through currentItemChanged.
    const QSignalBlocker quiet(list_);
    const std::optional<QString>& selection = model_->selection();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        if (selection && item->data(HelpTopicDelegate::kind).toInt() == HelpTopicDelegate::topic &&
            item->data(HelpTopicDelegate::topicID).toString() == *selection) {
            list_->setCurrentItem(item);
            list_->scrollToItem(item);
            return;
        }
    }
    // Nothing is marked when there is no selection or its topic is not among the listed rows.
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
}

FindBar::FindBar(QWidget* parent) : QWidget(parent), field_(new QLineEdit(this)), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("Pathlore.FindBar"));
    field_->setPlaceholderText(QStringLiteral("Find"));
    // Enter and Escape are caught in eventFilter before the line edit sees them.
    field_->installEventFilter(this);
    status_->setTextFormat(Qt::PlainText);
    auto* previous = new QToolButton(this);
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(QStringLiteral("Previous"));
    auto* next = new QToolButton(this);
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(QStringLiteral("Next"));
    auto* done = new QToolButton(this);
    done->setText(QStringLiteral("Done"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(field_, 1);
    layout->addWidget(status_);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);

    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(done, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    connect(field_, &QLineEdit::textChanged, this, [this] {
        // Incremental: search again from where the current match starts.
        if (!target_) return;
        QTextCursor cursor = target_->textCursor();
        // The cursor moves back to where the current match starts, so an extended query can match
        // in place rather than after it.
        cursor.setPosition(cursor.selectionStart());
        target_->setTextCursor(cursor);
        if (field_->text().isEmpty()) {
            status_->clear();
        } else {
            find(false);
        }
    });
    // The bar stays hidden until open is called.
    hide();
}

void FindBar::open() {
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old query lets typing replace it, while Enter repeats it.
    field_->selectAll();
}

bool FindBar::find(bool backwards) {
    if (!target_ || field_->text().isEmpty()) return false;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = target_->find(field_->text(), flags);
    if (!found) {
        QTextCursor cursor = target_->textCursor();
        // Wraps once: forward searches restart at the start of the document and backward ones at
        // the end. "Not Found" shows only if the retry also fails.
        cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        target_->setTextCursor(cursor);
        found = target_->find(field_->text(), flags);
    }
    status_->setText(found ? QString() : QStringLiteral("Not Found"));
    return found;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hide();
            emit closed();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift selects a backward search. The key is consumed either way.
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

HelpDetailView::HelpDetailView(HelpViewModel* model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      stack_(new QStackedWidget(this)),
      noTopic_(new ContentUnavailableView(QStringLiteral("sidebar.left"), QStringLiteral("Select a Topic"),
                                          QStringLiteral("Choose a topic from the sidebar to read it here."),
                                          this)),
      page_(new MarkdownPageView(this)),
      highlighted_(new HighlightingTextView(this)),
      findBar_(new FindBar(this)) {
    setObjectName(QStringLiteral("Pathlore.Detail"));
    stack_->addWidget(noTopic_);
    stack_->addWidget(page_);
    stack_->addWidget(highlighted_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stack_, 1);
    // The find bar sits below the stack at full width and takes no stretch.
    layout->addWidget(findBar_);

    // The shortcut belongs to the detail pane and uses the platform's standard Find key sequence.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &HelpDetailView::showFindBar);
    connect(findBar_, &FindBar::closed, this, [this] {
        if (QWidget* shown = stack_->currentWidget()) shown->setFocus();
    });
    reload();
}

void HelpDetailView::reload() {
    const std::optional<HelpTopic> topic = model_->selectedTopic();
    if (!topic) {
        state_ = State::noTopic;
        stack_->setCurrentWidget(noTopic_);
        // Hiding the bar and clearing its target together keep it from searching a page that is no
        // longer shown.
        findBar_->hide();
        findBar_->setTarget(nullptr);
        return;
    }
    // While searching, the topic's plain text is shown with the search text highlighted instead of
    // the rendered page.
    if (model_->isSearching()) {
        state_ = State::highlighted;
        highlighted_->showText(HelpBodyText::readablePlainText(topic->markdown), model_->searchText());
        stack_->setCurrentWidget(highlighted_);
        findBar_->setTarget(highlighted_);
        return;
    }
    state_ = State::page;
    // Re-rendering happens only when the id or the text changed since the last page render, so
    // returning from a search to the same topic keeps the page as it was.
    if (renderedTopic_ != topic->id || renderedMarkdown_ != topic->markdown) {
        page_->showMarkdown(topic->markdown, model_->content().imageBaseURL);
        renderedTopic_ = topic->id;
        renderedMarkdown_ = topic->markdown;
    }
    stack_->setCurrentWidget(page_);
    findBar_->setTarget(page_);
}

void HelpDetailView::showFindBar() {
    // The placeholder has no text to search, so the shortcut does nothing there.
    if (state_ == State::noTopic) return;
    findBar_->open();
}

HelpWindowView::HelpWindowView(HelpViewModel* model, QWidget* parent)
    : QWidget(parent),
      sidebar_(new HelpSidebarView(model, this)),
      detail_(new HelpDetailView(model, this)),
      splitter_(new QSplitter(Qt::Horizontal, this)) {
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    // Neither pane can be dragged down to nothing, and the sidebar also keeps its own minimum
    // width.
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 0);
    // Only the detail pane takes width gained or lost when the window is resized.
    splitter_->setStretchFactor(1, 1);
    // Initial widths of 250 px for the sidebar and 570 px for the detail pane.
    splitter_->setSizes({250, 570});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    connect(model, &HelpViewModel::searchTextChanged, this, [this, model] {
        // The model reconciles its selection with the new filter before either pane reads it.
        // After that, the sidebar rebuilds its rows and the detail pane picks its page.
        model->reconcileSelectionWithFilter();
        sidebar_->reload();
        detail_->reload();
    });
    connect(model, &HelpViewModel::selectionChanged, this, [this] {
        // A selection change leaves the rows as they are, so the sidebar only moves its marked row
        // while the detail pane reloads.
        sidebar_->syncSelection();
        detail_->reload();
    });
}

}  // namespace pathlore
