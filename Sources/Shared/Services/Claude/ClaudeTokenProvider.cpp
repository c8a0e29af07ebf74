#include "Services/Claude/ClaudeTokenProvider.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Platform/Logger.h"
#include "Support/JsonValue.h"
#include "Support/Sha256.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger instance("Claude");
    return instance;
}

// Decodes the UTF-8 scalar at `i` (the text comes from a validated JSON string, so it is
// well-formed) and advances `i` past it.
char32_t nextScalar(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length > text.size()) {
        i = text.size();
        return 0xFFFD;
    }
    char32_t scalar = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        scalar = (scalar << 6) | (byte(i + k) & 0x3F);
    i += length;
    return scalar;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// White space and line breaks: the separators (Zs, Zl, Zp), tab and the line breaks above.
bool isWhitespaceOrNewline(char32_t c) {
    if (c == 0x09 || isLineBreak(c)) return true;
    switch (c) {
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimmed(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        if (!isWhitespaceOrNewline(nextScalar(text, next))) break;
        start = next;
    }
    // Walk forwards to find the end of the last non-blank scalar: UTF-8 is awkward to walk back.
    size_t end = start;
    for (size_t i = start; i < text.size();) {
        char32_t c = nextScalar(text, i);
        if (!isWhitespaceOrNewline(c)) end = i;
    }
    return text.substr(start, end - start);
}

}  // namespace

ClaudeTokenProvider::ClaudeTokenProvider(std::shared_ptr<const ClaudeCredentialStore> store)
    : store_(std::move(store)) {}

std::string ClaudeTokenProvider::hashedServiceName(std::string_view configDir) {
    return std::string(kPlainServiceName) + "-" + sha256Hex(configDir).substr(0, 8);
}

std::vector<std::string> ClaudeTokenProvider::probeServices() {
    std::vector<std::string> services;
    const char* configDir = std::getenv("CLAUDE_CONFIG_DIR");
    if (configDir != nullptr && *configDir != '\0') services.push_back(hashedServiceName(configDir));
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
    int64_t readable = 0;
    for (const auto& item : *result.items) {
        if (!item.data) continue;
        ++readable;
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
    std::vector<std::string_view> keys;
    for (const auto& member : *root->asObject())
        keys.push_back(member.first);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::string joined;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) joined += ',';
        joined += keys[i];
    }
    logger().debug("Credentials blob keys {}", joined);

    const JsonValue* oauth = root->find("claudeAiOauth");
    if (oauth == nullptr || !oauth->isObject()) return std::nullopt;
    const JsonValue* tokenValue = oauth->find("accessToken");
    if (tokenValue == nullptr || !tokenValue->isString()) return std::nullopt;

    std::string_view token = trimmed(*tokenValue->asString());
    if (token.empty()) return std::nullopt;
    for (size_t i = 0; i < token.size();) {
        if (isLineBreak(nextScalar(token, i))) return std::nullopt;
    }
    return std::string(token);
}

}  // namespace meterlark
