#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Providers/Claude/ClaudeCredentialStore.h"

namespace meterlark {

// A source of the Claude OAuth access token. Absent means no usable sign-in exists.
class ClaudeTokenProviding {
  public:
    virtual ~ClaudeTokenProviding() = default;
    virtual std::optional<std::string> accessToken() const = 0;
};

// Reads Claude Code's sign-in from the credential store, anew at every call. Never fails: a
// missing, unreadable or malformed item gives no token. The token never reaches a log.
class ClaudeTokenProvider final : public ClaudeTokenProviding {
  public:
    static constexpr std::string_view kPlainServiceName = "Claude Code-credentials";

    explicit ClaudeTokenProvider(
        std::shared_ptr<const ClaudeCredentialStore> store = std::make_shared<FileClaudeCredentialStore>());

    std::optional<std::string> accessToken() const override;

    // The service names to try, in order: the one for the custom configuration folder when there
    // is one, then the plain one.
    static std::vector<std::string> probeServices();
    // "CLAUDE_CONFIG_DIR" when it is set and not empty: Claude Code's configuration folder in
    // place of ~/.claude, and the value its service name is hashed from.
    static std::optional<std::string> customConfigDirectory();
    // "Claude Code-credentials-" and the first 8 hex digits of the value's SHA-256. The value is
    // hashed as it stands: Claude Code does not normalise it either, so "/a" and "/a/" differ.
    static std::string hashedServiceName(std::string_view configDir);
    // The token inside one item's JSON document, trimmed; absent when the document is not an
    // object, lacks "claudeAiOauth"."accessToken" as a string, or the token is blank or holds a
    // line break.
    static std::optional<std::string> accessTokenFromData(std::string_view data);

  private:
    std::optional<std::string> tokenMatchingService(const std::string& service) const;

    std::shared_ptr<const ClaudeCredentialStore> store_;
};

}  // namespace meterlark
