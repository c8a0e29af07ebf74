/*
 * Fetches the account's usage windows from the Claude OAuth usage endpoint and decodes the answer
 * leniently. fetch reads a token, builds the URL from the origin setting, sends one GET through
 * the transport, maps a non-2xx status to a FetchError and hands a 2xx body to decodeBody, then
 * stamps the result with the clock. decodeBody decodes the "limits" rows once and takes the 5-hour
 * and 7-day windows from flat objects or from rows, and the Fable window from rows only. Failures
 * pass through the shared failures_ filter, which a success or a missing token resets, so a
 * repeated failure is logged once.
 */
#include "Providers/Claude/ClaudeOAuthUsageService.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/JsonValue.h"
#include "Providers/Claude/ClaudeTimestamps.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger instance("ClaudeOAuth");
    return instance;
}

// Percent to share: 38 gives 0.38, 140 gives 1.0, -5 gives 0.0; a non-number or non-finite value
// gives nothing.
std::optional<double> clampedShare(const JsonValue* value) {
    if (value == nullptr || !value->isNumber()) return std::nullopt;
    auto percent = value->asDouble();
    if (!percent || !std::isfinite(*percent)) return std::nullopt;
    return std::clamp(*percent / 100, 0.0, 1.0);
}

std::optional<Date> resetDate(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    return ClaudeOAuthUsageService::flexibleReset(*value);
}

// Any object yields a window, even with both fields empty; only a missing or non-object value
// yields nothing.
std::optional<ClaudeUsageWindow> decodeWindow(const JsonValue* value) {
    if (value == nullptr || !value->isObject()) return std::nullopt;
    return ClaudeUsageWindow{clampedShare(value->find("utilization")), resetDate(value->find("resets_at"))};
}

// Only A to Z are folded, so "FABLE" matches "Fable" while bytes above ASCII must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

struct LimitRow {
    std::optional<std::string> kind;
    std::optional<double> percent;
    std::optional<Date> resetsAt;
    std::optional<std::string> scopeName;
};

void logUndecodableField(std::string_view key) {
    logger().debug("Usage limits row field undecodable: {}", key);
}

// Each field is decoded on its own: a bad field is logged and left empty without spoiling the
// others. A non-object row comes back all empty, and rowWindow then skips it for its missing kind.
LimitRow decodeLimitRow(const JsonValue& element) {
    LimitRow row;
    if (!element.isObject()) {
        logger().debug("Usage limits row is not an object");
        return row;
    }
    if (const JsonValue* kind = element.find("kind"); kind != nullptr && !kind->isNull()) {
        if (kind->isString()) {
            row.kind = *kind->asString();
        } else {
            logUndecodableField("kind");
        }
    }
    if (const JsonValue* percent = element.find("percent"); percent != nullptr && !percent->isNull()) {
        // A number too large for a double fails to decode, like any other unreadable value.
        if (auto value = percent->asDouble(); value && std::isfinite(*value)) {
            row.percent = value;
        } else {
            logUndecodableField("percent");
        }
    }
    // A reset time that cannot be read is simply absent; it never fails the field.
    row.resetsAt = resetDate(element.find("resets_at"));
    if (const JsonValue* scope = element.find("scope"); scope != nullptr && !scope->isNull()) {
        if (scope->isString()) {
            row.scopeName = *scope->asString();
        } else {
            // A string scope is the name itself. An object needs a "model" object: {"model":{}}
            // gives no name and logs nothing, {"model":{"display_name":3}} or a numeric scope is
            // logged.
            const JsonValue* model = scope->isObject() ? scope->find("model") : nullptr;
            const JsonValue* name =
                model != nullptr && model->isObject() ? model->find("display_name") : nullptr;
            if (model == nullptr || !model->isObject() ||
                (name != nullptr && !name->isNull() && !name->isString())) {
                logUndecodableField("scope");
            } else if (name != nullptr && name->isString()) {
                row.scopeName = *name->asString();
            }
        }
    }
    return row;
}

// The rows of "limits", each decoded (and its faults logged) once; empty when the key is missing,
// null or not an array.
std::vector<LimitRow> limitRows(const JsonValue& root) {
    const JsonValue* limits = root.find("limits");
    if (limits == nullptr || limits->isNull()) return {};
    if (!limits->isArray()) {
        logger().debug("Usage limits undecodable: {}", "type mismatch");
        return {};
    }
    std::vector<LimitRow> rows;
    for (const auto& element : *limits->asArray())
        rows.push_back(decodeLimitRow(element));
    return rows;
}

// The window of the first row of `kind` (exact) with a usable percent that `accepts` takes.
template <typename Accepts>
std::optional<ClaudeUsageWindow> rowWindow(const std::vector<LimitRow>& rows, std::string_view kind,
                                           Accepts accepts) {
    for (const LimitRow& row : rows) {
        // An absent kind compares unequal to any kind, so such rows are skipped. The first match
        // wins and later rows of the same kind are ignored.
        if (row.kind != kind || !row.percent || !std::isfinite(*row.percent) || !accepts(row)) continue;
        return ClaudeUsageWindow{std::clamp(*row.percent / 100, 0.0, 1.0), row.resetsAt};
    }
    return std::nullopt;
}

std::optional<ClaudeUsageWindow> fableWindow(const std::vector<LimitRow>& rows) {
    // Takes the first "weekly_scoped" row whose scope name is Fable in any ASCII case.
    return rowWindow(rows, "weekly_scoped", [](const LimitRow& row) {
        return row.scopeName && equalsIgnoringAsciiCase(*row.scopeName, "Fable");
    });
}

// Accounts moved to the newer answer carry their 5-hour and 7-day windows only as rows; a flat
// window, even an unreadable one, still wins over its row.
std::optional<ClaudeUsageWindow> flatOrRowWindow(const JsonValue& root, std::string_view key,
                                                 const std::vector<LimitRow>& rows, std::string_view kind) {
    const JsonValue* flat = root.find(key);
    // A null flat value falls through to the rows like a missing one; a flat number such as 5
    // yields nothing without consulting the rows.
    if (flat != nullptr && !flat->isNull()) return decodeWindow(flat);
    return rowWindow(rows, kind, [](const LimitRow&) { return true; });
}

// Rejects blanks, control bytes, DEL and the characters that would begin a path, query, fragment,
// user info or backslash, so "localhost:8080" passes and "host/x" or "user@host" fail.
bool isOriginAuthority(std::string_view authority) {
    if (authority.empty()) return false;
    return std::none_of(authority.begin(), authority.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
    });
}

}  // namespace

// Each empty function or null pointer argument is replaced by its default, so the members are set
// once construction ends.
ClaudeOAuthUsageService::ClaudeOAuthUsageService(HttpTransport transport,
                                                 std::shared_ptr<const ClaudeTokenProviding> tokenProvider,
                                                 std::function<Date()> now,
                                                 std::shared_ptr<UserDefaults> defaults)
    : transport_(transport ? std::move(transport) : defaultHttpTransport()),
      tokenProvider_(tokenProvider ? std::move(tokenProvider) : std::make_shared<ClaudeTokenProvider>()),
      now_(now ? std::move(now) : [] { return Date::now(); }),
      defaults_(defaults ? std::move(defaults) : UserDefaults::standard()) {}

std::optional<std::string> ClaudeOAuthUsageService::usageUrl() const {
    std::string origin =
        defaults_->string(std::string(kApiOriginKey)).value_or(std::string(kDefaultApiOrigin));
    if (!origin.empty() && origin.back() == '/') origin.pop_back();
    std::string_view rest;
    if (origin.starts_with("https://")) {
        rest = std::string_view(origin).substr(8);
    } else if (origin.starts_with("http://")) {
        // The transport refuses plain http except to a loopback address.
        rest = std::string_view(origin).substr(7);
    } else {
        return std::nullopt;
    }
    if (!isOriginAuthority(rest)) return std::nullopt;
    return origin + std::string(kUsagePath);
}

ClaudeOAuthUsageService::FetchResult ClaudeOAuthUsageService::fetch(std::stop_token stop) const {
    // Every refresh asks again, so a lasting failure would fill the log: it is said when it starts
    // or changes.
    auto logFailure = [this](const std::string& line) {
        if (failures_->isNew(line)) logger().notice("{}", line);
    };
    // The token is read anew on every fetch, so a changed credential takes effect at the next
    // refresh.
    auto token = tokenProvider_->accessToken();
    if (!token) {
        // Not a failure of the endpoint; one that comes back with a token is said again.
        failures_->reset();
        return FetchError::missingToken;
    }

    auto url = usageUrl();
    if (!url) {
        logFailure(fmt::format("Usage endpoint setting {} is not an origin", kApiOriginKey));
        return FetchError::usageUnavailable;
    }
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(*url);
    // Fifteen seconds bound the whole request.
    request.timeout = std::chrono::milliseconds(15000);
    request.headers = {
        {"Accept", "application/json"},
        {"Authorization", "Bearer " + *token},
        {"anthropic-beta", "oauth-2025-04-20"},
    };

    HttpResult result = transport_(request, stop);
    if (auto* failure = std::get_if<HttpFailure>(&result)) {
        // A cancellation neither logs nor touches the failure filter, so the last recorded failure
        // stays as it was.
        if (failure->kind == HttpFailure::Kind::cancelled) return Cancelled{};
        logFailure("Claude usage request failed: " + failure->message);
        return FetchError::usageUnavailable;
    }
    const auto& response = std::get<HttpResponse>(result);
    if (response.status < 200 || response.status > 299) {
        // Said at every refresh, as the status has always been; still the last failure.
        const std::string line = "Usage endpoint HTTP " + std::to_string(response.status);
        // The answer is ignored: the call only records this line as the last failure, so a later
        // different failure counts as new and a later success resets it.
        failures_->isNew(line);
        logger().notice("{}", line);
        // Any other non-2xx status, such as 500 or a 3xx, maps to usageUnavailable.
        switch (response.status) {
            case 401:
                return FetchError::unauthorized;
            case 403:
                return FetchError::insufficientScope;
            case 429:
                return FetchError::rateLimited;
            default:
                return FetchError::usageUnavailable;
        }
    }
    // The summary walks the whole body: built only when a debug line goes somewhere.
    if (logger().isDebugEnabled()) logger().debug("Usage response keys: {}", keySummary(response.body));
    // The empty date passed here is overwritten below once decoding succeeds.
    auto usage = decodeBody(response.body, Date{});
    if (!usage) {
        logFailure("Claude usage response is not a JSON object");
        return FetchError::usageUnavailable;
    }
    // Clearing the filter makes a failure that recurs after this success get logged again.
    failures_->reset();
    // The clock is read once the body has decoded, so the date marks a usable answer.
    usage->fetchedAt = now_();
    // Logged on every success; the Fable window is not part of this line.
    logger().notice("{}", "Usage windows five_hour=" + windowLog(usage->fiveHour) +
                              " seven_day=" + windowLog(usage->sevenDay));
    return *usage;
}

std::optional<ClaudeOAuthUsage> ClaudeOAuthUsageService::decodeBody(std::string_view body, Date fetchedAt) {
    auto root = JsonValue::parse(body);
    if (!root || !root->isObject()) return std::nullopt;
    // The rows are shared by all three windows, so a fault in a row is logged once per body rather
    // than once per window.
    const std::vector<LimitRow> rows = limitRows(*root);
    return ClaudeOAuthUsage{flatOrRowWindow(*root, "five_hour", rows, "session"),
                            flatOrRowWindow(*root, "seven_day", rows, "weekly_all"), fableWindow(rows),
                            fetchedAt};
}

std::optional<Date> ClaudeOAuthUsageService::flexibleReset(const JsonValue& value) {
    // A text is tried as a date-time first and then as epoch seconds: "1700000000" reads as
    // seconds, while "0", an empty text, a boolean or an object give nothing.
    if (const std::string* text = value.asString()) {
        if (auto date = claude_time::internetDateTime(*text)) return date;
        return claude_time::epochDate(*text);
    }
    if (value.isNumber()) {
        auto seconds = value.asDouble();
        // A number goes through the same range check as epoch text, so 0 or a negative value gives
        // nothing.
        return seconds ? claude_time::epochDate(*seconds) : std::nullopt;
    }
    return std::nullopt;
}

std::string ClaudeOAuthUsageService::keySummary(std::string_view body) {
    auto root = JsonValue::parse(body);
    if (!root || !root->isObject()) return "body is not a JSON object";
    std::vector<const JsonValue::Member*> members;
    for (const auto& member : *root->asObject())
        members.push_back(&member);
    // Sorted by key; with a repeated key the last value counts, as a lookup sees it.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string summary;
    for (size_t i = 0; i < members.size(); ++i) {
        // With keys a, a, b the first "a" is skipped and the second, holding the value a lookup
        // sees, is summarised.
        if (i + 1 < members.size() && members[i + 1]->first == members[i]->first) continue;
        const auto& [key, value] = *members[i];
        if (!summary.empty()) summary += ' ';
        summary += key;
        // Scalars contribute their key alone; objects add their own sorted key list in braces.
        if (value.isObject()) {
            summary += '{' + sortedKeyList(value) + '}';
        } else if (value.isArray()) {
            summary += '[';
            // Only the first object element of an array is summarised, so "[1,{...},{...}]" lists
            // the keys of the second element only.
            for (const auto& element : *value.asArray()) {
                if (element.isObject()) {
                    summary += sortedKeyList(element);
                    break;
                }
            }
            summary += ']';
        }
    }
    return summary;
}

std::string ClaudeOAuthUsageService::windowLog(const std::optional<ClaudeUsageWindow>& window) {
    if (!window) return "absent";
    std::string util = "nil";
    if (window->utilization && std::isfinite(*window->utilization)) {
        // A utilization of 0.384 rounds to 38 and reads "38%"; a missing or non-finite one stays
        // "nil".
        double percent = std::round(std::clamp(*window->utilization, 0.0, 1.0) * 100);
        util = std::to_string(static_cast<int>(percent)) + "%";
    }
    return "present util=" + util + " reset=" + (window->resetsAt ? "true" : "false");
}

}  // namespace meterlark
