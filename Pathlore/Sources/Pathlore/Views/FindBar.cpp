/*
 * Runs text search over a QTextEdit target. Typing in the field searches forward again from the
 * start of the current match. Enter and the down arrow search forward, while Shift+Enter and the
 * up arrow search backward. Escape or Done hides the bar and emits closed. Every search goes
 * through find, which wraps once to the other end of the document and then shows "Not Found" in
 * the status label. The target is a QPointer that may be unset or gone, so each path checks it
 * first and does nothing without it.
 */
#include "Pathlore/Views/FindBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

namespace pathlore {

FindBar::FindBar(QWidget* parent) : QWidget(parent), field_(new QLineEdit(this)), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("Pathlore.FindBar"));
    field_->setPlaceholderText(QStringLiteral("Find"));
    // The filter sees the field's key presses before the field does, so Enter and Escape are
    // handled in eventFilter and never reach the line edit.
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
        // Collapsing the selection to its start lets the longer query match at the same place.
        // After "a" matched at position 10, typing "ab" finds the "ab" at 10 instead of skipping
        // past it.
        cursor.setPosition(cursor.selectionStart());
        target_->setTextCursor(cursor);
        if (field_->text().isEmpty()) {
            status_->clear();
        } else {
            find(false);
        }
    });
    // The bar starts hidden; open is what shows it and moves focus into the field.
    hide();
}

void FindBar::open() {
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, typing replaces it, while Enter repeats the old search.
    field_->selectAll();
}

bool FindBar::find(bool backwards) {
    if (!target_ || field_->text().isEmpty()) return false;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = target_->find(field_->text(), flags);
    if (!found) {
        QTextCursor cursor = target_->textCursor();
        // This is the wrap-around. A failed forward search restarts from the start of the
        // document, and a backward one from the end. A second failure means there is no match
        // anywhere.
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
            // Returning true consumes the key, so Escape does not go on to close the enclosing
            // window.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held Shift makes the flag test non-zero, which selects the backward search.
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pathlore
