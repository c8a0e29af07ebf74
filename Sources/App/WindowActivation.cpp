#include "App/WindowActivation.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace meterlark {

void centerOnScreen(QWidget* window) {
    if (!window) return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame the window manager adds is not known before the window is mapped; centring the
    // window's own area is close enough.
    const QSize size = window->size();
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void bringToFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace meterlark
