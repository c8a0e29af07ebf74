#include "App/AlertBox.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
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
// The icon column and the margins beside the texts.
constexpr int kTextAllowance = 120;

}  // namespace

AlertBox::AlertBox(const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent) {
    setTextFormat(Qt::PlainText);
}

int AlertBox::titleBarWidth() const {
    // Window managers draw titles bold, in the desktop's font or a smaller one.
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(windowTitle()) + kTitleBarControls * kTitleBarControlWidth;
}

int AlertBox::roomOnScreen() const {
    const QScreen* screen = this->screen();
    return screen ? screen->availableGeometry().width() : QWIDGETSIZE_MAX;
}

void AlertBox::prepareTexts() {
    const int room = roomOnScreen() - kTextAllowance;
    // The message box takes its width from its texts' least widths: each text on one line where it
    // fits. Each least width is the present text's alone: a label's own size hint counts its least
    // width, which a longer text shown before would otherwise have left behind.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) continue;
        label->setMinimumWidth(0);
        if (label->text().isEmpty()) continue;
        if (label->fontMetrics().horizontalAdvance(label->text()) > room) continue;
        // The width the label itself asks for one line: the message box may still turn its
        // wrapping on, and it must then find the whole line's room.
        label->setWordWrap(false);
        label->setMinimumWidth(label->sizeHint().width());
    }
}

void AlertBox::widenForTitle() {
    const int wide = std::min(titleBarWidth(), roomOnScreen());
    if (width() >= wide) return;
    const int high =
        layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wide) : height();
    setFixedSize(wide, std::max(high, height()));
}

bool AlertBox::event(QEvent* event) {
    // The message box sizes itself again for its texts whenever its layout asks.
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible()) widenForTitle();
    return handled;
}

void AlertBox::showEvent(QShowEvent* event) {
    prepareTexts();
    // The message box sizes itself here, before the window is mapped: widened for the title and
    // placed then, it opens where it stays.
    QMessageBox::showEvent(event);
    widenForTitle();
    window_placement::placeWindow(
        this, {size(), 0, std::nullopt, over_ ? std::optional(over_->frameGeometry()) : std::nullopt});
}

}  // namespace meterlark
