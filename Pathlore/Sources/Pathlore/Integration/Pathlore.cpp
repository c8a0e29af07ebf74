#include "Pathlore/Integration/Pathlore.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "Pathlore/Window/HelpWindowController.h"

namespace pathlore {

namespace {

const QString kActionName = QStringLiteral("Pathlore.HelpCommand");
const QString kInstallerName = QStringLiteral("Pathlore.WindowCommandInstaller");

// Menus and tool tips would show an action as an item or never hold the focus; every other
// window of ours carries the commands.
bool carriesWindowCommands(const QWidget* widget) {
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

// Hands every carried action to each window as it is first shown.
class WindowCommandInstaller : public QObject {
  public:
    explicit WindowCommandInstaller(QApplication* app) : QObject(app) {
        setObjectName(kInstallerName);
        app->installEventFilter(this);
    }

    static WindowCommandInstaller* of(QApplication* app) {
        // Only this class names a child of the application so.
        QObject* installer = app->findChild<QObject*>(kInstallerName, Qt::FindDirectChildrenOnly);
        return installer ? static_cast<WindowCommandInstaller*>(installer) : new WindowCommandInstaller(app);
    }

    void carry(QAction* action) {
        // A deleted action leaves every window it was on by itself; its entry is dropped here.
        std::erase_if(actions_, [action](const QPointer<QAction>& held) { return !held || held == action; });
        actions_.emplace_back(action);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) attach(window, action);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            for (const QPointer<QAction>& action : actions_)
                attach(static_cast<QWidget*>(watched), action);
        }
        return false;
    }

  private:
    static void attach(QWidget* window, QAction* action) {
        if (action && carriesWindowCommands(window) && !window->actions().contains(action))
            window->addAction(action);
    }

    std::vector<QPointer<QAction>> actions_;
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
    carryOnEveryWindow(app, action);
    return action;
}

void carryOnEveryWindow(QApplication* app, QAction* action) {
    if (!app || !action) return;
    WindowCommandInstaller::of(app)->carry(action);
}

}  // namespace AppKitPathlore

}  // namespace pathlore
