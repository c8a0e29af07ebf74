#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "Providers/Claude/ClaudeLogAggregator.h"
#include "Providers/Claude/ClaudeOAuthUsageService.h"
#include "Providers/Model/ProviderList.h"
#include "Providers/Model/ProviderModels.h"

namespace meterlark {

// The Claude Code provider: the server's windows when the sign-in works, else (no sign-in, or one
// that is expired or lacks the usage scope) the 7-day tally of the local session logs.
class ClaudeUsageProvider final : public Provider {
  public:
    explicit ClaudeUsageProvider(std::string id = std::string(kClaudeProvider.id),
                                 std::string displayName = std::string(kClaudeProvider.displayName),
                                 ClaudeOAuthUsageService oauthService = ClaudeOAuthUsageService(),
                                 ClaudeLogAggregator logAggregator = ClaudeLogAggregator());

    std::string id() const override { return id_; }
    std::string displayName() const override { return displayName_; }
    ProviderSectionState refresh(std::stop_token stop) const override;

    const ClaudeOAuthUsageService& oauthService() const { return oauthService_; }
    const ClaudeLogAggregator& logAggregator() const { return logAggregator_; }

    // The server section. Numbers need no locale.
    static ProviderSection section(const ClaudeOAuthUsage& usage);
    // The local section; `locale` is an ICU locale id, empty for the user's.
    static ProviderSection section(const ClaudeLogSummary& summary, std::string_view fallbackHint,
                                   const std::string& locale = "");
    static SectionGlanceLine fallbackGlanceLine(const ClaudeLogSummary& summary, std::string_view hint,
                                                const std::string& locale = "");

  private:
    ProviderSectionState localFallback(std::string_view reason, std::stop_token stop) const;

    std::string id_;
    std::string displayName_;
    ClaudeOAuthUsageService oauthService_;
    ClaudeLogAggregator logAggregator_;
};

}  // namespace meterlark
