#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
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
        cancelled,     // the stop token was triggered; never a failure to show
        timedOut,
        invalidUrl,    // not https (plain http only to a loopback address), or malformed
        invalidHeader, // a header name or value with a control character
        network,       // connection, TLS or protocol failure
    };
    Kind kind = Kind::network;
    std::string message;  // for logs; never holds header values
};

using HttpResult = std::variant<HttpResponse, HttpFailure>;

// Performs one request. A fresh connection per call: redirects are never followed (a 3xx is the
// final response), no cookies, cache or stored credentials. Triggering `stop` ends the transfer
// at once and gives HttpFailure::cancelled.
using HttpTransport = std::function<HttpResult(const HttpRequest&, std::stop_token)>;

// The libcurl transport.
HttpResult performHttpRequest(const HttpRequest& request, std::stop_token stop);
HttpTransport defaultHttpTransport();

}  // namespace meterlark
