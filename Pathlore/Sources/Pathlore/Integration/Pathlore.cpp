#include "Pathlore/Integration/Pathlore.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include "Pathlore/Window/HelpWindowController.h"

namespace pathlore {

namespace {

const QString kActionName = QStringLiteral("Pathlore.HelpCommand");
const QString kInstallerName = QStringLiteral("Pathlore.HelpCommandInstaller");

// Menus and tool tips would show the action as an item or never hold the focus; every other
// window of ours carries it.
bool carriesHelpCommand(const QWidget* widget) {
    if (!widget->isWindow() || qobject_cast<const QMenu*>(widget)) return false;
    switch (widget->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            return false;
        default:
            return true;
    }
}

// Hands the installed action to each window as it is first shown.
class HelpCommandInstaller : public QObject {
  public:
    explicit HelpCommandInstaller(QApplication* app) : QObject(app) {
        setObjectName(kInstallerName);
        app->installEventFilter(this);
    }

    static void attach(QWidget* window, QAction* action) {
        if (action && carriesHelpCommand(window) && !window->actions().contains(action))
            window->addAction(action);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            attach(static_cast<QWidget*>(watched), AppKitPathlore::installedAction(qApp));
        return false;
    }
};

}  // namespace

QString pathloreTitle(const HelpContent& content, const std::optional<QString>& appName) {
    return appName ? *appName + QStringLiteral(" Help") : content.windowTitle;
}

PathloreAction::PathloreAction(HelpContent content, QObject* parent)
    : QObject(parent), content_(std::move(content)) {}

void PathloreAction::openHelp() const {
    // Bounded: a popup that refuses to close must not hold the command up forever.
    for (int open = 0; open < 8 && QApplication::activePopupWidget(); ++open)
        QApplication::activePopupWidget()->close();
    HelpWindowController::showHelp(content_);
}

PathloreCommands::PathloreCommands(HelpContent content, const std::optional<QString>& appName)
    : content(std::move(content)), title(pathloreTitle(this->content, appName)) {}

QAction* PathloreCommands::makeAction(QObject* parent) const {
    auto* action = new QAction(title, parent);
    action->setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)});
    action->setShortcutContext(Qt::ApplicationShortcut);
    auto* target = new PathloreAction(content, action);
    QObject::connect(action, &QAction::triggered, target, &PathloreAction::openHelp);
    return action;
}

namespace AppKitPathlore {

QAction* makePathloreItem(const HelpContent& content, const std::optional<QString>& appName,
                          QObject* parent) {
    return PathloreCommands(content, appName).makeAction(parent);
}

QAction* installedAction(const QApplication* app) {
    return app ? app->findChild<QAction*>(kActionName, Qt::FindDirectChildrenOnly) : nullptr;
}

QAction* install(QApplication* app, const HelpContent& content, const std::optional<QString>& appName) {
    if (!app) return nullptr;
    // Deleting the old action takes it off every window that carries it.
    delete installedAction(app);
    QAction* action = makePathloreItem(content, appName, app);
    action->setObjectName(kActionName);
    if (!app->findChild<QObject*>(kInstallerName, Qt::FindDirectChildrenOnly)) new HelpCommandInstaller(app);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) HelpCommandInstaller::attach(window, action);
    }
    return action;
}

}  // namespace AppKitPathlore

}  // namespace pathlore
