#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meterlark {

// One stored credential item. `data` is absent for an item that holds no data bytes.
struct ClaudeCredentialItem {
    std::optional<std::string> data;

    friend bool operator==(const ClaudeCredentialItem&, const ClaudeCredentialItem&) = default;
};

// The answer to one lookup: a status (0 on success) and, on success, the matching items in the
// store's order. `items` is absent when the store answered success with something that is neither
// one item nor a list of items.
struct ClaudeCredentialQueryResult {
    int64_t status = 0;
    std::optional<std::vector<ClaudeCredentialItem>> items;

    friend bool operator==(const ClaudeCredentialQueryResult&, const ClaudeCredentialQueryResult&) = default;
};

// Status codes a store answers with, the numbers the sign-in probe's log lines report.
inline constexpr int64_t kCredentialStatusSuccess = 0;
inline constexpr int64_t kCredentialStatusParameterError = -50;  // the match-all query was refused
inline constexpr int64_t kCredentialStatusIoError = -36;
inline constexpr int64_t kCredentialStatusItemNotFound = -25300;

// Where Claude Code keeps its sign-in: a generic-password store queried by service name.
class ClaudeCredentialStore {
  public:
    enum class MatchLimit { all, one };

    virtual ~ClaudeCredentialStore() = default;
    // Every item stored under `service` (or only the first, with MatchLimit::one), with its data.
    virtual ClaudeCredentialQueryResult query(std::string_view service, MatchLimit limit) const = 0;
};

// Claude Code keeps its sign-in item, a JSON document, in a file: the service named for a custom
// configuration folder lives in "$CLAUDE_CONFIG_DIR/.credentials.json", the plain one in
// "~/.claude/.credentials.json". The environment and the home folder are read at every query.
class FileClaudeCredentialStore final : public ClaudeCredentialStore {
  public:
    ClaudeCredentialQueryResult query(std::string_view service, MatchLimit limit) const override;
};

}  // namespace meterlark
