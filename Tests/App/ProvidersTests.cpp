#include "App/Providers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Providers/Codex/CodexUsageService.h"
#include "System/UserDefaults.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The stores, the cache, the history and the settings file each provider under the id it
// reports, and the panel shows the name it reports: both must be the list's.
TEST(Providers, EachBuiltProviderCarriesItsIdAndNameInDisplayOrder) {
    std::vector<std::string> ids, names;
    for (const auto& provider : makeProviders(std::make_shared<UserDefaults>())) {
        ASSERT_NE(provider, nullptr);
        ids.push_back(provider->id());
        names.push_back(provider->displayName());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"codex", "claude", "vibe"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Codex", "Claude Code", "Mistral Vibe"}));
}

// The providers read their settings from the store they are given, the one the app holds, and
// never from another: a store a test injects sees every read.
TEST(Providers, ReadTheirSettingsFromTheGivenStore) {
    TempDir home;
    const ScopedEnv homeVariable("HOME", home.path().c_str());
    const ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").c_str());
    // A Mistral Vibe store where the default aggregator looks.
    std::filesystem::create_directories(home.path() / ".vibe" / "logs" / "session");
    std::filesystem::copy(std::filesystem::path(METERLARK_FIXTURES_DIR) / "Vibe" / "store" / "unified",
                          home.path() / ".vibe" / "logs" / "session" / "unified",
                          std::filesystem::copy_options::recursive);

    auto store = std::make_shared<UserDefaults>();
    store->set("codex.serviceOrigin", std::string("https://codex.example"));
    store->set("vibe.monthlyBudgetUSD", 10.0);
    const auto providers = makeProviders(store);
    ASSERT_EQ(providers.size(), 3u);

    const auto* codex = dynamic_cast<const CodexUsageService*>(providers[0].get());
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(codex->serviceOrigin(), "https://codex.example");

    const ProviderSectionState vibe = providers[2]->refresh({});
    ASSERT_TRUE(vibe.isPopulated());
    ASSERT_EQ(vibe.section()->headlines.size(), 1u) << "the monthly budget's gauge";
}

}  // namespace
}  // namespace meterlark
