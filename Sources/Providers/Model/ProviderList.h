#pragma once

#include <array>
#include <string>
#include <string_view>

namespace meterlark {

// What every layer knows of a provider without building it: the id its store, cache, history
// and settings are filed under, and the name the user reads.
struct ProviderFacts {
    std::string_view id;
    std::string_view displayName;

    // The defaults key that holds whether the provider is switched on.
    std::string enabledKey() const { return std::string(id) + ".enabled"; }

    friend constexpr bool operator==(const ProviderFacts&, const ProviderFacts&) = default;
};

inline constexpr ProviderFacts kCodexProvider{"codex", "Codex"};
inline constexpr ProviderFacts kClaudeProvider{"claude", "Claude Code"};
inline constexpr ProviderFacts kVibeProvider{"vibe", "Mistral Vibe"};

// Every known provider, in display order. The app's table of how each one is built and what it
// adds to the menus follows this list entry for entry.
inline constexpr std::array<ProviderFacts, 3> kProviderList = {kCodexProvider, kClaudeProvider,
                                                               kVibeProvider};

// Whether `id` names one of the known providers.
constexpr bool isKnownProvider(std::string_view id) {
    for (const ProviderFacts& facts : kProviderList) {
        if (facts.id == id) return true;
    }
    return false;
}

}  // namespace meterlark
