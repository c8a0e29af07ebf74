#include "System/AppInfo.h"
#include "System/HttpTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

#include "LoopbackHttpServer.h"
#include "ProxyEnvironment.h"

namespace meterlark {
namespace {

using testing::LoopbackHttpServer;
using testing::ProxyEnvironment;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

HttpRequest get(std::string url, Headers headers = {}, std::chrono::milliseconds timeout = 5s) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.timeout = timeout;
    return request;
}

HttpResponse response(const HttpResult& result) {
    if (const auto* failure = std::get_if<HttpFailure>(&result)) {
        ADD_FAILURE() << "request failed: " << static_cast<int>(failure->kind) << " " << failure->message;
        return {};
    }
    return std::get<HttpResponse>(result);
}

std::optional<HttpFailure::Kind> failureKind(const HttpResult& result) {
    if (const auto* failure = std::get_if<HttpFailure>(&result)) return failure->kind;
    return std::nullopt;
}

// Everything the client sent but the Host line, which HTTP/1.1 requires, and the app's User-Agent.
Headers withoutHost(const Headers& headers) {
    Headers rest;
    for (const auto& header : headers) {
        if (header.first != "Host" && header.first != "User-Agent") rest.push_back(header);
    }
    return rest;
}

TEST(HttpTransportTests, SendsExactlyTheGivenHeadersInOrderWithUntrimmedValues) {
    LoopbackHttpServer server;
    server.route("/usage", {200, {}, "{}"});
    const Headers sent = {
        {"Accept", "application/json"},
        {"Authorization", "Bearer tok-en "},  // a trailing space is part of the token
        {"ChatGPT-Account-ID", "acc\t"},
        {"X-Inner", "a \t b"},
        {"X-Empty", ""},
        {"X-Twice", "1"},
        {"x-twice", "2"},
    };
    response(performHttpRequest(get(server.url("/usage"), sent), {}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/usage");
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // No "Accept: */*", "Expect" or "Accept-Encoding" of curl's own.
    EXPECT_EQ(withoutHost(requests[0].headers), sent);
}

TEST(HttpTransportTests, EveryRequestNamesTheAppUnlessTheCallerNamesItself) {
    LoopbackHttpServer server;
    server.route("/", {200, {}, ""});
    response(performHttpRequest(get(server.url("/")), {}));
    response(performHttpRequest(get(server.url("/"), {{"user-agent", "Probe/1"}}), {}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Meterlark/" + std::string(AppInfo::shortVersion()));
    EXPECT_EQ(requests[1].header("User-Agent"), "Probe/1");
    EXPECT_EQ(std::count_if(requests[1].headers.begin(), requests[1].headers.end(),
                            [](const auto& h) { return h.first == "User-Agent" || h.first == "user-agent"; }),
              1);
}

TEST(HttpTransportTests, AddsNoAcceptHeaderWhenTheCallerGivesNone) {
    LoopbackHttpServer server;
    server.route("/", {200, {}, ""});
    response(performHttpRequest(get(server.url("/"), {{"X-Only", "1"}}), {}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(withoutHost(server.requests()[0].headers), (Headers{{"X-Only", "1"}}));
}

TEST(HttpTransportTests, PostSendsBodyWithoutExpectOrDefaultContentType) {
    LoopbackHttpServer server;
    server.route("/submit", {201, {}, "done"});
    HttpRequest request = get(server.url("/submit"), {{"X-Kind", "feedback"}});
    request.method = "POST";
    // Large enough that curl would otherwise ask "Expect: 100-continue" and wait for it.
    request.body = std::string(2 * 1024 * 1024, 'b');
    const auto answer = response(performHttpRequest(request, {}));
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(answer.body, "done");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, request.body);
    EXPECT_EQ(withoutHost(requests[0].headers),
              (Headers{{"X-Kind", "feedback"}, {"Content-Length", std::to_string(request.body.size())}}));
}

TEST(HttpTransportTests, ReturnsStatusHeadersAndBody) {
    LoopbackHttpServer server;
    server.route("/data",
                 {200, {{"Content-Type", "application/json"}, {"X-Spaced", "  a b  "}}, "{\"k\":1}"});
    const auto result = performHttpRequest(get(server.url("/data?x=1")), {});
    const auto answer = response(result);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"k\":1}");
    EXPECT_EQ(answer.header("content-type"), "application/json");
    EXPECT_EQ(answer.header("X-SPACED"), "a b");
    EXPECT_EQ(answer.header("X-Missing"), std::nullopt);
    EXPECT_EQ(server.requests().at(0).target, "/data?x=1");

    std::string big(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 251);
    server.route("/big", {200, {}, big});
    EXPECT_EQ(response(performHttpRequest(get(server.url("/big")), {})).body, big);
}

TEST(HttpTransportTests, EveryStatusIsTheFinalResponseAndRedirectsAreNotFollowed) {
    LoopbackHttpServer elsewhere;
    elsewhere.route("/target", {200, {}, "followed"});
    LoopbackHttpServer server;
    server.route("/target", {200, {}, "followed"});
    const std::vector<LoopbackHttpServer::Reply> replies = {
        {200, {}, "ok"},
        {299, {}, "edge"},
        {300, {{"Location", "/target"}}, ""},
        LoopbackHttpServer::Reply::redirect(301, "/target"),
        LoopbackHttpServer::Reply::redirect(302, elsewhere.url("/target")),
        LoopbackHttpServer::Reply::redirect(303, "/target"),
        LoopbackHttpServer::Reply::redirect(307, elsewhere.url("/target")),
        LoopbackHttpServer::Reply::redirect(308, "/target"),
        {401, {}, "no"},
        {429, {{"Retry-After", "5"}}, ""},
        {500, {}, "broken"},
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.status);
        server.route("/start", reply);
        const auto result = performHttpRequest(get(server.url("/start")), {});
        const auto answer = response(result);
        EXPECT_EQ(answer.status, reply.status);
        EXPECT_EQ(answer.body, reply.body);
        if (reply.status >= 300 && reply.status < 400) {
            EXPECT_EQ(answer.header("Location"), reply.headers.at(0).second);
        }
    }
    EXPECT_EQ(server.requestCount("/target"), 0u);
    EXPECT_EQ(elsewhere.connectionCount(), 0u);
    EXPECT_EQ(server.requestCount("/start"), replies.size());
}

TEST(HttpTransportTests, OnlyTheFinalResponseHeadersAreReturnedAfterAnInterimOne) {
    LoopbackHttpServer server;
    LoopbackHttpServer::Reply reply;
    reply.raw =
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
        "HTTP/1.1 200 OK\r\nX-Final: yes\r\nX-Folded: first\r\n  second\r\nContent-Length: 2\r\n\r\nok";
    server.route("/", reply);
    const auto answer = response(performHttpRequest(get(server.url("/")), {}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
    EXPECT_EQ(answer.header("X-Interim"), std::nullopt);
    EXPECT_EQ(answer.header("X-Final"), "yes");
    EXPECT_EQ(answer.header("X-Folded"), "first second");
}

TEST(HttpTransportTests, ACookieFromOneResponseIsNotSentWithTheNext) {
    LoopbackHttpServer server;
    server.route("/login", {200, {{"Set-Cookie", "session=abc; Path=/"}}, ""});
    server.route("/after", {200, {}, ""});
    response(performHttpRequest(get(server.url("/login")), {}));
    response(performHttpRequest(get(server.url("/after")), {}));
    response(performHttpRequest(get(server.url("/login")), {}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests)
        EXPECT_EQ(request.headerCount("Cookie"), 0u) << request.path;
}

TEST(HttpTransportTests, AStallPastTheTimeOutGivesTimedOut) {
    LoopbackHttpServer server;
    LoopbackHttpServer::Reply late{200, {}, "late"};
    late.delay = 3s;
    LoopbackHttpServer::Reply headersOnly{200, {}, "never sent"};
    headersOnly.stallAfterHeaders = true;
    server.route("/silent", LoopbackHttpServer::Reply::stall());
    server.route("/late", late);
    server.route("/headers-only", headersOnly);

    for (const char* path : {"/silent", "/late", "/headers-only"}) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        const auto result = performHttpRequest(get(server.url(path), {}, 300ms), {});
        EXPECT_EQ(failureKind(result), HttpFailure::Kind::timedOut);
        // Far below the server's own stall: the time-out, not the server, ended the request.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    }
}

TEST(HttpTransportTests, ABodyPastTheLimitEndsTheTransferAsANetworkFailure) {
    LoopbackHttpServer server;
    const std::string exact(1000, 'b');
    LoopbackHttpServer::Reply endless{200, {}, "{"};
    endless.endlessBody = true;
    LoopbackHttpServer::Reply announced = endless;
    announced.headers = {{"Content-Length", "10000000000"}};
    server.route("/exact", {200, {}, exact});
    server.route("/one-more", {200, {}, exact + "b"});
    server.route("/endless", endless);
    server.route("/announced", announced);

    struct Case {
        const char* path;
        size_t limit;
        bool fits;
    };
    for (const Case& c : {Case{"/exact", 1000, true}, Case{"/one-more", 1000, false},
                          // Sent until the client hangs up: only the limit can end it before the
                          // time-out.
                          Case{"/endless", HttpRequest::kDefaultMaxBodyBytes, false},
                          Case{"/announced", HttpRequest::kDefaultMaxBodyBytes, false}}) {
        SCOPED_TRACE(c.path);
        HttpRequest request = get(server.url(c.path), {}, 20s);
        request.maxBodyBytes = c.limit;
        const auto result = performHttpRequest(request, {});
        if (c.fits) {
            EXPECT_EQ(response(result).body, exact);
        } else {
            ASSERT_EQ(failureKind(result), HttpFailure::Kind::network);
            EXPECT_NE(std::get<HttpFailure>(result).message.find("larger than " + std::to_string(c.limit)),
                      std::string::npos)
                << std::get<HttpFailure>(result).message;
        }
    }
}

TEST(HttpTransportTests, ANonPositiveTimeOutTimesOutWithoutConnecting) {
    LoopbackHttpServer server;
    for (const auto timeout : {0ms, -5ms}) {
        EXPECT_EQ(failureKind(performHttpRequest(get(server.url("/"), {}, timeout), {})),
                  HttpFailure::Kind::timedOut);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

// Starts the request on another thread, waits until the server holds it, then cancels.
HttpResult cancelWhileServerHolds(LoopbackHttpServer& server, const std::string& path,
                                  std::chrono::steady_clock::duration* latency) {
    std::stop_source source;
    auto pending = std::async(std::launch::async, [&] {
        return performHttpRequest(get(server.url(path), {}, 30s), source.get_token());
    });
    EXPECT_TRUE(server.waitForRequests(1));
    std::this_thread::sleep_for(100ms);  // the client is now idle in its wait
    const auto stopped = std::chrono::steady_clock::now();
    source.request_stop();
    auto result = pending.get();
    *latency = std::chrono::steady_clock::now() - stopped;
    return result;
}

TEST(HttpTransportTests, CancellingMidRequestEndsItPromptly) {
    for (const bool afterHeaders : {false, true}) {
        SCOPED_TRACE(afterHeaders ? "stalled after headers" : "no answer");
        LoopbackHttpServer server;
        LoopbackHttpServer::Reply reply{200, {}, "body"};
        reply.neverAnswer = !afterHeaders;
        reply.stallAfterHeaders = afterHeaders;
        server.route("/stall", reply);
        std::chrono::steady_clock::duration latency{};
        const auto result = cancelWhileServerHolds(server, "/stall", &latency);
        EXPECT_EQ(failureKind(result), HttpFailure::Kind::cancelled);
        // The request's own time-out is 30 s; only the cancellation can have ended it this soon.
        EXPECT_LT(latency, 5s);
    }
}

TEST(HttpTransportTests, AnAlreadyCancelledTokenSendsNothing) {
    LoopbackHttpServer server;
    server.route("/", {200, {}, ""});
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(failureKind(performHttpRequest(get(server.url("/")), source.get_token())),
              HttpFailure::Kind::cancelled);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HttpTransportTests, RefusesUrlsThatAreNotHttpsOrLoopbackHttpBeforeConnecting) {
    LoopbackHttpServer server;
    server.route("/", {200, {}, ""});
    const std::string port = std::to_string(server.port());
    // Each of the first ones would reach the loopback server if it were let through.
    const std::vector<std::string> refused = {
        "http://0.0.0.0:" + port + "/",
        "http://[::ffff:127.0.0.1]:" + port + "/",
        "ftp://127.0.0.1:" + port + "/",
        "gopher://127.0.0.1:" + port + "/",
        "file:///etc/hostname",
        "127.0.0.1:" + port + "/",
        "http://127.0.0.1:" + port + "/a b",
        "http://127.0.0.1:" + port + "/\n",
        "http://127.0.0.1:" + port + "/ok" + std::string(1, '\0') + "/",
        "",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failureKind(performHttpRequest(get(url), {})), HttpFailure::Kind::invalidUrl);
    }
    // Reserved names that never resolve, as a build without the maker's host has: not even the
    // resolver is asked, and callers can tell that there is no address from a wrong one.
    for (const auto* url :
         {"https://meterlark.invalid/appcast.xml", "https://Example.INVALID./", "https://invalid/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failureKind(performHttpRequest(get(url), {})), HttpFailure::Kind::reservedHost);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HttpTransportTests, AllowsPlainHttpToLoopbackNames) {
    LoopbackHttpServer server;
    server.route("/", {204, {}, ""});
    const std::string port = std::to_string(server.port());
    for (const auto& url : {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/",
                            "HTTP://LocalHost:" + port + "/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(response(performHttpRequest(get(url), {})).status, 204);
    }
    // Nothing listens on ::1 here, but the address itself is accepted.
    const auto v6 = performHttpRequest(get("http://[::1]:" + port + "/"), {});
    EXPECT_NE(failureKind(v6), HttpFailure::Kind::invalidUrl);
}

TEST(HttpTransportTests, RefusesHeadersWithControlCharactersWithoutLeakingTheValue) {
    LoopbackHttpServer server;
    server.route("/", {200, {}, ""});
    using namespace std::string_literals;
    const Headers refused = {
        {"Authorization", "Bearer s3cret\0tail"s},
        {"Authorization", "Bearer s3cret\nX-Injected: 1"},
        {"Authorization", "Bearer s3cret\r"},
        {"Authorization", "Bearer s3cret\x01"},
        {"Authorization", "Bearer s3cret\x7f"},
        {"X-Bad Name", "s3cret"},
        {"X-Bad:Name", "s3cret"},
        {"X-Bad\nName", "s3cret"},
        {"", "s3cret"},
    };
    for (const auto& header : refused) {
        SCOPED_TRACE(header.first);
        const auto result = performHttpRequest(get(server.url("/"), {{"Accept", "*/*"}, header}), {});
        ASSERT_EQ(failureKind(result), HttpFailure::Kind::invalidHeader);
        EXPECT_EQ(std::get<HttpFailure>(result).message.find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HttpTransportTests, ConnectionAndProtocolFailuresAreNetworkFailures) {
    std::string closedUrl;
    {
        LoopbackHttpServer gone;
        closedUrl = gone.url("/");
    }
    EXPECT_EQ(failureKind(performHttpRequest(get(closedUrl), {})), HttpFailure::Kind::network);

    LoopbackHttpServer server;
    LoopbackHttpServer::Reply garbage;
    garbage.raw = "not an http response\r\n\r\n";
    server.route("/garbage", garbage);
    LoopbackHttpServer::Reply cutShort;
    cutShort.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
    server.route("/short", cutShort);
    // A 1xx status announces another response; one that never comes is no answer at all.
    LoopbackHttpServer::Reply onlyInterim;
    onlyInterim.raw = "HTTP/1.1 199 Odd\r\nContent-Length: 2\r\n\r\nhi";
    server.route("/199", onlyInterim);
    for (const char* path : {"/garbage", "/short", "/199"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureKind(performHttpRequest(get(server.url(path)), {})), HttpFailure::Kind::network);
    }
}

// A proxy that records what it is asked and refuses it: the loopback server answers a CONNECT with
// 404, which ends the request as a network failure.
TEST(HttpTransportTests, HttpsRequestsGoThroughTheProxyTheEnvironmentNames) {
    LoopbackHttpServer proxy;
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
        SCOPED_TRACE(variable);
        proxy.clearRequests();
        const ProxyEnvironment environment({{variable, proxy.origin()}});
        const auto result = performHttpRequest(get("https://codex.example/backend-api/usage"), {});
        EXPECT_EQ(failureKind(result), HttpFailure::Kind::network);
        const auto asked = proxy.requests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].method, "CONNECT");
        EXPECT_EQ(asked[0].target, "codex.example:443");
        // The tunnel carries the request; the proxy never sees its path or headers.
        EXPECT_FALSE(asked[0].header("Authorization").has_value());
    }
}

TEST(HttpTransportTests, LoopbackAddressesNeverGoThroughAProxy) {
    LoopbackHttpServer proxy;
    LoopbackHttpServer server;
    server.route("/", {204, {}, ""});
    const ProxyEnvironment environment(
        {{"https_proxy", proxy.origin()}, {"http_proxy", proxy.origin()}, {"ALL_PROXY", proxy.origin()}});
    const std::string port = std::to_string(server.port());
    for (const auto& url : {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(response(performHttpRequest(get(url), {})).status, 204);
    }
    EXPECT_EQ(proxy.connectionCount(), 0u);
}

// A name under "localhost" is not a loopback host to the transport, so the proxy rules apply to it,
// yet curl itself resolves it to the loopback addresses (RFC 6761), whatever the hosts file or the
// machine's own name: the server on 127.0.0.1 is reached by it on every machine.
TEST(HttpTransportTests, NoProxyHostsGoDirect) {
    const std::string name = "direct-test.localhost";
    struct Case {
        std::string noProxy;
        bool throughProxy;
    };
    const std::vector<Case> cases = {
        {"", true}, {"other.example", true}, {name, false}, {"other.example, " + name, false}, {"*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("NO_PROXY=" + c.noProxy);
        LoopbackHttpServer proxy;
        // Asked directly, it waits for the end of a request head that the TLS greeting never brings:
        // the request fails, but the connection is counted.
        LoopbackHttpServer server;
        const ProxyEnvironment environment({{"https_proxy", proxy.origin()}, {"NO_PROXY", c.noProxy}});
        const std::string url = "https://" + name + ":" + std::to_string(server.port()) + "/";
        EXPECT_TRUE(failureKind(performHttpRequest(get(url, {}, 1s), {})).has_value());
        EXPECT_EQ(proxy.connectionCount(), c.throughProxy ? 1u : 0u);
        EXPECT_EQ(server.connectionCount(), c.throughProxy ? 0u : 1u);
    }
}

TEST(HttpTransportTests, WithoutUserInfoTakesTheUserOutOfEveryAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"Unsupported proxy scheme for 'bogus://alice:s3cret@proxy.example:1'",
         "Unsupported proxy scheme for 'bogus://proxy.example:1'"},
        {"Unsupported proxy syntax in 'alice:s3cret@proxy.example:99999'",
         "Unsupported proxy syntax in 'proxy.example:99999'"},
        {"Unsupported proxy syntax in 'alice:s3cret@'", "Unsupported proxy syntax in ''"},
        {"alice@proxy.example", "proxy.example"},
        {"from http://a:b@one.example:1 to https://c@[::1]:2/x",
         "from http://one.example:1 to https://[::1]:2/x"},
        // Escapes, and the characters that a password may hold or that quote an address.
        {"'http://al%40ice:s3%20cret@proxy:8080'", "'http://proxy:8080'"},
        {"'http://alice:p@ss@proxy'", "'http://proxy'"},
        {"'http://alice:s3'cret@proxy'", "'http://proxy'"},
        {"(alice:s3'cret@proxy)", "(proxy)"},
        {"<http://alice:pa://ss@proxy>", "<http://proxy>"},
        {"Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server",
         "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(withoutUserInfo(text), expected) << text;
    }
}

// The port of a server that has gone: a connection to it is refused.
uint16_t closedPort() {
    LoopbackHttpServer gone;
    return gone.port();
}

bool containsAny(const std::string& text, const std::vector<std::string>& secrets) {
    return std::any_of(secrets.begin(), secrets.end(),
                       [&](const std::string& secret) { return text.find(secret) != std::string::npos; });
}

// Whatever curl makes of a proxy variable, the failure names the proxy as the cause and carries
// neither its user name nor its password, as written or decoded.
TEST(HttpTransportTests, AProxyFailureSaysSoWithoutTheProxysCredentials) {
    LoopbackHttpServer proxy;
    proxy.route("codex.example:443", {407, {{"Proxy-Authenticate", "Basic realm=\"office\""}}, ""});
    const std::string dead = std::to_string(closedPort());
    const std::string live = std::to_string(proxy.port());
    const std::vector<std::string> alice = {"alice", "s3cret"};
    struct Case {
        const char* name;
        const char* variable;
        std::string value;
        std::vector<std::string> secrets;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unsupported scheme", "https_proxy", "bogus://alice:s3cret@proxy.example:1", alice,
         "the proxy setting is not valid: its scheme is not supported"},
        {"unsupported scheme, through ALL_PROXY", "ALL_PROXY", "bogus://alice:s3cret@proxy.example:1", alice,
         "the proxy setting is not valid: its scheme is not supported"},
        {"port out of range", "https_proxy", "http://alice:s3cret@proxy.example:99999", alice,
         "the proxy setting is not valid"},
        {"no host", "HTTPS_PROXY", "alice:s3cret@", alice, "the proxy setting is not valid"},
        {"a space in the password",
         "https_proxy",
         "http://alice:s3 cret@proxy.example:1",
         {"alice", "s3 cret", "s3", "cret"},
         "the proxy setting is not valid"},
        {"escaped credentials, dead proxy",
         "https_proxy",
         "http://al%69ce:s3%63ret@127.0.0.1:" + dead,
         {"al%69ce", "s3%63ret", "alice", "s3cret"},
         "the proxy at 127.0.0.1 port " + dead + " could not be reached"},
        {"a host name that never resolves", "https_proxy", "http://alice:s3cret@proxy..example:8080", alice,
         "the proxy's host name could not be resolved"},
        {"407 to credentials", "https_proxy", "http://alice:s3cret@127.0.0.1:" + live, alice,
         "the proxy refused the connection (407)"},
        {"407 without credentials",
         "https_proxy",
         proxy.origin(),
         {},
         "the proxy refused the connection (407)"},
        // curl's words name the proxy's host, which is also its user name: only curl's fixed
        // description of the outcome is left.
        {"a user name that curl repeats",
         "https_proxy",
         "http://127.0.0.1:pw@127.0.0.1:" + dead,
         {"127.0.0.1", "pw"},
         "Couldn't connect to server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyEnvironment environment({{c.variable, c.value}});
        const auto result = performHttpRequest(get("https://codex.example/backend-api/usage", {}, 5s), {});
        ASSERT_EQ(failureKind(result), HttpFailure::Kind::network);
        const std::string& message = std::get<HttpFailure>(result).message;
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(containsAny(message, c.secrets)) << message;
    }
    // The tunnel was asked for with the credentials, and refused.
    const auto asked = proxy.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].method, "CONNECT");
    EXPECT_TRUE(asked[0].header("Proxy-Authorization").has_value());
    EXPECT_FALSE(asked[1].header("Proxy-Authorization").has_value());
}

// Failures that have nothing to do with a proxy keep curl's words, or the transport's own, even
// while proxy variables with credentials are set.
TEST(HttpTransportTests, FailuresWithoutAProxyKeepTheirMessages) {
    LoopbackHttpServer server;
    server.route("/stall", LoopbackHttpServer::Reply::stall());
    server.route("/big", {200, {}, std::string(1001, 'b')});
    const std::string port = std::to_string(closedPort());
    const ProxyEnvironment environment({{"https_proxy", "http://alice:s3cret@127.0.0.1:1"},
                                        {"http_proxy", "http://alice:s3cret@127.0.0.1:1"}});
    auto messageOf = [](const HttpResult& result, HttpFailure::Kind kind) {
        EXPECT_EQ(failureKind(result), kind);
        const auto* failure = std::get_if<HttpFailure>(&result);
        return failure ? failure->message : std::string();
    };

    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/", "http://bob:hunter2@127.0.0.1:" + port + "/"}) {
        SCOPED_TRACE(url);
        const std::string refused = messageOf(performHttpRequest(get(url), {}), HttpFailure::Kind::network);
        EXPECT_TRUE(refused.starts_with("Failed to connect to 127.0.0.1 port " + port + " after "))
            << refused;
        EXPECT_TRUE(refused.ends_with(" ms: Couldn't connect to server")) << refused;
    }

    const std::string late =
        messageOf(performHttpRequest(get(server.url("/stall"), {}, 300ms), {}), HttpFailure::Kind::timedOut);
    EXPECT_TRUE(late.starts_with("Operation timed out after ")) << late;

    HttpRequest big = get(server.url("/big"));
    big.maxBodyBytes = 1000;
    EXPECT_EQ(messageOf(performHttpRequest(big, {}), HttpFailure::Kind::network),
              "response body larger than 1000 bytes");

    // A host of the request's own that does not resolve is not the proxy's.
    const ProxyEnvironment none({});
    EXPECT_EQ(messageOf(performHttpRequest(get("https://codex..example/"), {}), HttpFailure::Kind::network),
              "Could not resolve host: codex..example");
}

TEST(HttpTransportTests, ConcurrentRequestsThroughTheDefaultTransport) {
    LoopbackHttpServer server;
    for (int i = 0; i < 4; ++i)
        server.route("/" + std::to_string(i), {200, {}, std::to_string(i)});
    const HttpTransport transport = defaultHttpTransport();
    std::vector<std::future<bool>> results;
    for (int i = 0; i < 4; ++i) {
        results.push_back(std::async(std::launch::async, [&, i] {
            bool allOk = true;
            for (int round = 0; round < 3; ++round) {
                const auto result = transport(get(server.url("/" + std::to_string(i))), {});
                const auto* answer = std::get_if<HttpResponse>(&result);
                allOk = allOk && answer && answer->body == std::to_string(i);
            }
            return allOk;
        }));
    }
    for (auto& result : results)
        EXPECT_TRUE(result.get());
    EXPECT_EQ(server.requests().size(), 12u);
}

}  // namespace
}  // namespace meterlark
