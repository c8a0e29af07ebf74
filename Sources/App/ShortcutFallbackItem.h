#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "App/Shortcuts/GlobalHotKey.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace meterlark {

// The tray item that stands in while the toggle shortcut cannot be registered: a warning icon whose
// menu says why and offers the panel, a retry, settings, updates, help and quit. Main thread only.
class ShortcutFallbackItem : public QObject {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void()> showHUD;
        std::function<void()> retryShortcut;
        std::function<void()> openSettings;
        std::function<void()> checkForUpdates;
        std::function<void()> openHelp;
        QPointer<QAction> quit;  // the application's Quit command, which the menu's Quit performs
        std::function<bool()> canCheckForUpdates;
    };

    static constexpr const char* kToolTip =
        "Meterlark: shortcut unavailable. Click for Show HUD and Retry Shortcut.";

    explicit ShortcutFallbackItem(Actions actions, QObject* parent = nullptr);
    ~ShortcutFallbackItem() override;

    // Shows the item with a new menu that explains `failure` for the shortcut named `shortcutName`,
    // replacing the menu of an earlier failure.
    void showFor(const GlobalHotKey::RegistrationFailure& failure, const QString& shortcutName);

    // The two explanation lines for a failure.
    static QStringList explanation(const GlobalHotKey::RegistrationFailure& failure,
                                   const QString& shortcutName);

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }
    // The menu's "Check for Updates…" item.
    QAction* updateItem() const { return updateItem_; }
    // Follows whether an update check can start; run each time the menu opens.
    void menuNeedsUpdate();

  private:
    Actions actions_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QAction> updateItem_;
};

}  // namespace meterlark
