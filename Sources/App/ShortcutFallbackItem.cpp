/*
 * Shows a warning tray icon whose menu explains why the toggle shortcut failed and offers fallback
 * actions. `showFor` creates the tray icon on its first call and builds a new menu on every call,
 * replacing the earlier one. `explanation` supplies the two disabled text lines at the top of that
 * menu. `menuNeedsUpdate` sets whether "Check for Updates…" is enabled; it runs when a menu is
 * installed and again each time it is about to show.
 */
#include "App/ShortcutFallbackItem.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "App/DarkAppearance.h"
#include "App/MenuItems.h"
#include "System/Logger.h"
#include "System/X11/X11HotKeys.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger instance("App");
    return instance;
}

constexpr int32_t kInUse = kHotKeyStatusInUse;

// The warning symbol; where it cannot be drawn, a "!" stands in.
QIcon warningIcon() {
    QIcon icon(QStringLiteral(":/app-icons/icons/exclamationmark.triangle.svg"));
    // A QIcon made from a path can be non-null yet give no pixmap, so the rendered 22×22 pixmap is
    // tested as well.
    if (!icon.isNull() && !icon.pixmap(22, 22).isNull()) return icon;
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(0xf2, 0xb2, 0x33));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("!"));
    return QIcon(pixmap);
}

}  // namespace

ShortcutFallbackItem::ShortcutFallbackItem(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

ShortcutFallbackItem::~ShortcutFallbackItem() {
    if (tray_) tray_->hide();
}

QStringList ShortcutFallbackItem::explanation(const GlobalHotKey::RegistrationFailure& failure,
                                              const QString& shortcutName) {
    // Only a shortcut-kind failure with the in-use status gets the "already in use" wording. An
    // event-handler failure with any status, or a shortcut failure with any other status, gets the
    // generic two lines.
    if (failure.kind == GlobalHotKey::RegistrationFailure::Kind::shortcut && failure.status == kInUse) {
        return {shortcutName + QStringLiteral(" is already in use."),
                QStringLiteral("Free this shortcut in the other app, or choose another in Settings.")};
    }
    return {QStringLiteral("The desktop could not enable ") + shortcutName + QStringLiteral("."),
            QStringLiteral("Use Show HUD below, or try Retry Shortcut.")};
}

void ShortcutFallbackItem::showFor(const GlobalHotKey::RegistrationFailure& failure,
                                   const QString& shortcutName) {
    // The icon and its activation connection are made once, so later failures reuse them instead
    // of stacking connections.
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setIcon(warningIcon());
        tray_->setToolTip(QString::fromUtf8(kToolTip));
        // A left click only reports an activation on X11: open the menu there too.
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // `menu_` is read at click time, so a click always opens the newest menu.
                    if (reason != QSystemTrayIcon::Trigger || !menu_) return;
                    menu_->popup(QCursor::pos());
                });
        // The tray is checked only when the icon is created. The function-local flag limits the
        // notice to once per process, even across several items.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                logger().notice(
                    "No system tray to show the shortcut fallback item in; run meterlark again to show the "
                    "panel");
            }
        }
    }

    // A fresh menu on each call keeps the explanation lines in step with the latest failure.
    auto menu = std::make_unique<QMenu>();
    // Dark like the panel it stands in for.
    applyDarkAppearance(menu.get());
    for (const QString& line : explanation(failure, shortcutName)) {
        QAction* item = menu->addAction(line);
        // Disabled, so these lines read as text and cannot be triggered.
        item->setEnabled(false);
    }
    menu->addSeparator();
    auto add = [&menu](const QString& title, const std::function<void()>& action) {
        QAction* item = menu->addAction(title);
        // Using the action as the context object ends the connection when the action goes. An
        // empty std::function is skipped rather than called.
        QObject::connect(item, &QAction::triggered, item, [action] {
            if (action) action();
        });
        return item;
    };
    add(QStringLiteral("Show HUD"), actions_.showHUD);
    add(QStringLiteral("Retry Shortcut"), actions_.retryShortcut);
    menu_items::markSettings(add(QStringLiteral("Settings…"), actions_.openSettings));
    updateItem_ = add(QStringLiteral("Check for Updates…"), actions_.checkForUpdates);
    add(QStringLiteral("Meterlark Help"), actions_.openHelp);
    menu->addSeparator();
    menu_items::addQuit(*menu, actions_.quit);
    connect(menu.get(), &QMenu::aboutToShow, this, &ShortcutFallbackItem::menuNeedsUpdate);

    // The tray is given the new menu before the old one is released, so it never points at a
    // deleted menu.
    tray_->setContextMenu(menu.get());
    // A "Retry Shortcut" that fails again lands here from inside the earlier menu, which is still
    // delivering the click: that menu goes once the event loop is back, not now.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
    // The update item's state is set now, not only when the menu first opens.
    menuNeedsUpdate();
    tray_->show();
}

void ShortcutFallbackItem::menuNeedsUpdate() {
    // Without a `canCheckForUpdates` callback the item stays disabled.
    if (updateItem_) updateItem_->setEnabled(actions_.canCheckForUpdates && actions_.canCheckForUpdates());
}

}  // namespace meterlark
