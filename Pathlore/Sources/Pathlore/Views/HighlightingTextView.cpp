#include "Pathlore/Views/HighlightingTextView.h"

#include <QScrollBar>
#include <QTextCursor>

#include "Pathlore/Search/HelpSearch.h"

namespace pathlore {

namespace {

// The desktop's yellow, in its dark or light shade after the view's own background: marks that
// differ from the selection, so the find bar's current match stays apart from the search's.
QColor systemYellow(const QPalette& palette) {
    return palette.color(QPalette::Base).lightnessF() < 0.5 ? QColor(255, 214, 10) : QColor(255, 204, 0);
}

}  // namespace

QTextCharFormat HighlightingTextView::matchFormat(const QPalette& palette) {
    QColor marker = systemYellow(palette);
    marker.setAlphaF(0.55f);
    QTextCharFormat marked;
    marked.setBackground(marker);
    return marked;
}

HighlightingTextView::HighlightingTextView(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("Pathlore.HighlightedText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(20);
    QFont base = font();
    base.setPixelSize(14);
    setFont(base);
    // List items read "•" or "3." and a tab: a narrow stop keeps the text beside its marker.
    setTabStopDistance(QFontMetricsF(base).horizontalAdvance(QStringLiteral("000.")) + 6);
}

void HighlightingTextView::showText(const QString& text, const QString& query) {
    QString key = query + QChar(0) + text;
    if (lastKey_ == key) return;
    lastKey_ = std::move(key);
    applyHighlight(text, query);
}

void HighlightingTextView::applyHighlight(const QString& text, const QString& query) {
    setPlainText(text);
    const QString trimmed = HelpSearch::query(query);
    const std::vector<TextRange> matches =
        trimmed.isEmpty() ? std::vector<TextRange>{} : HelpSearch::matchRanges(trimmed, text);
    const QTextCharFormat marked = matchFormat(palette());
    // Plain text keeps one document position per UTF-16 unit, line breaks included.
    QTextCursor cursor(document());
    for (const TextRange& match : matches) {
        cursor.setPosition(static_cast<int>(match.start));
        cursor.setPosition(static_cast<int>(match.end), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(marked);
    }
    QTextCursor start(document());
    if (!matches.empty()) {
        start.setPosition(static_cast<int>(matches.front().start));
        setTextCursor(start);
        ensureCursorVisible();
    } else {
        setTextCursor(start);
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
}

}  // namespace pathlore
