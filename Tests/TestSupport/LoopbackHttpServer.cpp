/*
 * Serves scripted HTTP/1.1 replies on the loopback interface to test clients. The constructor
 * binds port 0 and starts `acceptLoop`, which gives each accepted connection its own worker thread
 * running `serve`. `serve` reads and parses the head, handles Transfer-Encoding, Content-Length
 * and Expect, and reads the body. It then records the request, wakes `waitForRequests` and sends
 * the reply routed for the path. `mutex_` guards routes, recorded requests, counters, `stopped_`
 * and the worker list. `stop` writes one byte to a pipe that every blocking poll also watches, so
 * the accept thread and all workers wake and return before being joined.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <stdexcept>

namespace meterlark::testing {

namespace {

// The limit is checked before each read, so a head can grow past it by less than one 16 KiB chunk
// before the connection is dropped unanswered.
constexpr size_t maxHeadBytes = 64 * 1024;

// Folds only ASCII letters. The four-iterator `std::equal` also compares lengths, so
// "content-length" matches "Content-Length" but a prefix does not.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view reasonPhrase(int status) {
    // A function-local static, built once and only read afterwards.
    static const std::map<int, std::string_view> phrases = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {503, "Service Unavailable"},
    };
    const auto found = phrases.find(status);
    // A code not in the table still gets a phrase, so 418 is sent as "HTTP/1.1 418 Status".
    return found == phrases.end() ? "Status" : found->second;
}

// Gives up when the server stops, so a client that never reads cannot hold stop() up.
bool sendAll(int socket, int stopFd, std::string_view data) {
    while (!data.empty()) {
        pollfd fds[2] = {{socket, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A stop that is pending wins even when the socket is also writable.
        if (fds[1].revents) return false;
        const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// For "GET /usage?x=1 HTTP/1.1" this gives method "GET", target "/usage?x=1" and path "/usage". A
// request line without two spaces, or a header line without a colon, yields nullopt, which the
// caller answers with 400.
std::optional<LoopbackHttpServer::Request> parseHead(std::string_view head) {
    LoopbackHttpServer::Request request;
    auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace == std::string_view::npos ? 0 : firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.path = request.target.substr(0, request.target.find('?'));

    head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
    while (!head.empty()) {
        lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
        // `serve` passes the head through the CRLF of its last header, so the loop normally ends
        // when `head` runs out; an empty line ends it too.
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string_view value = line.substr(colon + 1);
        // Only one leading space is removed; a value that ends in spaces keeps them.
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return request;
}

}  // namespace

// Returns the value of the first match only, in the order the headers were sent.
std::optional<std::string> LoopbackHttpServer::Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

size_t LoopbackHttpServer::Request::headerCount(std::string_view name) const {
    // Counts repeats, so two Host lines give 2 even though `header` shows only the first.
    return static_cast<size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
        return equalsIgnoringCase(header.first, name);
    }));
}

// Each failure path closes exactly what was opened before it. The accept thread starts last, once
// the socket and pipe are valid.
LoopbackHttpServer::LoopbackHttpServer() {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    listenSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket_ < 0) {
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; `getsockname` below reads the one it assigned
    // into `port_`.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenSocket_, 64) != 0 ||
        ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenSocket_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        throw std::runtime_error("could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // `stop` must join every thread before the pipe closes, because all of them poll its read end.
    stop();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void LoopbackHttpServer::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // Setting the flag under the lock that `acceptLoop` holds while adding a worker means no
        // worker can be added after this point without first seeing the flag.
        stopped_ = true;
    }
    const char byte = 1;
    (void)!::write(stopPipe_[1], &byte, 1);  // never drained: every waiter keeps seeing it
    // The accept thread is joined before `workers_` is swapped, so it cannot append a thread after
    // the swap. The listening socket is closed only once nothing polls it.
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenSocket_);
    listenSocket_ = -1;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker.join();
}

void LoopbackHttpServer::route(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(path, std::move(reply));
}

std::string LoopbackHttpServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return origin() + std::string(path);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t LoopbackHttpServer::requestCount(std::string_view path) const {
    std::lock_guard lock(mutex_);
    // Matches on path, so "/usage?x=1" counts toward "/usage".
    return static_cast<size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; }));
}

size_t LoopbackHttpServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

size_t LoopbackHttpServer::finishedConnectionCount() const {
    std::lock_guard lock(mutex_);
    return finishedConnections_;
}

void LoopbackHttpServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // `requests_.size()` counts every request since the last `clearRequests`, not just new ones.
    return requestArrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Polls only the stop pipe, in slices of at most one second, until the deadline. It returns true
// as soon as `stop` has written its byte.
bool LoopbackHttpServer::waitForStop(std::chrono::milliseconds duration) const {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd stopFd{stopPipe_[0], POLLIN, 0};
        const int ready = ::poll(&stopFd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready > 0) return true;
    }
}

void LoopbackHttpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenSocket_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop check comes first, so a pending connection is not accepted once stopping has
        // begun.
        if (fds[1].revents) return;
        // Wakeups without POLLIN, such as errors, go back to polling.
        if (!(fds[0].revents & POLLIN)) continue;
        const int connection = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        // A connection accepted while `stop` was running is closed here instead of getting a
        // worker that would never be joined.
        if (stopped_) {
            ::close(connection);
            return;
        }
        ++connections_;
        workers_.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
            // Counted only after the socket is closed, so `finishedConnectionCount` lags the
            // moment the reply ends.
            std::lock_guard finished(mutex_);
            ++finishedConnections_;
        });
    }
}

void LoopbackHttpServer::serve(int socket) {
    std::string buffer;
    // Reads more bytes; false once the peer has closed or the server stops.
    auto readMore = [&]() -> bool {
        for (;;) {
            pollfd fds[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (fds[1].revents) return false;
            char chunk[16 * 1024];
            const ssize_t got = ::recv(socket, chunk, sizeof(chunk), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(got));
            return true;
        }
    };

    size_t headEnd;
    // The empty line ending the head may arrive over several reads; a client that closes first
    // gets no reply.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > maxHeadBytes || !readMore()) return;
    }
    auto parsed = parseHead(std::string_view(buffer).substr(0, headEnd + 2));
    if (!parsed) {
        sendAll(socket, stopPipe_[0],
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    Request request = std::move(*parsed);
    // Drops the head and its blank line; what remains is the start of the body.
    buffer.erase(0, headEnd + 4);

    // Any Transfer-Encoding is refused, because bodies are framed only by Content-Length.
    if (request.header("Transfer-Encoding")) {
        sendAll(socket, stopPipe_[0],
                "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    size_t bodyLength = 0;
    if (const auto length = request.header("Content-Length")) {
        const auto* end = length->data() + length->size();
        // The whole value must be digits: "12 " or an empty value fails the pointer check and gets
        // 400.
        if (std::from_chars(length->data(), end, bodyLength).ptr != end) {
            sendAll(socket, stopPipe_[0],
                    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
    }
    // The client waits for this interim response before sending its body, so it must come before
    // the body is read.
    if (const auto expect = request.header("Expect"); expect && equalsIgnoringCase(*expect, "100-continue")) {
        if (!sendAll(socket, stopPipe_[0], "HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (buffer.size() < bodyLength) {
        if (!readMore()) return;
    }
    // Bytes past Content-Length are discarded.
    request.body = buffer.substr(0, bodyLength);

    // The reply is copied under the lock, so a later `route` call cannot change a reply that is
    // already in progress.
    Reply reply{404, {}, {}};
    {
        std::lock_guard lock(mutex_);
        if (const auto found = routes_.find(request.path); found != routes_.end()) reply = found->second;
        // The request is recorded before any delay or stall, so `waitForRequests` also sees
        // requests that are never answered.
        requests_.push_back(request);
    }
    requestArrived_.notify_all();

    // Held open until the client gives up or the server stops.
    auto holdOpen = [&] {
        while (readMore())
            buffer.clear();
    };
    if (reply.neverAnswer) return holdOpen();
    // A stop during the delay ends the connection with no reply at all.
    if (reply.delay.count() > 0 && waitForStop(reply.delay)) return;
    // Raw replies get no added Content-Length or Connection header.
    if (reply.raw) {
        sendAll(socket, stopPipe_[0], *reply.raw);
        return;
    }

    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reasonPhrase(reply.status)) + "\r\n";
    bool hasLength = false;
    bool hasConnection = false;
    for (const auto& [name, value] : reply.headers) {
        hasLength = hasLength || equalsIgnoringCase(name, "Content-Length");
        hasConnection = hasConnection || equalsIgnoringCase(name, "Connection");
        head += name + ": " + value + "\r\n";
    }
    // With neither a given Content-Length nor a Connection header, "Connection: close" and the
    // body length are added. For a 3-byte body that is "Content-Length: 3".
    if (!hasLength && !reply.endlessBody) {
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    if (!hasConnection) head += "Connection: close\r\n";
    head += "\r\n";
    if (!sendAll(socket, stopPipe_[0], head)) return;
    if (reply.stallAfterHeaders) return holdOpen();
    // A HEAD request still gets the head with the body's Content-Length, but no body bytes.
    if (request.method != "HEAD") sendAll(socket, stopPipe_[0], reply.body);
    if (reply.endlessBody) {
        const std::string filler(64 * 1024, 'x');
        // Keeps sending 64 KiB chunks until a send fails or the server stops.
        while (sendAll(socket, stopPipe_[0], filler)) {
        }
        return;
    }
    ::shutdown(socket, SHUT_WR);
    // Let the client read everything before the socket closes, so it sees no reset.
    while (readMore())
        buffer.clear();
}

}  // namespace meterlark::testing
