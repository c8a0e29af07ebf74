#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "Core/Date.h"
#include "Providers/Claude/ClaudeTokenProvider.h"
#include "System/HttpTransport.h"
#include "System/RepeatedFailureFilter.h"

namespace meterlark {

class JsonValue;
class UserDefaults;

// One usage window of the Claude service.
struct ClaudeUsageWindow {
    std::optional<double> utilization;  // share used, 0...1
    std::optional<Date> resetsAt;

    friend bool operator==(const ClaudeUsageWindow&, const ClaudeUsageWindow&) = default;
};

struct ClaudeOAuthUsage {
    std::optional<ClaudeUsageWindow> fiveHour;
    std::optional<ClaudeUsageWindow> sevenDay;
    std::optional<ClaudeUsageWindow> fable;  // the weekly window scoped to the model "Fable"
    Date fetchedAt;

    friend bool operator==(const ClaudeOAuthUsage&, const ClaudeOAuthUsage&) = default;
};

// The client of the Claude OAuth usage endpoint. Every fetch reads the token anew and makes one
// request on a fresh connection; the only state kept between calls is the last failure logged.
class ClaudeOAuthUsageService {
  public:
    enum class FetchError { missingToken, unauthorized, insufficientScope, rateLimited, usageUnavailable };
    // The caller's stop request ended the fetch; never a failure to show.
    struct Cancelled {
        friend bool operator==(Cancelled, Cancelled) = default;
    };
    using FetchResult = std::variant<ClaudeOAuthUsage, FetchError, Cancelled>;

    static constexpr std::string_view kApiOriginKey = "claude.apiOrigin";
    static constexpr std::string_view kDefaultApiOrigin = "https://api.anthropic.com";
    static constexpr std::string_view kUsagePath = "/api/oauth/usage";

    // Every argument left empty takes its default: the libcurl transport, the credential-store
    // token provider, the system clock and the app's user defaults.
    explicit ClaudeOAuthUsageService(HttpTransport transport = {},
                                     std::shared_ptr<const ClaudeTokenProviding> tokenProvider = nullptr,
                                     std::function<Date()> now = {},
                                     std::shared_ptr<UserDefaults> defaults = nullptr);

    FetchResult fetch(std::stop_token stop = {}) const;

    // The usage URL for the origin set under "claude.apiOrigin" (default "https://api.anthropic.com"),
    // or nothing when the setting is not a bare origin (scheme, host and optional port).
    std::optional<std::string> usageUrl() const;

    // Lenient decoding of a 2xx body; nothing only when the body is not a JSON object.
    static std::optional<ClaudeOAuthUsage> decodeBody(std::string_view body, Date fetchedAt);
    // One line of key names, never values: "five_hour{resets_at,utilization} limits[] x".
    static std::string keySummary(std::string_view body);
    // "absent" or "present util=38% reset=true".
    static std::string windowLog(const std::optional<ClaudeUsageWindow>& window);
    // A reset time as a date-time text, a text or JSON number of seconds since 1970.
    static std::optional<Date> flexibleReset(const JsonValue& value);

    const HttpTransport& transport() const { return transport_; }
    const std::shared_ptr<const ClaudeTokenProviding>& tokenProvider() const { return tokenProvider_; }

  private:
    HttpTransport transport_;
    std::shared_ptr<const ClaudeTokenProviding> tokenProvider_;
    std::function<Date()> now_;
    std::shared_ptr<UserDefaults> defaults_;
    // Shared by the copies of the service, so that a failure repeated on every refresh is logged
    // once.
    std::shared_ptr<RepeatedFailureFilter> failures_ = std::make_shared<RepeatedFailureFilter>();
};

}  // namespace meterlark
