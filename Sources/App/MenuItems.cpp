#include "App/MenuItems.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

namespace meterlark::menu_items {

namespace {

const QKeySequence kQuitKeys(Qt::CTRL | Qt::Key_Q);

}  // namespace

void markSettings(QAction* item) {
    // The text after the tab is what a menu shows as the item's key; Qt would name Super "Meta".
    item->setText(item->text() + QStringLiteral("\tSuper+,"));
    item->setShortcut(QKeySequence(Qt::META | Qt::Key_Comma));
}

void markQuit(QAction* command) {
    command->setShortcut(kQuitKeys);
    command->setShortcutContext(Qt::ApplicationShortcut);
}

QAction* addQuit(QMenu& menu, QAction* command) {
    QAction* item = menu.addAction(QStringLiteral("Quit Meterlark"));
    item->setShortcut(kQuitKeys);
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setShortcutVisibleInContextMenu(true);
    QObject::connect(item, &QAction::triggered, item, [command = QPointer<QAction>(command)] {
        if (command) command->trigger();
    });
    return item;
}

}  // namespace meterlark::menu_items
