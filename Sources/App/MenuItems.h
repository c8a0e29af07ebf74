#pragma once

class QAction;
class QMenu;

namespace meterlark::menu_items {

// "Settings…" shows the system-wide settings key (Super-Comma, registered while the panel shows)
// and answers Super+Comma while its menu is open.
void markSettings(QAction* item);
// "Quit Meterlark" on Ctrl+Q, wherever the focus is among our windows: the application-wide
// command.
void markQuit(QAction* command);
// A menu's own "Quit Meterlark" item, which shows Ctrl+Q and performs `command`. Each menu gets
// its own item, so that what a screen reader reads of it lives and dies with that menu; the item's
// key is only shown, since an action that only a menu holds never takes a key, and Ctrl+Q stays the
// command's alone.
QAction* addQuit(QMenu& menu, QAction* command);

}  // namespace meterlark::menu_items
