#include "App/MenuItems.h"

#include <QAction>
#include <QKeySequence>

namespace meterlark::menu_items {

void markSettings(QAction* item) {
    // The text after the tab is what a menu shows as the item's key; Qt would name Super "Meta".
    item->setText(item->text() + QStringLiteral("\tSuper+,"));
    item->setShortcut(QKeySequence(Qt::META | Qt::Key_Comma));
}

void markQuit(QAction* item) {
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    item->setShortcutContext(Qt::ApplicationShortcut);
}

}  // namespace meterlark::menu_items
