#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "Pathlore/Model/HelpContent.h"

class QAction;
class QApplication;

namespace pathlore {

// The help command's title: the application's name followed by " Help" when a name is given
// (even an empty one), else the content's window title.
QString pathloreTitle(const HelpContent& content, const std::optional<QString>& appName);

// What the help command does: open the help window with its content. An open menu is closed
// first, as choosing a menu command would.
class PathloreAction : public QObject {
    Q_OBJECT

  public:
    explicit PathloreAction(HelpContent content, QObject* parent = nullptr);

    const HelpContent& content() const { return content_; }
    void openHelp() const;

  private:
    HelpContent content_;
};

// The help command as an action: titled, on F1 and Ctrl+?, opening the help window.
struct PathloreCommands {
    HelpContent content;
    QString title;

    PathloreCommands(HelpContent content, const std::optional<QString>& appName);

    // A new action owned by `parent`; it holds its PathloreAction itself.
    QAction* makeAction(QObject* parent) const;
};

// The help command is an application-wide action that every window of the application carries,
// so F1 and Ctrl+? open help from any of them.
namespace AppKitPathlore {

QAction* makePathloreItem(const HelpContent& content, const std::optional<QString>& appName, QObject* parent);
// Installs the help command on `app`, replacing one installed before. Returns the action, which
// a menu may also offer; none without an application.
QAction* install(QApplication* app, const HelpContent& content, const std::optional<QString>& appName);
// The action install() put on `app`, if any.
QAction* installedAction(const QApplication* app);
// Puts `action` on every window of `app` (menus, tool tips and popups aside), those showing now and
// those shown later, so its application-wide keys work from any of them. The help command is
// carried this way; the application may hand over commands of its own.
void carryOnEveryWindow(QApplication* app, QAction* action);

}  // namespace AppKitPathlore

}  // namespace pathlore
