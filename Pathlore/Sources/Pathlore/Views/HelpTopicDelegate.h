#pragma once

#include <QStyledItemDelegate>
#include <QTextCharFormat>

#include "Pathlore/Search/HelpSearch.h"

Q_DECLARE_METATYPE(pathlore::HighlightedText)

namespace pathlore {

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

}  // namespace pathlore
