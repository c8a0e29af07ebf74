/*
 * Wires the application together. The constructor builds the defaults, preferences, panel
 * controller, shortcut store, launch-at-login registration, updater and one UsageStore per
 * provider; each can be replaced through Dependencies. applicationDidFinishLaunching registers the
 * global toggle shortcut, watches which providers are enabled, installs the click-away watch and
 * opens the panel, and applicationWillTerminate undoes those and shuts the stores down. While the
 * panel shows, a second global shortcut opens settings and follows keyboard layout changes; hiding
 * the panel removes it. When the toggle shortcut can't be registered, a tray item offers the same
 * commands, and callbacks handed out go through weakCall or QPointer so they do nothing once the
 * delegate is gone.
 */
#include "App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "App/GoodhostSupport.h"
#include "App/HelpSupport.h"
#include "App/MenuItems.h"
#include "App/Providers.h"
#include "App/SettingsWindowController.h"
#include "App/ShortcutFallbackItem.h"
#include "App/Shortcuts/HotKeyShortcutStore.h"
#include "App/UpdateController.h"
#include "App/VibeBudgetEditor.h"
#include "Features/Meterlark/MainExecutor.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/UsageStore.h"
#include "Features/Meterlark/Views/MeterlarkView.h"
#include "Pathlore/Integration/Pathlore.h"
#include "System/AppVersion.h"
#include "System/LaunchAtLogin.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"
#include "System/X11/ClickAwayMonitor.h"
#include "System/X11/KeyboardLayout.h"
#include "System/X11/X11HotKeys.h"

namespace meterlark {

namespace {

// Built on first use and shared by every log line of this file.
const Logger& logger() {
    static const Logger instance("App");
    return instance;
}

// The key that types "," on layouts that have no such key: the US comma key.
constexpr uint32_t kFallbackCommaKeyCode = 43;
// The modifier value paired with the comma key for the settings shortcut.
constexpr uint32_t kSuper = 0x100;

// The panel's default content; the caller takes the new widget.
QWidget* defaultContent(const std::vector<UsageStore*>& stores, UsagePreferences* preferences) {
    return new MeterlarkView(stores, preferences);
}

// A copy started from this executable that waits for this one to let go of the one-copy lock.
bool startNewCopy() {
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The new copy gets this process's environment with this one variable added.
    environment.insert(QStringLiteral("METERLARK_RESTARTED"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    // False when the program could not be started; restart then keeps this copy running.
    return process.startDetached(&pid);
}

}  // namespace

AppDelegate::AppDelegate() : AppDelegate(Dependencies{}) {}

// Every dependency left empty falls back to its live implementation, so tests replace only what
// they need.
AppDelegate::AppDelegate(Dependencies dependencies)
    : hotKeys_(dependencies.hotKeys ? dependencies.hotKeys : &GlobalHotKey::shared()),
      content_(dependencies.content ? std::move(dependencies.content) : ContentFactory(defaultContent)),
      installClickAway_(std::move(dependencies.clickAway)),
      keyName_(std::move(dependencies.keyName)),
      layoutKeyCode_(std::move(dependencies.layoutKeyCode)),
      relaunch_(dependencies.relaunch ? std::move(dependencies.relaunch)
                                      : std::function<bool()>(startNewCopy)),
      terminate_(dependencies.terminate ? std::move(dependencies.terminate)
                                        : std::function<void()>([] { QCoreApplication::quit(); })),
      showHelp_(dependencies.showHelp ? std::move(dependencies.showHelp) : std::function<void()>([] {
          pathlore::HelpWindowController::showHelp(HelpSupport::content());
      })) {
    // The default watch is wrapped here so installClickAway_ is never empty after construction.
    if (!installClickAway_) {
        installClickAway_ = [](std::function<void()> onClickAway) -> std::shared_ptr<void> {
            return ClickAwayMonitor::install(std::move(onClickAway));
        };
    }
    // One action serves the menu, the tray fallback item and Ctrl+Q on every window, so each way
    // of quitting ends in quit().
    quitCommand_ = new QAction(QStringLiteral("Quit Meterlark"), this);
    menu_items::markQuit(quitCommand_);
    connect(quitCommand_, &QAction::triggered, this, &AppDelegate::quit);
    if (!keyName_) keyName_ = [](uint32_t keyCode) { return KeyboardLayoutNames::current(keyCode); };
    if (!layoutKeyCode_) layoutKeyCode_ = [](char32_t c) { return LayoutTranslator::current().keyCode(c); };

    // The defaults must exist before the preferences, shortcut store and updater, which all read
    // them.
    defaults_ = dependencies.defaults ? std::move(dependencies.defaults) : UserDefaults::standard();
    preferences_ = std::make_unique<UsagePreferences>(defaults_);
    panel_ = std::make_unique<UsagePanelController>();
    shortcutStore_ = std::make_unique<HotKeyShortcutStore>(defaults_);
    launchAtLogin_ = dependencies.launchAtLogin;
    if (!launchAtLogin_) {
        const std::filesystem::path executable = LaunchAtLogin::currentExecutable();
        launchAtLogin_ =
            std::make_shared<LaunchAtLogin>(LaunchAtLogin::Backend::live(executable), executable);
    }
    UpdateController::Dependencies updateDependencies;
    updateDependencies.defaults = defaults_;
    updates_ = std::make_unique<UpdateController>(UpdateController::shouldStartUpdater(),
                                                  std::move(updateDependencies));

    // The providers, in the order Codex, Claude Code, Mistral Vibe.
    const std::vector<std::shared_ptr<const Provider>> providers =
        dependencies.providers ? dependencies.providers() : makeProviders(defaults_);

    // The cache is read once below and handed to each store.
    const SectionStateCache cache;
    history_ = std::make_shared<UsageHistory>();

    // One read of the cache seeds every store.
    const SectionStateCache::Sections cached = cache.loadSections();
    for (const auto& provider : providers) {
        // Null providers are skipped, so there may be fewer stores than providers.
        if (!provider) continue;
        stores_.push_back(std::make_unique<UsageStore>(provider, cache, cached, history_,
                                                       QtMainExecutor::shared(), threadPoolRunner()));
        // The unique_ptrs own the stores; storeViews_ holds the same stores as plain pointers for
        // views and enabledStores.
        storeViews_.push_back(stores_.back().get());
    }
}

AppDelegate::~AppDelegate() {
    // The panel's content watches the stores, and the settings window the preferences and the
    // updater; they go first.
    panel_.reset();
    settings_.reset();
    shortcutFallback_.reset();
}

// For example weakCall(&AppDelegate::hidePanel) gives a callable that calls hidePanel while the
// delegate lives and does nothing once it has been destroyed.
std::function<void()> AppDelegate::weakCall(void (AppDelegate::*method)()) {
    return [self = QPointer<AppDelegate>(this), method] {
        if (self) (self.data()->*method)();
    };
}

void AppDelegate::applicationDidFinishLaunching() {
    registerHotKey();

    // Taken before connecting, so the first change is compared with what was enabled at launch.
    knownEnabled_ = preferences_->enabledProviderIDs();
    connect(preferences_.get(), &UsagePreferences::enabledProviderIDsChanged, this,
            [this] { enabledProvidersChanged(preferences_->enabledProviderIDs()); });

    // The autostart entry's renewal may wait for the system for seconds; launching does not.
    QThreadPool::globalInstance()->start([login = launchAtLogin_] { login->refreshRegistrationIfEnabled(); });

    panel_->setMenuProvider([self = QPointer<AppDelegate>(this)]() -> std::unique_ptr<QMenu> {
        // Once the delegate is gone the panel gets an empty menu.
        if (!self) return std::make_unique<QMenu>();
        return self->makeMenu();
    });

    // Clicks inside our own windows never count (the watch leaves them out).
    clickAway_ = installClickAway_(weakCall(&AppDelegate::hidePanel));

    // At launch this takes the same path as the toggle hot key.
    togglePanel();
}

void AppDelegate::applicationWillTerminate() {
    hotKeys_->unregisterAll();
    // Dropping the layout observer keeps a late layout change from registering the settings
    // shortcut again.
    if (layoutObserver_) disconnect(layoutObserver_);
    layoutObserver_ = {};
    clickAway_.reset();
    // Quitting must not wait for a stalled request or a long log tally.
    for (UsageStore* store : storeViews_)
        store->shutdown();
    panel_->hide();
}

void AppDelegate::installApplicationCommands(QApplication& app) {
    QAction* help = HelpSupport::install(app, defaults_);
    // Like every command that opens another window, help puts the floating panel away.
    connect(help, &QAction::triggered, this, &AppDelegate::hidePanel);
    // Ctrl+Q quits from any window of ours, the way the menus' "Quit Meterlark" does.
    pathlore::AppKitPathlore::carryOnEveryWindow(&app, quitCommand_);
}

void AppDelegate::togglePanel() {
    if (panel_->isShowing()) {
        hidePanel();
    } else {
        showHUD();
    }
}

QString AppDelegate::shortcutName() const {
    // The name goes through keyName_, so it shows the key as the current layout labels it.
    return shortcutStore_->current().displayName(keyName_);
}

QWidget* AppDelegate::makeContent() {
    // The factory may return any widget; only a MeterlarkView gets the shortcut text and the
    // settings callback.
    QWidget* content = content_(storeViews_, preferences_.get());
    if (auto* view = qobject_cast<MeterlarkView*>(content)) {
        view->setShortcutText(shortcutName());
        view->setOnOpenSettings(weakCall(&AppDelegate::openSettings));
    }
    return content;
}

void AppDelegate::showHUD() {
    // The content is built through this callable, so the panel decides whether and when to make
    // it.
    panel_->show([this] { return makeContent(); });
    // Only enabled providers' stores are refreshed.
    for (UsageStore* store :
         UsagePreferences::enabledStores(storeViews_, preferences_->enabledProviderIDs())) {
        store->refresh(UsageRefreshTrigger::panelOpen);
    }
    // The settings shortcut exists only while the panel shows; hidePanel removes it.
    registerSettingsShortcut();
}

void AppDelegate::hidePanel() {
    panel_->hide();
    hotKeys_->unregister(GlobalHotKey::HotKeyID::settings);
    if (layoutObserver_) disconnect(layoutObserver_);
    layoutObserver_ = {};
}

void AppDelegate::registerSettingsShortcut() {
    startObservingLayout();
    // When the layout has no comma key, layoutKeyCode_ gives no value and the fallback key code is
    // used.
    const uint32_t comma = layoutKeyCode_(U',').value_or(kFallbackCommaKeyCode);
    const auto failure =
        hotKeys_->registerShortcut(HotKeyShortcut{comma, kSuper}, GlobalHotKey::HotKeyID::settings,
                                   weakCall(&AppDelegate::openSettings));
    // A failure is only logged; the panel works without this shortcut.
    if (failure) logger().notice("Settings shortcut unavailable: {}", failure->text());
}

void AppDelegate::startObservingLayout() {
    // showHUD calls this each time the panel opens, and this guard keeps the connection single.
    if (layoutObserver_) return;
    layoutObserver_ = connect(&KeyboardLayoutNotice::shared(), &KeyboardLayoutNotice::changed, this, [this] {
        // Super with the new layout's "," key.
        if (panel_->isShowing()) registerSettingsShortcut();
    });
}

void AppDelegate::enabledProvidersChanged(const std::set<std::string>& enabled) {
    // std::set keeps both ranges sorted, as set_difference needs: known {a} and enabled {a, b}
    // give newlyEnabled {b}.
    std::set<std::string> newlyEnabled;
    std::set_difference(enabled.begin(), enabled.end(), knownEnabled_.begin(), knownEnabled_.end(),
                        std::inserter(newlyEnabled, newlyEnabled.begin()));
    // Updated even while the panel is hidden; disabled providers simply drop out.
    knownEnabled_ = enabled;
    // With the panel hidden nothing is refreshed here, since showHUD refreshes every enabled store
    // when it opens.
    if (!panel_->isShowing() || newlyEnabled.empty()) return;
    for (UsageStore* store : UsagePreferences::enabledStores(storeViews_, newlyEnabled)) {
        store->refresh(UsageRefreshTrigger::providerEnabled);
    }
}

void AppDelegate::registerHotKey() {
    applyToggleRegistration(hotKeys_->registerShortcut(
        shortcutStore_->current(), GlobalHotKey::HotKeyID::toggle, weakCall(&AppDelegate::togglePanel)));
}

void AppDelegate::applyToggleRegistration(const std::optional<GlobalHotKey::RegistrationFailure>& failure) {
    // A successful registration also removes any tray item left from an earlier failure.
    if (!failure) {
        removeShortcutFallback();
        return;
    }
    showShortcutFallback(*failure);
}

void AppDelegate::removeShortcutFallback() {
    if (!shortcutFallback_) return;
    // "Retry Shortcut" lands here from inside the item's own menu, which is still delivering the
    // click: the item leaves the tray now and is destroyed once the menu is done with it (or with
    // the delegate, should that come first).
    if (QSystemTrayIcon* tray = shortcutFallback_->trayIcon()) tray->hide();
    ShortcutFallbackItem* item = shortcutFallback_.release();
    // Released from the unique_ptr and parented to the delegate, so Qt deletes it either way.
    item->setParent(this);
    item->deleteLater();
}

void AppDelegate::showShortcutFallback(const GlobalHotKey::RegistrationFailure& failure) {
    // The item is built once; later failures only update what it shows.
    if (!shortcutFallback_) {
        ShortcutFallbackItem::Actions actions;
        actions.showHUD = weakCall(&AppDelegate::showHUD);
        actions.retryShortcut = weakCall(&AppDelegate::registerHotKey);
        actions.openSettings = weakCall(&AppDelegate::openSettings);
        actions.checkForUpdates = weakCall(&AppDelegate::checkForUpdates);
        actions.openHelp = weakCall(&AppDelegate::openHelp);
        actions.quit = quitCommand_;
        actions.canCheckForUpdates = [self = QPointer<AppDelegate>(this)] {
            // False once the delegate is gone.
            return self && self->updates_->canCheckForUpdates();
        };
        shortcutFallback_ = std::make_unique<ShortcutFallbackItem>(std::move(actions));
    }
    shortcutFallback_->showFor(failure, shortcutName());
}

ShortcutCommitResult AppDelegate::commitShortcut(const HotKeyShortcut& shortcut) {
    // The new shortcut is tried under the toggle id first; it is stored only if that succeeds.
    const auto failure = hotKeys_->registerShortcut(shortcut, GlobalHotKey::HotKeyID::toggle,
                                                    weakCall(&AppDelegate::togglePanel));
    if (!failure) {
        shortcutStore_->save(shortcut);
        removeShortcutFallback();
        return ShortcutCommitResult::accepted();
    }
    // The previous shortcut stays stored and is registered again (or the tray item shows).
    registerHotKey();
    using Kind = GlobalHotKey::RegistrationFailure::Kind;
    // Only a shortcut-kind failure with the in-use status counts as in use; every other failure
    // reports its status.
    if (failure->kind == Kind::shortcut && failure->status == kHotKeyStatusInUse)
        return ShortcutCommitResult::inUse();
    // A status of 0 becomes kHotKeyStatusBadParameter, so a failed result always carries a nonzero
    // status.
    return ShortcutCommitResult::failed(failure->status != 0 ? failure->status : kHotKeyStatusBadParameter);
}

void AppDelegate::recordingChanged(bool recording) {
    if (recording) {
        // While a new shortcut is being recorded, the current one is unregistered so pressing it
        // records rather than toggles the panel.
        hotKeys_->unregister(GlobalHotKey::HotKeyID::toggle);
    } else {
        registerHotKey();
    }
}

std::unique_ptr<QMenu> AppDelegate::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    // Each item reaches its method through weakCall, so a menu outliving the delegate does
    // nothing.
    auto add = [this, &menu](const QString& title, void (AppDelegate::*method)()) {
        QAction* item = menu->addAction(title);
        connect(item, &QAction::triggered, this, weakCall(method));
        return item;
    };
    const std::set<std::string>& enabled = preferences_->enabledProviderIDs();
    bool addedProviderItem = false;
    for (const AppProvider& provider : appProviders()) {
        // Provider items come only from enabled providers that add any; the separator follows only
        // when at least one did.
        if (!provider.addMenuItems || !enabled.count(std::string(provider.facts.id))) continue;
        provider.addMenuItems(*menu, *this);
        addedProviderItem = true;
    }
    if (addedProviderItem) menu->addSeparator();
    menu_items::markSettings(add(QStringLiteral("Settings…"), &AppDelegate::openSettings));
    add(QStringLiteral("Check for Updates…"), &AppDelegate::checkForUpdates)
        ->setEnabled(updates_->canCheckForUpdates());
    add(QStringLiteral("Meterlark Help"), &AppDelegate::openHelp);
    add(QStringLiteral("Restart Meterlark"), &AppDelegate::restart);
    menu->addSeparator();
    add(QStringLiteral("Send Feedback…"), &AppDelegate::sendFeedback);
    add(QStringLiteral("Leave a Tip"), &AppDelegate::leaveTip);
    menu->addSeparator();
    menu_items::addQuit(*menu, quitCommand_);
    return menu;
}

void AppDelegate::toggleCodexFiveHourLimit(QAction* item) {
    const bool show = !preferences_->showCodexFiveHourLimit();
    preferences_->setShowCodexFiveHourLimit(show);
    // The item's check mark follows the stored value when an item is given.
    if (item) item->setChecked(show);
}

SettingsWindowController& AppDelegate::settings() {
    // Built on first use; its callbacks capture this, and the destructor resets settings_ before
    // the delegate's other members go.
    if (!settings_) {
        SettingsWindowController::Dependencies dependencies;
        dependencies.preferences = preferences_.get();
        dependencies.shortcuts = shortcutStore_.get();
        dependencies.launchAtLogin = launchAtLogin_;
        dependencies.version = AppVersion::current();
        dependencies.updates = updates_.get();
        // The delegate owns the controller, so the controller never outlives it.
        dependencies.commitShortcut = [this](const HotKeyShortcut& shortcut) {
            return commitShortcut(shortcut);
        };
        dependencies.recordingChanged = [this](bool recording) { recordingChanged(recording); };
        settings_ = std::make_unique<SettingsWindowController>(std::move(dependencies));
    }
    return *settings_;
}

void AppDelegate::openSettings() {
    // The panel is hidden before the settings window comes forward.
    hidePanel();
    settings().present();
}

void AppDelegate::checkForUpdates() {
    hidePanel();
    // The update dialog comes to the front itself, at once, while the check runs.
    updates_->checkForUpdates();
}

void AppDelegate::openHelp() {
    hidePanel();
    showHelp_();
}

void AppDelegate::sendFeedback() {
    hidePanel();
    GoodhostSupport::shared().showFeedback();
}

void AppDelegate::leaveTip() {
    hidePanel();
    GoodhostSupport::shared().leaveTip();
}

void AppDelegate::editVibeBudget() {
    VibeBudgetEditor::shared().present(
        preferences_->vibeMonthlyBudgetUSD(), preferences_->vibeBudgetResetDay(),
        [self = QPointer<AppDelegate>(this)](std::optional<double> amount, int day) {
            if (!self) return;
            self->preferences_->setVibeMonthlyBudgetUSD(amount);
            self->preferences_->setVibeBudgetResetDay(day);
            for (UsageStore* store : UsagePreferences::enabledStores(
                     self->storeViews_, self->preferences_->enabledProviderIDs())) {
                store->refresh(UsageRefreshTrigger::settingsChanged);
            }
        });
}

void AppDelegate::restart() {
    // The new copy takes the keys; it waits for this one to let go of the one-copy lock, so two
    // copies never write the history at once.
    hotKeys_->unregisterAll();
    // On success this copy quits; on failure the toggle key is registered again, and the settings
    // key only if the panel shows.
    if (relaunch_()) {
        terminate_();
        return;
    }
    logger().error("Could not start a new copy of Meterlark; this one runs on");
    registerHotKey();
    if (panel_->isShowing()) registerSettingsShortcut();
}

void AppDelegate::quit() {
    // By default this is QCoreApplication::quit.
    terminate_();
}

}  // namespace meterlark
