#include "App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "App/Providers.h"
#include "App/SettingsWindowController.h"
#include "App/Shortcuts/GlobalHotKey.h"
#include "App/Shortcuts/HotKeyShortcutStore.h"
#include "Platform/X11/X11HotKeys.h"
#include "App/UpdateController.h"
#include "App/VibeBudgetEditor.h"
#include "Features/Meterlark/MainExecutor.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/UsageStore.h"
#include "Platform/AppVersion.h"
#include "Platform/LaunchAtLogin.h"
#include "Platform/Logger.h"
#include "Platform/UserDefaults.h"

#include "Features/Meterlark/Views/MeterlarkView.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger instance("App");
    return instance;
}

QWidget* defaultContent(const std::vector<UsageStore*>& stores, UsagePreferences* preferences) {
    return new MeterlarkView(stores, preferences);
}

}  // namespace

AppDelegate::AppDelegate() : AppDelegate(Dependencies{}) {}

AppDelegate::AppDelegate(Dependencies dependencies) {
    std::shared_ptr<UserDefaults> defaults =
        dependencies.defaults ? std::move(dependencies.defaults) : UserDefaults::standard();
    content_ = dependencies.content ? std::move(dependencies.content) : defaultContent;

    preferences_ = std::make_unique<UsagePreferences>(defaults);
    panel_ = std::make_unique<UsagePanelController>();
    shortcutStore_ = std::make_unique<HotKeyShortcutStore>(defaults);
    launchAtLogin_ = dependencies.launchAtLogin;
    if (!launchAtLogin_) {
        const std::filesystem::path executable = LaunchAtLogin::currentExecutable();
        launchAtLogin_ = std::make_shared<LaunchAtLogin>(LaunchAtLogin::Backend::live(executable), executable);
    }
    UpdateController::Dependencies updateDependencies;
    updateDependencies.defaults = defaults;
    updates_ = std::make_unique<UpdateController>(UpdateController::shouldStartUpdater(), std::move(updateDependencies));

    const std::vector<std::shared_ptr<const Provider>> providers =
        dependencies.providers ? dependencies.providers() : makeProviders();

    const SectionStateCache cache;
    history_ = std::make_shared<UsageHistory>();

    // One read of the cache seeds every store.
    const SectionStateCache::Sections cached = cache.loadSections();
    for (const auto& provider : providers) {
        if (!provider) continue;
        stores_.push_back(std::make_unique<UsageStore>(provider, cache, cached, history_,
                                                       QtMainExecutor::shared(), threadPoolRunner()));
        storeViews_.push_back(stores_.back().get());
    }
}

AppDelegate::~AppDelegate() {
    // The panel's content watches the stores, and the settings window the preferences and the
    // updater; they go first.
    panel_.reset();
    settings_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    knownEnabled_ = preferences_->enabledProviderIDs();
    connect(preferences_.get(), &UsagePreferences::enabledProviderIDsChanged, this,
            [this] { enabledProvidersChanged(preferences_->enabledProviderIDs()); });

    panel_->setMenuProvider([self = QPointer<AppDelegate>(this)]() -> std::unique_ptr<QMenu> {
        if (!self) return std::make_unique<QMenu>();
        return self->makeMenu();
    });

    togglePanel();
}

void AppDelegate::applicationWillTerminate() {
    // Quitting must not wait for a stalled request or a long log tally.
    for (UsageStore* store : storeViews_)
        store->shutdown();
    panel_->hide();
}

void AppDelegate::togglePanel() {
    if (panel_->isShowing()) {
        hidePanel();
    } else {
        showHUD();
    }
}

QWidget* AppDelegate::makeContent() {
    return content_(storeViews_, preferences_.get());
}

void AppDelegate::showHUD() {
    panel_->show([this] { return makeContent(); });
    for (UsageStore* store :
         UsagePreferences::enabledStores(storeViews_, preferences_->enabledProviderIDs())) {
        store->refresh(UsageRefreshTrigger::panelOpen);
    }
}

void AppDelegate::hidePanel() {
    panel_->hide();
}

void AppDelegate::enabledProvidersChanged(const std::set<std::string>& enabled) {
    std::set<std::string> newlyEnabled;
    std::set_difference(enabled.begin(), enabled.end(), knownEnabled_.begin(), knownEnabled_.end(),
                        std::inserter(newlyEnabled, newlyEnabled.begin()));
    knownEnabled_ = enabled;
    if (!panel_->isShowing() || newlyEnabled.empty()) return;
    for (UsageStore* store : UsagePreferences::enabledStores(storeViews_, newlyEnabled)) {
        store->refresh(UsageRefreshTrigger::providerEnabled);
    }
}

std::unique_ptr<QMenu> AppDelegate::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    const std::set<std::string>& enabled = preferences_->enabledProviderIDs();
    bool addedProviderItem = false;
    if (enabled.count("codex")) {
        QAction* item = menu->addAction(QStringLiteral("Show 5-hour limit"));
        item->setCheckable(true);
        item->setChecked(preferences_->showCodexFiveHourLimit());
        connect(item, &QAction::triggered, this, [this] { toggleCodexFiveHourLimit(); });
        addedProviderItem = true;
    }
    if (enabled.count("vibe")) {
        QAction* item = menu->addAction(QStringLiteral("Set Vibe Monthly Budget…"));
        connect(item, &QAction::triggered, this, [this] { editVibeBudget(); });
        addedProviderItem = true;
    }
    if (addedProviderItem) menu->addSeparator();
    QAction* settingsItem = menu->addAction(QStringLiteral("Settings…"));
    settingsItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settingsItem, &QAction::triggered, this, [this] { openSettings(); });
    QAction* quitItem = menu->addAction(QStringLiteral("Quit Meterlark"));
    quitItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quitItem, &QAction::triggered, this, [this] { quit(); });
    return menu;
}

void AppDelegate::toggleCodexFiveHourLimit() {
    preferences_->setShowCodexFiveHourLimit(!preferences_->showCodexFiveHourLimit());
}

SettingsWindowController& AppDelegate::settings() {
    if (!settings_) {
        SettingsWindowController::Dependencies dependencies;
        dependencies.preferences = preferences_.get();
        dependencies.shortcuts = shortcutStore_.get();
        dependencies.launchAtLogin = launchAtLogin_;
        dependencies.version = AppVersion::current();
        dependencies.updates = updates_.get();
        // The delegate owns the controller, so the controller never outlives it.
        dependencies.commitShortcut = [this](const HotKeyShortcut& shortcut) { return commitShortcut(shortcut); };
        dependencies.recordingChanged = [this](bool recording) { recordingChanged(recording); };
        settings_ = std::make_unique<SettingsWindowController>(std::move(dependencies));
    }
    return *settings_;
}

void AppDelegate::openSettings() {
    hidePanel();
    settings().present();
}

std::function<void()> AppDelegate::toggleAction() {
    return [self = QPointer<AppDelegate>(this)] {
        if (self) self->togglePanel();
    };
}

ShortcutCommitResult AppDelegate::commitShortcut(const HotKeyShortcut& shortcut) {
    const std::optional<GlobalHotKey::RegistrationFailure> failure =
        GlobalHotKey::shared().registerShortcut(shortcut, GlobalHotKey::HotKeyID::toggle, toggleAction());
    if (!failure) {
        shortcutStore_->save(shortcut);
        return ShortcutCommitResult::accepted();
    }
    registerHotKey();
    if (failure->kind == GlobalHotKey::RegistrationFailure::Kind::shortcut && failure->status == kHotKeyStatusInUse)
        return ShortcutCommitResult::inUse();
    return ShortcutCommitResult::failed(failure->status);
}

void AppDelegate::recordingChanged(bool recording) {
    if (recording) {
        GlobalHotKey::shared().unregister(GlobalHotKey::HotKeyID::toggle);
    } else {
        registerHotKey();
    }
}

void AppDelegate::registerHotKey() {
    const std::optional<GlobalHotKey::RegistrationFailure> failure = GlobalHotKey::shared().registerShortcut(
        shortcutStore_->current(), GlobalHotKey::HotKeyID::toggle, toggleAction());
    if (failure) logger().notice("Toggle shortcut unavailable: {}", failure->text());
}

void AppDelegate::editVibeBudget() {
    VibeBudgetEditor::shared().present(
        preferences_->vibeMonthlyBudgetUSD(), preferences_->vibeBudgetResetDay(),
        [self = QPointer<AppDelegate>(this)](std::optional<double> amount, int day) {
            if (!self) return;
            self->preferences_->setVibeMonthlyBudgetUSD(amount);
            self->preferences_->setVibeBudgetResetDay(day);
            for (UsageStore* store :
                 UsagePreferences::enabledStores(self->storeViews_, self->preferences_->enabledProviderIDs())) {
                store->refresh(UsageRefreshTrigger::settingsChanged);
            }
        });
}

void AppDelegate::quit() {
    QCoreApplication::quit();
}

}  // namespace meterlark
