#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace murmur {

// One submission on the wire: an HTTP POST of the encoded form.
struct FeedbackRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
    std::string body;
    std::chrono::milliseconds timeout{0};  // bounds the whole request
};

// The server's answer, whatever its status.
struct FeedbackResponse {
    long status = 0;
    std::string body;
};

// Why a request got no answer.
struct FeedbackTransportFailure {
    enum class Kind {
        cancelled,  // the stop token was triggered
        timedOut,
        invalidUrl,  // an address the transport does not send to
        // A name that never resolves (under ".invalid"): the host was given no address to post to,
        // which the form says differently from a wrong one.
        reservedHost,
        network,  // anything else; `message` says what, when it can
    };
    Kind kind = Kind::network;
    std::string message;
};

using FeedbackTransportResult = std::variant<FeedbackResponse, FeedbackTransportFailure>;

// How submissions reach the server. The host hands in its own, so requests go out the way all of
// its requests do. It blocks until the answer or the failure, never follows a redirect (a 3xx is
// the answer), and ends the request at once as `cancelled` when the stop token is triggered.
using FeedbackTransport = std::function<FeedbackTransportResult(const FeedbackRequest&, std::stop_token)>;

}  // namespace murmur
