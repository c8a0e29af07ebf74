#pragma once

class QAction;

namespace meterlark::menu_items {

// "Settings…" shows the system-wide settings key (Super-Comma, registered while the panel shows)
// and answers Super+Comma while its menu is open.
void markSettings(QAction* item);
// "Quit Meterlark" on Ctrl+Q, wherever the focus is among our windows.
void markQuit(QAction* item);

}  // namespace meterlark::menu_items
