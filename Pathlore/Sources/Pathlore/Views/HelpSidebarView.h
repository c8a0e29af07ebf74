#pragma once

#include <QWidget>

class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace pathlore {

class ContentUnavailableView;
class HelpViewModel;

// The search field and the topic list, or a placeholder when there is nothing to list.
class HelpSidebarView : public QWidget {
    Q_OBJECT

  public:
    enum class State { noTopics, noResults, topics };

    explicit HelpSidebarView(HelpViewModel* model, QWidget* parent = nullptr);

    State state() const { return state_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* topicList() const { return list_; }
    ContentUnavailableView* placeholder() const;

    // Rebuilds the list from the model's filter.
    void reload();
    void syncSelection();

  protected:
    // Escape in a search field that holds text clears it; only an empty field lets Escape through
    // to close the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HelpViewModel* model_;
    QLineEdit* search_;
    QStackedWidget* stack_;
    QListWidget* list_;
    ContentUnavailableView* noTopics_;
    ContentUnavailableView* noResults_;
    State state_ = State::topics;
};

}  // namespace pathlore
