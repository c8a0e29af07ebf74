#pragma once

class QWidget;

namespace meterlark {

// Gives `window` and everything in it the app's fixed dark look, whatever the desktop's theme: a
// dark palette, from which the desktop's widget style draws every control. The desktop's accent
// colour stays the selection colour. Our windows take it, and so do the menus, dialogs and alerts
// they open, so that nothing of ours flashes light beside them.
void applyDarkAppearance(QWidget* window);

}  // namespace meterlark
