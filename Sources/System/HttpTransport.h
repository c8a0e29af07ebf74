#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace meterlark {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
    std::string body;
    std::chrono::milliseconds timeout{15000};  // bounds the whole request
    // A body longer than this ends the transfer as a network failure. Far above any real answer
    // of the services the app asks; it keeps a hostile or broken server from filling the memory.
    size_t maxBodyBytes = kDefaultMaxBodyBytes;

    static constexpr size_t kDefaultMaxBodyBytes = 4 * 1024 * 1024;
};

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names as received
    std::string body;

    // Case-insensitive header lookup.
    std::optional<std::string> header(std::string_view name) const;
};

// Why a request produced no response.
struct HttpFailure {
    enum class Kind {
        cancelled,  // the stop token was triggered; never a failure to show
        timedOut,
        invalidUrl,  // not https (plain http only to a loopback address), or malformed
        // The host is a reserved name that never resolves (under ".invalid"): a build that was not
        // given the maker's host has only such addresses, so there is no address to ask at all.
        reservedHost,
        invalidHeader,  // a header name or value with a control character
        network,        // connection, TLS or protocol failure, or a body past the request's limit
    };
    Kind kind = Kind::network;
    // For logs, and shown as it is by the feedback form. Never holds header values, nor a user name
    // or password, whether from a proxy variable or from any URL. Names the proxy when it is plainly
    // the cause: "the proxy refused the connection (407)".
    std::string message;
};

using HttpResult = std::variant<HttpResponse, HttpFailure>;

// Performs one request. A fresh connection per call: redirects are never followed (a 3xx is the
// final response), no cookies, cache or stored credentials. The proxy variables of the environment
// are followed as curl reads them, except for loopback addresses, which are always asked directly.
// Triggering `stop` ends the transfer at once and gives HttpFailure::cancelled.
using HttpTransport = std::function<HttpResult(const HttpRequest&, std::stop_token)>;

// `text` with the user information (a user name and any password after it) taken out of every
// address in it, with a scheme or without: "'http://alice:pw@proxy:8080'" becomes
// "'http://proxy:8080'", "alice@proxy" becomes "proxy". Hosts, ports and the other words stay.
std::string withoutUserInfo(std::string_view text);

// The libcurl transport.
HttpResult performHttpRequest(const HttpRequest& request, std::stop_token stop);
HttpTransport defaultHttpTransport();

}  // namespace meterlark
