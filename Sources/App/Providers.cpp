#include "App/Providers.h"

#include "Platform/UserDefaults.h"
#include "Services/Claude/ClaudeLogAggregator.h"
#include "Services/Claude/ClaudeOAuthUsageService.h"
#include "Services/Claude/ClaudeUsageProvider.h"
#include "Services/CodexCreditHistory.h"
#include "Services/CodexUsageService.h"
#include "Services/Vibe/VibeJournalAggregator.h"
#include "Services/Vibe/VibeUsageProvider.h"

namespace meterlark {

std::vector<std::shared_ptr<const Provider>> makeProviders() {
    return {
        // Codex: the usage service with the credit history at its default file, and the service's
        // default transport, sign-in reader and clock.
        std::make_shared<CodexUsageService>(defaultHttpTransport(), CodexUsageService::defaultAuthInput(),
                                            Date::now, std::make_shared<CodexCreditHistory>()),
        // Claude Code: the OAuth usage service with all its defaults, and the log tally over the
        // default log folder.
        std::make_shared<ClaudeUsageProvider>("claude", "Claude Code", ClaudeOAuthUsageService(),
                                              ClaudeLogAggregator()),
        // Mistral Vibe: the journal aggregator over the default store, and the standard defaults
        // for the budget settings.
        std::make_shared<VibeUsageProvider>("vibe", "Mistral Vibe", VibeJournalAggregator(), UserDefaults::standard()),
    };
}

}  // namespace meterlark
