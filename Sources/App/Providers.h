#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Providers/Model/ProviderList.h"
#include "Providers/Model/ProviderModels.h"

class QMenu;

namespace meterlark {

class AppDelegate;
class UserDefaults;

// What the app adds to a provider's facts: how it is built and what it puts in the panel menu.
struct AppProvider {
    ProviderFacts facts;
    // Builds the provider over its default sources, reading its settings from `defaults`.
    std::shared_ptr<const Provider> (*make)(const ProviderFacts& facts,
                                            const std::shared_ptr<UserDefaults>& defaults);
    // Adds the provider's own items to the head of the panel menu while it is enabled; null when
    // it has none.
    void (*addMenuItems)(QMenu& menu, AppDelegate& delegate);
};

// One entry per provider of kProviderList, in its order.
const std::array<AppProvider, kProviderList.size()>& appProviders();

// The usage providers in display order: Codex, Claude Code, Mistral Vibe; each reads its settings
// (service origins, the Vibe budget) from `defaults`, the app's one store.
std::vector<std::shared_ptr<const Provider>> makeProviders(const std::shared_ptr<UserDefaults>& defaults);

}  // namespace meterlark
