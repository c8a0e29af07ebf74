#include "Widgets/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLatin1StringView>
#include <QWidget>

namespace meterlark::widgets {

namespace {

// Asked for each class of an object, most derived first, before Qt's own factory: it answers only
// for a widget whose nearest class Qt knows is the plain QWidget, and only when it is a window.
QAccessibleInterface* plainWindowInterface(const QString& className, QObject* object) {
    if (className != QLatin1StringView("QWidget") || !object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow()) return nullptr;
    switch (widget->windowType()) {
        case Qt::ToolTip:
            return new QAccessibleWidget(widget, QAccessible::ToolTip);
        case Qt::Popup:
            return nullptr;
        default:
            // Named by its title, as every window is.
            return new QAccessibleWidget(widget, QAccessible::Window);
    }
}

}  // namespace

void publishPlainWindowsAsWindows() {
    QAccessible::installFactory(&plainWindowInterface);
}

}  // namespace meterlark::widgets
