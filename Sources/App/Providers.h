#pragma once

#include <memory>
#include <vector>

#include "Models/ProviderModels.h"

namespace meterlark {

// The usage providers in display order: Codex, Claude Code, Mistral Vibe.
std::vector<std::shared_ptr<const Provider>> makeProviders();

}  // namespace meterlark
