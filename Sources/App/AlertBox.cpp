#include "App/AlertBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <optional>

#include "Widgets/WindowPlacement.h"

namespace meterlark {

namespace {

// What a title bar shows beside the title: the window's icon and up to three buttons, each about
// this wide with its padding.
constexpr int kTitleBarControls = 4;
constexpr int kTitleBarControlWidth = 28;
// The icon column and the margins around the texts.
constexpr int kTextAllowance = 120;

}  // namespace

AlertBox::AlertBox(const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent) {
    setTextFormat(Qt::PlainText);
}

void AlertBox::prepareWidth() {
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int titleWidth =
        QFontMetrics(bold).horizontalAdvance(windowTitle()) + kTitleBarControls * kTitleBarControlWidth;
    const QScreen* screen = this->screen();
    const int room = (screen ? screen->availableGeometry().width() : titleWidth) - kTextAllowance;
    const QLabel* text = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    // The box takes its width from its texts' least widths: each text on one line where it fits,
    // and the main one at least as wide as the title bar needs, less what lies beside it.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const int oneLine = label->fontMetrics().horizontalAdvance(label->text());
        const int needed = label == text ? std::min(titleWidth - kTextAllowance, room) : 0;
        if (oneLine <= room) {
            // The width the label itself asks for one line: the message box may still turn its
            // wrapping on, and it must then find the whole line's room.
            label->setWordWrap(false);
            label->setMinimumWidth(std::max(label->sizeHint().width(), needed));
        } else {
            label->setMinimumWidth(needed);
        }
    }
}

void AlertBox::showEvent(QShowEvent* event) {
    prepareWidth();
    // The message box sizes itself here, before the window is mapped: placed then, it opens where
    // it stays.
    QMessageBox::showEvent(event);
    window_placement::placeWindow(
        this, {size(), 0, std::nullopt, over_ ? std::optional(over_->frameGeometry()) : std::nullopt});
}

}  // namespace meterlark
