#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Providers/Claude/ClaudeTokenProvider.h"
#include "System/UserDefaults.h"

namespace meterlark::testing {

class FixedTokenProvider final : public ClaudeTokenProviding {
  public:
    explicit FixedTokenProvider(std::optional<std::string> token) : token_(std::move(token)) {}
    std::optional<std::string> accessToken() const override { return token_; }

  private:
    std::optional<std::string> token_;
};

inline std::shared_ptr<const ClaudeTokenProviding> fixedToken(std::optional<std::string> token) {
    return std::make_shared<FixedTokenProvider>(std::move(token));
}

// In-memory defaults whose "claude.apiOrigin" points at `origin`.
inline std::shared_ptr<UserDefaults> defaultsWithOrigin(const std::string& origin) {
    auto defaults = std::make_shared<UserDefaults>();
    defaults->set("claude.apiOrigin", origin);
    return defaults;
}

}  // namespace meterlark::testing
