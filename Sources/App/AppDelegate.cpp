#include "App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <iterator>

#include "App/Providers.h"
#include "Features/Meterlark/MainExecutor.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "Features/Meterlark/UsageStore.h"
#include "Platform/UserDefaults.h"

#include "Features/Meterlark/Views/MeterlarkView.h"

namespace meterlark {

namespace {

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
    // The panel's content watches the stores; it goes first.
    panel_.reset();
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
    if (addedProviderItem) menu->addSeparator();
    QAction* quitItem = menu->addAction(QStringLiteral("Quit Meterlark"));
    quitItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quitItem, &QAction::triggered, this, [this] { quit(); });
    return menu;
}

void AppDelegate::toggleCodexFiveHourLimit() {
    preferences_->setShowCodexFiveHourLimit(!preferences_->showCodexFiveHourLimit());
}

void AppDelegate::quit() {
    QCoreApplication::quit();
}

}  // namespace meterlark
