#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QWidget>

#include <optional>

#include "Pathlore/Search/HelpSearch.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QStackedWidget;
class QToolButton;

Q_DECLARE_METATYPE(pathlore::HighlightedText)

namespace pathlore {

class HelpViewModel;
class HighlightingTextView;
class MarkdownPageView;

// A centred icon, title and description where there is nothing to show. Texts are plain.
class ContentUnavailableView : public QWidget {
    Q_OBJECT

  public:
    ContentUnavailableView(const QString& symbol, const QString& title, const QString& description,
                           QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& description);
    QString title() const;
    QString description() const;

  private:
    QLabel* title_;
    QLabel* description_;
};

// Draws the sidebar's rows: section headers, plain titles, and search hits with their matches
// in bold on a tint of the accent colour and a snippet of at most two lines below.
class HelpTopicDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    enum Role { kind = Qt::UserRole, topicID, highlightedTitle, snippet };
    enum Kind { header = 0, topic = 1 };

    using QStyledItemDelegate::QStyledItemDelegate;

    // How a match is marked in titles and snippets on a list of this palette.
    static QTextCharFormat matchFormat(const QPalette& palette);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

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

// Finds text in the page shown: Enter for the next match, Shift+Enter for the one before,
// Escape to close.
class FindBar : public QWidget {
    Q_OBJECT

  public:
    explicit FindBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    void setTarget(QTextEdit* target) { target_ = target; }
    void open();
    // Whether a match was found; wraps around at the end.
    bool find(bool backwards);

  signals:
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* field_;
    QLabel* status_;
    QPointer<QTextEdit> target_;
};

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

// The help window's content: the sidebar and the detail pane side by side.
class HelpWindowView : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindowView(HelpViewModel* model, QWidget* parent = nullptr);

    HelpSidebarView* sidebar() const { return sidebar_; }
    HelpDetailView* detail() const { return detail_; }
    QSplitter* splitter() const { return splitter_; }

  private:
    HelpSidebarView* sidebar_;
    HelpDetailView* detail_;
    QSplitter* splitter_;
};

}  // namespace pathlore
