/*
 * Keeps the sidebar's search field and topic list in step with the model, in both directions.
 * Typing goes to the model's setSearchText, and making a topic row current calls setSelection. In
 * the other direction, reload rebuilds the rows from the model's filtered groups and syncSelection
 * marks the row of the model's selection. Both of these write to the widgets under a
 * QSignalBlocker, so mirroring model state never echoes back as a new search or selection. A stack
 * shows the list, or a placeholder when the model has no topics or a search found nothing.
 */
#include "Pathlore/Views/HelpSidebarView.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <map>
#include <optional>
#include <utility>

#include "Pathlore/Search/HelpSearch.h"
#include "Pathlore/ViewModel/HelpViewModel.h"
#include "Pathlore/Views/ContentUnavailableView.h"
#include "Pathlore/Views/HelpTopicDelegate.h"
#include "Pathlore/Views/HelpViewStyle.h"

namespace pathlore {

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
    setMinimumWidth(style::kSidebarMinimumWidth);
    search_->setObjectName(QStringLiteral("Pathlore.Search"));
    search_->setPlaceholderText(QStringLiteral("Search Help"));
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    list_->setObjectName(QStringLiteral("Pathlore.Topics"));
    // The delegate is parented to the list, so it is destroyed with it. It draws rows from the
    // item roles that reload sets.
    list_->setItemDelegate(new HelpTopicDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows differ in height, as sizeHint reports: headers, titles alone, and titles with a
    // two-line snippet.
    list_->setUniformItemSizes(false);

    stack_->addWidget(list_);
    stack_->addWidget(noTopics_);
    stack_->addWidget(noResults_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 0, 8);
    layout->setSpacing(8);
    layout->addWidget(search_);
    layout->addWidget(stack_, 1);

    connect(search_, &QLineEdit::textChanged, model_, &HelpViewModel::setSearchText);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        // Header rows and a cleared current item leave the model's selection as it was; only topic
        // rows change it.
        if (!current || current->data(HelpTopicDelegate::kind).toInt() != HelpTopicDelegate::topic) return;
        model_->setSelection(current->data(HelpTopicDelegate::topicID).toString());
    });
    // Fills the list and chooses the first page before the sidebar is shown.
    reload();
}

ContentUnavailableView* HelpSidebarView::placeholder() const {
    // Each empty state has its own placeholder. The topics state shows the list, so it falls
    // through to nullptr.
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
    // Writing only when the texts differ leaves the user's cursor alone while they type. The
    // blocker stops textChanged from sending the same text back to setSearchText.
    if (search_->text() != model_->searchText()) {
        const QSignalBlocker quiet(search_);
        search_->setText(model_->searchText());
    }
    // No content at all is checked before an empty search result, so an empty model never shows
    // "No Results".
    if (model_->isEmpty()) {
        state_ = State::noTopics;
        stack_->setCurrentWidget(noTopics_);
        return;
    }
    if (model_->hasNoSearchResults()) {
        state_ = State::noResults;
        // The label shows the query as HelpSearch::query returns it for the search text.
        noResults_->setTexts(
            QStringLiteral("No Results for “%1”").arg(HelpSearch::query(model_->searchText())),
            QStringLiteral("Check the spelling or try a new search."));
        stack_->setCurrentWidget(noResults_);
        return;
    }
    state_ = State::topics;
    stack_->setCurrentWidget(list_);

    // The hits are keyed by topic id so that each row can look up its own hit. try_emplace keeps
    // the first hit when two share an id.
    std::map<QString, HelpSearchHit> hits;
    for (HelpSearchHit& hit : model_->searchHits())
        hits.try_emplace(hit.id(), std::move(hit));
    const bool searching = model_->isSearching();

    // Clearing and refilling would otherwise emit currentItemChanged for rows that are only
    // passing through, and each of those would reach setSelection.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const HelpTopicGroup& group : model_->filteredGroups()) {
        // A group with an empty name gets no header row, so its topics follow the previous group's
        // rows directly.
        if (!group.name.isEmpty()) {
            auto* item = new QListWidgetItem(group.name, list_);
            item->setData(HelpTopicDelegate::kind, HelpTopicDelegate::header);
            // NoItemFlags makes a header row impossible to select or make current, so clicks and
            // arrow keys pass over it.
            item->setFlags(Qt::NoItemFlags);
        }
        for (const HelpTopic& topic : group.topics) {
            auto* item = new QListWidgetItem(topic.title, list_);
            item->setData(HelpTopicDelegate::kind, HelpTopicDelegate::topic);
            item->setData(HelpTopicDelegate::topicID, topic.id);
            const auto hit = hits.find(topic.id);
            // Rows get the highlighted-title and snippet roles only while searching and only when
            // they have a hit. Every other row is drawn from its plain title.
            if (searching && hit != hits.end()) {
                item->setData(HelpTopicDelegate::highlightedTitle,
                              QVariant::fromValue(hit->second.highlightedTitle));
                if (hit->second.snippet)
                    item->setData(HelpTopicDelegate::snippet, QVariant::fromValue(*hit->second.snippet));
            }
        }
    }
    // Clearing the list dropped the current row; this puts back the row of the model's selection
    // if it is still listed.
    syncSelection();
}

bool HelpSidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress && !search_->text().isEmpty()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape with a modifier, or in an empty field, is not consumed here.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            search_->clear();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HelpSidebarView::syncSelection() {
    // setCurrentItem would emit currentItemChanged and feed the selection straight back into the
    // model.
    const QSignalBlocker quiet(list_);
    const std::optional<QString>& selection = model_->selection();
    // A linear scan in row order. The kind test skips header rows, and the first topic row whose
    // id matches becomes current.
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        if (selection && item->data(HelpTopicDelegate::kind).toInt() == HelpTopicDelegate::topic &&
            item->data(HelpTopicDelegate::topicID).toString() == *selection) {
            list_->setCurrentItem(item);
            list_->scrollToItem(item);
            return;
        }
    }
    // Reached when nothing is selected or the selected topic is filtered out. Then no row is
    // current or highlighted.
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
}

}  // namespace pathlore
