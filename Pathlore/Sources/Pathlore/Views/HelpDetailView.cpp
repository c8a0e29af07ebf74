/*
 * Shows the model's selected topic in one of three stacked pages and points the find bar at
 * whichever text view is showing. Each call to reload reads the model afresh. With no selection it
 * shows the placeholder and hides the find bar. While a search runs, it shows the topic's plain
 * text with the search text highlighted. Otherwise it renders the markdown, and skips the render
 * when the same id and text were rendered last. The Find shortcut opens the bar only when a topic
 * is shown.
 */
#include "Pathlore/Views/HelpDetailView.h"

#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Pathlore/ViewModel/HelpViewModel.h"
#include "Pathlore/Views/ContentUnavailableView.h"
#include "Pathlore/Views/FindBar.h"
#include "Pathlore/Views/HighlightingTextView.h"
#include "Pathlore/Views/MarkdownPage.h"

namespace pathlore {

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
    layout->addWidget(findBar_);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &HelpDetailView::showFindBar);
    connect(findBar_, &FindBar::closed, this, [this] {
        // Focus returns to the visible page, so keyboard scrolling continues there after Escape or
        // Done.
        if (QWidget* shown = stack_->currentWidget()) shown->setFocus();
    });
    // Picks the first page and state from the model before the view is first shown.
    reload();
}

void HelpDetailView::reload() {
    const std::optional<HelpTopic> topic = model_->selectedTopic();
    if (!topic) {
        state_ = State::noTopic;
        stack_->setCurrentWidget(noTopic_);
        findBar_->hide();
        // With no target, find returns false at once and the text-change handler returns early, so
        // a hidden bar cannot act on a stale page.
        findBar_->setTarget(nullptr);
        return;
    }
    if (model_->isSearching()) {
        state_ = State::highlighted;
        highlighted_->showText(HelpBodyText::readablePlainText(topic->markdown), model_->searchText());
        stack_->setCurrentWidget(highlighted_);
        findBar_->setTarget(highlighted_);
        return;
    }
    state_ = State::page;
    // renderedTopic_ starts empty, so the first page render always runs. Leaving a search and
    // coming back to the same unchanged topic skips the render.
    if (renderedTopic_ != topic->id || renderedMarkdown_ != topic->markdown) {
        page_->showMarkdown(topic->markdown, model_->content().imageBaseURL);
        renderedTopic_ = topic->id;
        renderedMarkdown_ = topic->markdown;
    }
    stack_->setCurrentWidget(page_);
    findBar_->setTarget(page_);
}

void HelpDetailView::showFindBar() {
    // With only the placeholder shown there is nothing to search, so the shortcut is ignored.
    if (state_ == State::noTopic) return;
    findBar_->open();
}

}  // namespace pathlore
