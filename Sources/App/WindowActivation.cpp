/*
 * Restores a minimized window first, then shows, raises and activates it; null does nothing.
 */
#include "App/WindowActivation.h"

#include <QWidget>

namespace meterlark {

void bringToFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace meterlark
