#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace meterlark::testing {

// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for testing HTTP clients against a
// real socket. Each connection is served on its own thread and closed after one exchange
// ("Connection: close"). Replies are scripted by path; every request is recorded byte-exact.
//
//     LoopbackHttpServer server;
//     server.route("/usage", {200, {{"Content-Type", "application/json"}}, "{}"});
//     auto result = performHttpRequest({.url = server.url("/usage")}, {});
//     EXPECT_EQ(server.requestCount("/usage"), 1);
//
// All members are safe to call from any thread.
class LoopbackHttpServer {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Reply {
        Reply() = default;
        Reply(int status, Headers headers = {}, std::string body = {})
            : status(status), headers(std::move(headers)), body(std::move(body)) {}

        int status = 200;
        Headers headers;  // sent in order; Content-Length and Connection are added unless given
        std::string body;
        std::chrono::milliseconds delay{0};  // wait this long after reading the request
        bool neverAnswer = false;            // read the request, then keep the connection open silently
        bool stallAfterHeaders = false;      // send the status line and headers, then never the body
        // After the headers (with no Content-Length unless one is given) and the body, filler
        // bytes for as long as the client takes them.
        bool endlessBody = false;
        std::optional<std::string> raw;  // sent verbatim instead of a built response

        static Reply redirect(int status, std::string location) {
            return Reply{status, {{"Location", std::move(location)}}, {}};
        }
        static Reply stall() {
            Reply reply;
            reply.neverAnswer = true;
            return reply;
        }
    };

    struct Request {
        std::string method;
        std::string target;  // as on the request line, with any query
        std::string path;    // the target without its query
        // Names as sent. Each value is the exact bytes after the colon, less one leading space: a
        // client that writes "Name: value " is seen with its trailing space.
        Headers headers;
        std::string body;

        // Case-insensitive; the first header of that name.
        std::optional<std::string> header(std::string_view name) const;
        size_t headerCount(std::string_view name) const;
    };

    LoopbackHttpServer();  // throws std::runtime_error when the socket cannot be bound
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Replaces the reply for `path` (the request target without its query). Unrouted paths get 404.
    void route(const std::string& path, Reply reply);

    uint16_t port() const { return port_; }
    std::string origin() const;                    // "http://127.0.0.1:PORT"
    std::string url(std::string_view path) const;  // origin() + path

    std::vector<Request> requests() const;
    size_t requestCount(std::string_view path) const;
    size_t connectionCount() const;  // connections accepted, including ones that never sent a request
    // Connections the server is done with: answered, or closed by the client (a stalled reply ends
    // only so, or when the server stops).
    size_t finishedConnectionCount() const;
    void clearRequests();

    // Blocks until at least `count` requests have been received in total, or `timeout` passes.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Closes the listening socket and every open connection, ending stalled replies. Idempotent.
    void stop();

  private:
    void acceptLoop();
    void serve(int socket);
    bool waitForStop(std::chrono::milliseconds duration) const;  // true when stopped meanwhile

    int listenSocket_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable requestArrived_;
    std::map<std::string, Reply, std::less<>> routes_;
    std::vector<Request> requests_;
    size_t connections_ = 0;
    size_t finishedConnections_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> workers_;
    std::thread acceptThread_;
};

}  // namespace meterlark::testing
