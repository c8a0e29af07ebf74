#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Providers/Model/ProviderList.h"
#include "Providers/Model/ProviderModels.h"

class QMenu;

namespace meterlark {

class AppDelegate;

// What the app adds to a provider's facts: how it is built and what it puts in the panel menu.
struct AppProvider {
    ProviderFacts facts;
    // Builds the provider over its default sources.
    std::shared_ptr<const Provider> (*make)(const ProviderFacts& facts);
    // Adds the provider's own items to the head of the panel menu while it is enabled; null when
    // it has none.
    void (*addMenuItems)(QMenu& menu, AppDelegate& delegate);
};

// One entry per provider of kProviderList, in its order.
const std::array<AppProvider, kProviderList.size()>& appProviders();

// The usage providers in display order: Codex, Claude Code, Mistral Vibe.
std::vector<std::shared_ptr<const Provider>> makeProviders();

}  // namespace meterlark
