#include "App/Providers.h"

#include <QAction>
#include <QMenu>
#include <string>

#include "App/AppDelegate.h"
#include "Features/Meterlark/UsagePreferences.h"
#include "Providers/Claude/ClaudeLogAggregator.h"
#include "Providers/Claude/ClaudeOAuthUsageService.h"
#include "Providers/Claude/ClaudeUsageProvider.h"
#include "Providers/Codex/CodexCreditHistory.h"
#include "Providers/Codex/CodexUsageService.h"
#include "Providers/Vibe/VibeJournalAggregator.h"
#include "Providers/Vibe/VibeUsageProvider.h"
#include "System/UserDefaults.h"

namespace meterlark {

namespace {

// Codex: the usage service with the credit history at its default file, the service's default
// transport, sign-in reader and clock, and the service origin from the app's settings.
std::shared_ptr<const Provider> makeCodex(const ProviderFacts&,
                                          const std::shared_ptr<UserDefaults>& defaults) {
    auto service =
        std::make_shared<CodexUsageService>(defaultHttpTransport(), CodexUsageService::defaultAuthInput(),
                                            Date::now, std::make_shared<CodexCreditHistory>());
    service->serviceOrigin = CodexUsageService::serviceOriginFrom(defaults);
    return service;
}

// Claude Code: the OAuth usage service with its default transport, token provider and clock and the
// app's settings, and the log tally over the default log folder.
std::shared_ptr<const Provider> makeClaude(const ProviderFacts& facts,
                                           const std::shared_ptr<UserDefaults>& defaults) {
    return std::make_shared<ClaudeUsageProvider>(std::string(facts.id), std::string(facts.displayName),
                                                 ClaudeOAuthUsageService({}, nullptr, {}, defaults),
                                                 ClaudeLogAggregator());
}

// Mistral Vibe: the journal aggregator over the default store, and the app's settings for the
// budget.
std::shared_ptr<const Provider> makeVibe(const ProviderFacts& facts,
                                         const std::shared_ptr<UserDefaults>& defaults) {
    return std::make_shared<VibeUsageProvider>(std::string(facts.id), std::string(facts.displayName),
                                               VibeJournalAggregator(), defaults);
}

void addCodexMenuItems(QMenu& menu, AppDelegate& delegate) {
    QAction* item = menu.addAction(QStringLiteral("Show 5-hour limit"));
    item->setCheckable(true);
    item->setChecked(delegate.preferences().showCodexFiveHourLimit());
    QObject::connect(item, &QAction::triggered, &delegate,
                     [self = &delegate, item] { self->toggleCodexFiveHourLimit(item); });
}

void addVibeMenuItems(QMenu& menu, AppDelegate& delegate) {
    QAction* item = menu.addAction(QStringLiteral("Set Vibe Monthly Budget…"));
    QObject::connect(item, &QAction::triggered, &delegate, [self = &delegate] { self->editVibeBudget(); });
}

constexpr std::array<AppProvider, kProviderList.size()> kAppProviders = {{
    {kCodexProvider, makeCodex, addCodexMenuItems},
    {kClaudeProvider, makeClaude, nullptr},
    {kVibeProvider, makeVibe, addVibeMenuItems},
}};

constexpr bool followsProviderList() {
    for (size_t i = 0; i < kProviderList.size(); ++i) {
        if (!(kAppProviders[i].facts == kProviderList[i]) || !kAppProviders[i].make) return false;
    }
    return true;
}
static_assert(followsProviderList(),
              "every provider of kProviderList needs its entry here, in the same order");

}  // namespace

const std::array<AppProvider, kProviderList.size()>& appProviders() {
    return kAppProviders;
}

std::vector<std::shared_ptr<const Provider>> makeProviders(const std::shared_ptr<UserDefaults>& defaults) {
    std::vector<std::shared_ptr<const Provider>> providers;
    for (const AppProvider& provider : kAppProviders)
        providers.push_back(provider.make(provider.facts, defaults));
    return providers;
}

}  // namespace meterlark
