#include "App/Providers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace meterlark {
namespace {

// The stores, the cache, the history and the settings file each provider under the id it
// reports, and the panel shows the name it reports: both must be the list's.
TEST(Providers, EachBuiltProviderCarriesItsIdAndNameInDisplayOrder) {
    std::vector<std::string> ids, names;
    for (const auto& provider : makeProviders()) {
        ASSERT_NE(provider, nullptr);
        ids.push_back(provider->id());
        names.push_back(provider->displayName());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"codex", "claude", "vibe"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Codex", "Claude Code", "Mistral Vibe"}));
}

}  // namespace
}  // namespace meterlark
