#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/Shortcuts/GlobalHotKey.h"
#include "App/UsagePanelController.h"
#include "Providers/Model/ProviderModels.h"

class QAction;
class QApplication;
class QMenu;
class QWidget;

namespace meterlark {

class HotKeyShortcutStore;
class LaunchAtLogin;
class LayoutTranslator;
class SettingsWindowController;
class ShortcutFallbackItem;
class UpdateController;
class UsageHistory;
class UsagePreferences;
class UsageStore;
class UserDefaults;
struct ShortcutCommitResult;

// The composition root: builds every long-lived object of the app in a fixed order, wires them
// together once the event loop is about to start, and owns them for the life of the process. It
// shows and hides the panel, registers the two system-wide keys, builds the panel's menu and the
// tray item that stands in while the toggle key cannot be had, and restarts and quits the app.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

  public:
    using ProviderFactory = std::function<std::vector<std::shared_ptr<const Provider>>()>;
    // Builds the panel's content over the stores and the preferences.
    using ContentFactory = std::function<QWidget*(const std::vector<UsageStore*>&, UsagePreferences*)>;
    // Starts watching for clicks in other applications; the watch ends when the token goes.
    using ClickAwayInstaller = std::function<std::shared_ptr<void>(std::function<void()> onClickAway)>;

    struct Dependencies {
        std::shared_ptr<UserDefaults> defaults;        // standard defaults when empty
        ProviderFactory providers;                     // makeProviders over `defaults` when empty
        ContentFactory content;                        // the usage view when empty
        std::shared_ptr<LaunchAtLogin> launchAtLogin;  // this executable's autostart entry when empty
        GlobalHotKey* hotKeys = nullptr;               // GlobalHotKey::shared() when null
        ClickAwayInstaller clickAway;                  // X11 raw button presses when empty
        // Key names and the layout's "," key for the system-wide keys; the current layout when empty.
        HotKeyShortcut::KeyNameSource keyName;
        std::function<std::optional<uint32_t>(char32_t)> layoutKeyCode;
        std::function<bool()> relaunch;   // starts a new copy of this executable; true once started
        std::function<void()> terminate;  // ends the event loop when empty
        std::function<void()> showHelp;   // the help window with the app's help when empty
    };

    AppDelegate();
    explicit AppDelegate(Dependencies dependencies);
    ~AppDelegate() override;

    // Registers the toggle key (or shows the tray item), follows the enabled-provider set, renews
    // the autostart entry off the main thread, gives the panel its menu, watches for clicks elsewhere
    // and shows the panel.
    void applicationDidFinishLaunching();
    // Releases the system-wide keys, the layout watch and the click watch, and cancels every running
    // refresh and refuses new ones, so the app can end at once.
    void applicationWillTerminate();
    // Puts the help command (F1, Ctrl+?) and Quit (Ctrl+Q) on every window of `app`, and keeps the
    // help window's frame in the delegate's defaults. Once, at start-up; tests leave the
    // application's windows alone.
    void installApplicationCommands(QApplication& app);

    void togglePanel();
    // Shows the panel at the pointer, asks every enabled store for fresh data and registers the
    // settings key while the panel shows.
    void showHUD();
    void hidePanel();
    // Super with the layout's "," key (key code 43 when no key types one).
    void registerSettingsShortcut();
    void startObservingLayout();
    void enabledProvidersChanged(const std::set<std::string>& enabled);

    // The stored toggle shortcut: registered, or the tray item shown in its place.
    void registerHotKey();
    void applyToggleRegistration(const std::optional<GlobalHotKey::RegistrationFailure>& failure);
    void showShortcutFallback(const GlobalHotKey::RegistrationFailure& failure);
    // Registers a newly recorded toggle shortcut in place of the current one and stores it; when
    // it cannot be registered the stored one is registered again and kept.
    ShortcutCommitResult commitShortcut(const HotKeyShortcut& shortcut);
    // The toggle key is released while the recorder listens, so pressing it lands there.
    void recordingChanged(bool recording);

    // The panel's context menu, built anew for every right click.
    std::unique_ptr<QMenu> makeMenu();

    // Menu actions.
    void openSettings();
    void checkForUpdates();
    void openHelp();
    void sendFeedback();
    void leaveTip();
    void toggleCodexFiveHourLimit(QAction* item = nullptr);
    // Opens the Vibe budget dialog with the stored values; saving stores them and refreshes every
    // enabled store, since the budget may show on more than the Vibe card.
    void editVibeBudget();
    // Starts a new copy and quits once it started; when it cannot be started this copy runs on
    // with its keys registered again.
    void restart();
    void quit();
    // "Quit Meterlark" on Ctrl+Q: one application-wide action that every window of ours carries,
    // so the key quits from any of them. Both menus' "Quit Meterlark" items perform it.
    QAction* quitCommand() const { return quitCommand_; }

    UsagePanelController& panel() { return *panel_; }
    UsagePreferences& preferences() { return *preferences_; }
    // Created on first use and kept.
    SettingsWindowController& settings();
    UpdateController& updates() { return *updates_; }
    const std::vector<UsageStore*>& stores() const { return storeViews_; }
    // The tray item while the toggle key cannot be registered, else null.
    ShortcutFallbackItem* shortcutFallback() const { return shortcutFallback_.get(); }
    // The toggle shortcut's name as the current layout shows it.
    QString shortcutName() const;

  private:
    QWidget* makeContent();
    void removeShortcutFallback();
    // A callback for others that calls `method` on the delegate while it exists.
    std::function<void()> weakCall(void (AppDelegate::*method)());

    // Declared in the order they are built.
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<UsagePreferences> preferences_;
    std::unique_ptr<UsagePanelController> panel_;
    std::unique_ptr<HotKeyShortcutStore> shortcutStore_;
    std::shared_ptr<LaunchAtLogin> launchAtLogin_;
    std::unique_ptr<UpdateController> updates_;
    std::shared_ptr<UsageHistory> history_;
    std::vector<std::unique_ptr<UsageStore>> stores_;
    std::vector<UsageStore*> storeViews_;

    std::shared_ptr<void> clickAway_;
    std::unique_ptr<ShortcutFallbackItem> shortcutFallback_;
    std::set<std::string> knownEnabled_;
    QMetaObject::Connection layoutObserver_;
    std::unique_ptr<SettingsWindowController> settings_;
    QAction* quitCommand_ = nullptr;

    GlobalHotKey* hotKeys_;
    ContentFactory content_;
    ClickAwayInstaller installClickAway_;
    HotKeyShortcut::KeyNameSource keyName_;
    std::function<std::optional<uint32_t>(char32_t)> layoutKeyCode_;
    std::function<bool()> relaunch_;
    std::function<void()> terminate_;
    std::function<void()> showHelp_;
};

}  // namespace meterlark
