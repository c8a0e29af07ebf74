/*
 * Finds the Claude OAuth access token in the credential store. accessToken walks the service names
 * from probeServices, the hashed one for CLAUDE_CONFIG_DIR first and then the plain one, and asks
 * tokenMatchingService about each. That method queries the store and hands each item that has data
 * to accessTokenFromData, and the first token decoded wins. Every failure ends as an absent token
 * with a log line that carries counts, statuses or key names but never the token.
 */
#include "Providers/Claude/ClaudeTokenProvider.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Core/JsonValue.h"
#include "Core/Sha256.h"
#include "Core/UnicodeText.h"
#include "System/Logger.h"

namespace meterlark {

namespace {

// A function-local static, so the logger is built once, on first use, and shared by every later
// call.
const Logger& logger() {
    static const Logger instance("Claude");
    return instance;
}

}  // namespace

ClaudeTokenProvider::ClaudeTokenProvider(std::shared_ptr<const ClaudeCredentialStore> store)
    : store_(std::move(store)) {}

std::string ClaudeTokenProvider::hashedServiceName(std::string_view configDir) {
    return std::string(kPlainServiceName) + "-" + sha256Hex(configDir).substr(0, 8);
}

std::optional<std::string> ClaudeTokenProvider::customConfigDirectory() {
    const char* value = std::getenv("CLAUDE_CONFIG_DIR");
    // An empty value is treated like a missing one, so no hashed service name is built from it.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::vector<std::string> ClaudeTokenProvider::probeServices() {
    std::vector<std::string> services;
    // The custom folder's service goes first, so its sign-in wins over the plain one when both
    // exist.
    if (auto configDir = customConfigDirectory()) services.push_back(hashedServiceName(*configDir));
    services.emplace_back(kPlainServiceName);
    return services;
}

std::optional<std::string> ClaudeTokenProvider::accessToken() const {
    for (const auto& service : probeServices()) {
        if (auto token = tokenMatchingService(service)) return token;
    }
    logger().debug("Claude OAuth token unavailable; staying in local-only mode");
    return std::nullopt;
}

std::optional<std::string> ClaudeTokenProvider::tokenMatchingService(const std::string& service) const {
    using MatchLimit = ClaudeCredentialStore::MatchLimit;
    // First asks for every item of the service; only a parameter error on that query is retried,
    // once, asking for a single item.
    auto result = store_->query(service, MatchLimit::all);
    if (result.status == kCredentialStatusParameterError) {
        logger().notice("Keychain match-all with data rejected; falling back to match-one for {}", service);
        result = store_->query(service, MatchLimit::one);
    }
    if (result.status != kCredentialStatusSuccess) {
        logger().notice("Keychain probe {} status {}", service, result.status);
        return std::nullopt;
    }
    if (!result.items) {
        logger().notice("Keychain probe {} unexpected result shape", service);
        return std::nullopt;
    }
    // Counts the items that carried data, so the log line below tells apart no items, items
    // without data, and data that did not decode.
    int64_t readable = 0;
    for (const auto& item : *result.items) {
        if (!item.data) continue;
        ++readable;
        // The first item whose data decodes ends the search; later items are not looked at.
        if (auto token = accessTokenFromData(*item.data)) return token;
    }
    logger().notice("Keychain probe {} items {} readable {} none decoded", service,
                    static_cast<int64_t>(result.items->size()), readable);
    return std::nullopt;
}

std::optional<std::string> ClaudeTokenProvider::accessTokenFromData(std::string_view data) {
    auto root = JsonValue::parse(data);
    if (!root || !root->isObject()) {
        logger().notice("Credentials blob root is not a JSON object");
        return std::nullopt;
    }
    // Only the key names are logged, never their values.
    logger().debug("Credentials blob keys {}", sortedKeyList(*root));

    const JsonValue* oauth = root->find("claudeAiOauth");
    if (oauth == nullptr || !oauth->isObject()) return std::nullopt;
    const JsonValue* tokenValue = oauth->find("accessToken");
    if (tokenValue == nullptr || !tokenValue->isString()) return std::nullopt;

    // Trimming first accepts surrounding spaces or a trailing newline; a line break left inside,
    // or bytes that are not valid UTF-8 (nextScalar giving nothing), reject the token in the loop
    // below.
    std::string_view token = trimWhiteSpaceAndNewlines(*tokenValue->asString());
    if (token.empty()) return std::nullopt;
    for (size_t i = 0; i < token.size();) {
        if (auto c = nextScalar(token, i); !c || isLineBreak(*c)) return std::nullopt;
    }
    return std::string(token);
}

}  // namespace meterlark
