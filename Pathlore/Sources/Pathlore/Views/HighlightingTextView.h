#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

#include <optional>

namespace pathlore {

// A topic's plain text while a search runs, every match of the query marked. Read-only but
// selectable. Showing the same text and query again changes nothing, so redraws keep the
// reader's scroll position and selection.
class HighlightingTextView : public QTextEdit {
    Q_OBJECT

  public:
    explicit HighlightingTextView(QWidget* parent = nullptr);

    void showText(const QString& text, const QString& query);

    // How a match is marked on a view of this palette.
    static QTextCharFormat matchFormat(const QPalette& palette);

  private:
    void applyHighlight(const QString& text, const QString& query);

    std::optional<QString> lastKey_;
};

}  // namespace pathlore
