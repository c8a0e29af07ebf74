#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace pathlore {

class ContentUnavailableView;
class FindBar;
class HelpViewModel;
class HighlightingTextView;
class MarkdownPageView;

// The selected topic: rendered, or as highlighted plain text while a search runs, or a
// placeholder when none is selected.
class HelpDetailView : public QWidget {
    Q_OBJECT

  public:
    enum class State { noTopic, highlighted, page };

    explicit HelpDetailView(HelpViewModel* model, QWidget* parent = nullptr);

    State state() const { return state_; }
    MarkdownPageView* page() const { return page_; }
    HighlightingTextView* highlighted() const { return highlighted_; }
    FindBar* findBar() const { return findBar_; }
    ContentUnavailableView* placeholder() const { return noTopic_; }

    void reload();
    void showFindBar();

  private:
    HelpViewModel* model_;
    QStackedWidget* stack_;
    ContentUnavailableView* noTopic_;
    MarkdownPageView* page_;
    HighlightingTextView* highlighted_;
    FindBar* findBar_;
    State state_ = State::noTopic;
    std::optional<QString> renderedTopic_;  // the id and text last rendered in the page view
    QString renderedMarkdown_;
};

}  // namespace pathlore
