/*
 * Fetches Codex usage for the signed-in account. fetchWithAccount reads the auth input, by default
 * ~/.codex/auth.json, and decodes the access token and account ID with decodeSignIn. It then sends
 * GET requests through request, which builds the URL from the configured origin and the base path
 * and maps transport and HTTP outcomes to a FetchError. The usage body becomes a snapshot, and
 * when it reports reset passes a second request adds their details. Failure messages go through
 * logFailure, and the failure record is reset on success or on a missing sign-in.
 */
#include "Providers/Codex/CodexUsageService.h"

#include "Core/FileIO.h"
#include "Core/JsonValue.h"
#include "Core/UnicodeText.h"
#include "Providers/Codex/UsageResponseDecoder.h"
#include "System/Logger.h"
#include "System/Paths.h"
#include "System/UserDefaults.h"

namespace meterlark {
namespace {

const Logger& logger() {
    static const Logger instance("Codex");
    return instance;
}

// Characters that must not reach a request header. Line breaks would split the header; a NUL or
// another control character would cut it short or be rejected on the way. A tab is legal there.
bool isRefusedInHeader(char32_t c) {
    // Tab is checked first because it would otherwise fall below 0x20 and be refused.
    if (c == 0x09) return false;
    // Refuses C0 controls, DEL, C1 controls and the Unicode line and paragraph separators.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isUsableHeaderText(std::string_view text) {
    bool allWhiteSpace = true;
    // Example: "abc" passes; "" and "   " fail as all white space; "ab\r\n" fails on the carriage
    // return; bytes that are not valid UTF-8 fail because nextScalar gives nothing.
    for (size_t i = 0; i < text.size();) {
        const auto c = nextScalar(text, i);
        if (!c || isRefusedInHeader(*c)) return false;
        if (!isWhiteSpaceOrNewline(*c)) allWhiteSpace = false;
    }
    return !allWhiteSpace;
}

}  // namespace

CodexUsageService::CodexUsageService(HttpTransport transport, AuthInput authInput, Clock now,
                                     std::shared_ptr<CodexCreditHistory> creditHistory)
    : creditHistory(std::move(creditHistory)),
      transport(std::move(transport)),
      authInput(std::move(authInput)),
      now(std::move(now)) {}

CodexUsageService::AuthInput CodexUsageService::defaultAuthInput() {
    return []() -> std::optional<std::string> {
        auto home = paths::homeDirectory();
        if (!home) return std::nullopt;
        // Whatever data the read holds is returned; fetchWithAccount treats absent data as no
        // sign-in.
        FileReadResult read = readWholeFile(*home / ".codex" / "auth.json");
        return read.data;
    };
}

CodexUsageService::OriginSource CodexUsageService::defaultServiceOrigin() {
    // UserDefaults::standard() is looked up at each call, so a changed setting applies to the next
    // request.
    return [] { return serviceOriginFrom(UserDefaults::standard())(); };
}

CodexUsageService::OriginSource CodexUsageService::serviceOriginFrom(std::shared_ptr<UserDefaults> defaults) {
    return [defaults = std::move(defaults)]() -> std::string {
        if (defaults) {
            // A null defaults object, or an unset or empty setting, falls back to the default
            // origin.
            if (auto origin = defaults->string(std::string(kServiceOriginKey)); origin && !origin->empty()) {
                return *origin;
            }
        }
        return std::string(kDefaultServiceOrigin);
    };
}

std::string_view CodexUsageService::description(FetchError error) {
    switch (error) {
        case FetchError::missingSignIn:
            return "No Codex sign-in found. Sign in to Codex and try again.";
        case FetchError::usageUnavailable:
            return "Unable to read Codex usage. Try again later.";
        case FetchError::cancelled:
            return "The refresh was cancelled.";
    }
    // Reached only for a value outside the listed cases.
    return "";
}

std::optional<CodexUsageService::SignIn> CodexUsageService::decodeSignIn(std::string_view bytes) {
    auto tree = JsonValue::parse(bytes);
    if (!tree || !tree->isObject()) return std::nullopt;
    const JsonValue* tokens = tree->find("tokens");
    if (!tokens || !tokens->isObject()) return std::nullopt;
    const JsonValue* accessToken = tokens->find("access_token");
    const JsonValue* accountID = tokens->find("account_id");
    // Both fields must be present and be strings; any other type or a missing key rejects the
    // file.
    if (!accessToken || !accessToken->asString() || !accountID || !accountID->asString()) return std::nullopt;
    SignIn signIn{*accessToken->asString(), *accountID->asString()};
    // Both values go into request headers, so they are checked once here rather than at each
    // request.
    if (!isUsableHeaderText(signIn.accessToken) || !isUsableHeaderText(signIn.accountID)) return std::nullopt;
    return signIn;
}

std::variant<std::string, CodexUsageService::RequestFailure> CodexUsageService::request(
    std::string_view path, std::chrono::milliseconds timeout, const SignIn& auth,
    std::stop_token stop) const {
    // A stop before sending gives cancelled with no cause, which fetchWithAccount returns without
    // logging.
    if (stop.stop_requested()) return RequestFailure{FetchError::cancelled, {}};
    if (!transport) return RequestFailure{FetchError::usageUnavailable, "no transport"};

    std::string origin = serviceOrigin ? serviceOrigin() : std::string(kDefaultServiceOrigin);
    // Strips every trailing slash, so the origin never ends in one when the base path is appended.
    while (!origin.empty() && origin.back() == '/')
        origin.pop_back();

    HttpRequest request;
    request.method = "GET";
    request.url = origin + std::string(kBasePath) + std::string(path);
    request.headers = {
        {"Accept", "application/json"},
        {"Authorization", "Bearer " + auth.accessToken},
        {"ChatGPT-Account-ID", auth.accountID},
    };
    request.timeout = timeout;

    HttpResult result = transport(request, stop);
    if (auto* failure = std::get_if<HttpFailure>(&result)) {
        if (failure->kind == HttpFailure::Kind::cancelled) return RequestFailure{FetchError::cancelled, {}};
        return RequestFailure{FetchError::usageUnavailable, std::move(failure->message)};
    }
    auto& response = std::get<HttpResponse>(result);
    // Example: a 401 answer becomes usageUnavailable with the cause "HTTP 401", and its body is
    // dropped.
    if (response.status < 200 || response.status > 299) {
        return RequestFailure{FetchError::usageUnavailable, "HTTP " + std::to_string(response.status)};
    }
    return std::move(response.body);
}

// Every refresh asks again, so a lasting failure would fill the log: it is said when it starts or
// changes.
void CodexUsageService::logFailure(const std::string& line) const {
    if (failures_->isNew(line)) logger().notice("{}", line);
}

CodexUsageService::FetchResult CodexUsageService::fetchWithAccount(std::stop_token stop) const {
    // Without an auth input, or when it yields nothing, decoding is skipped and the result is
    // missingSignIn.
    std::optional<std::string> bytes = authInput ? authInput() : std::nullopt;
    std::optional<SignIn> signIn = bytes ? decodeSignIn(*bytes) : std::nullopt;
    if (!signIn) {
        // Not a failure of the service; one that comes back with a sign-in is said again.
        failures_->reset();
        return FetchError::missingSignIn;
    }

    auto usage = request("usage", usageTimeout, *signIn, stop);
    if (auto* failure = std::get_if<RequestFailure>(&usage)) {
        // Cancellations are returned without a log line.
        if (failure->error != FetchError::cancelled)
            logFailure("Codex usage request failed: " + failure->cause);
        return failure->error;
    }
    // The snapshot is as fresh as the answer, not as the start of the refresh.
    const Date fetchedAt = now ? now() : Date::now();
    auto decoded = UsageResponseDecoder::decodeUsage(std::get<std::string>(usage), fetchedAt);
    // Any decoder result other than a snapshot is logged with this one fixed message.
    if (!std::holds_alternative<UsageSnapshot>(decoded)) {
        logFailure("Codex usage response is not a JSON object");
        return FetchError::usageUnavailable;
    }
    // A success clears the failure record, so a later failure with the same message is logged
    // again.
    failures_->reset();
    UsageSnapshot snapshot = std::get<UsageSnapshot>(std::move(decoded));

    // Details are requested only when the usage answer reports at least one pass; an absent count
    // is taken as zero.
    if (snapshot.resets.availableCount.value_or(0) > 0) {
        auto details = request("rate-limit-reset-credits", resetCreditsTimeout, *signIn, stop);
        if (auto* body = std::get_if<std::string>(&details)) {
            // The clock is read again, so the details carry the time of their own answer.
            snapshot = UsageResponseDecoder::addingResetDetails(*body, snapshot, now ? now() : Date::now());
        } else if (std::get<RequestFailure>(details).error == FetchError::cancelled) {
            return FetchError::cancelled;
        }
        // Any other failure keeps the pass count of the usage answer.
    }
    // signIn is not used after this, so its account ID is moved out rather than copied.
    return Fetched{std::move(snapshot), std::move(signIn->accountID)};
}

}  // namespace meterlark
