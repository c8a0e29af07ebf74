#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "ClaudeTestSupport.h"
#include "Core/JsonValue.h"
#include "LoopbackHttpServer.h"
#include "Providers/Claude/ClaudeOAuthUsageService.h"
#include "ProxyEnvironment.h"
#include "System/Logger.h"

namespace meterlark {
namespace {

using testing::defaultsWithOrigin;
using testing::FailingProxies;
using testing::fixedToken;
using ::testing::HasSubstr;
using testing::LoopbackHttpServer;
using ::testing::Not;
using testing::ProxyEnvironment;
using FetchError = ClaudeOAuthUsageService::FetchError;

const Date kFetchedAt = Date::fromUnix(1748908800);  // 2025-06-03T00:00:00Z
constexpr const char* kUsagePath = "/api/oauth/usage";

ClaudeOAuthUsageService serviceFor(const LoopbackHttpServer& server,
                                   std::optional<std::string> token = "sk-test") {
    return ClaudeOAuthUsageService(
        defaultHttpTransport(), fixedToken(std::move(token)), [] { return kFetchedAt; },
        defaultsWithOrigin(server.origin()));
}

std::optional<Date> resetOf(std::string_view json) {
    auto value = JsonValue::parse(json);
    EXPECT_TRUE(value) << json;
    return value ? ClaudeOAuthUsageService::flexibleReset(*value) : std::nullopt;
}

TEST(ClaudeUsageFetch, SendsOneAuthorisedGet) {
    LoopbackHttpServer server;
    server.route(kUsagePath, {200,
                              {{"Content-Type", "application/json"}},
                              R"({"five_hour":{"utilization":37.5,"resets_at":"2025-06-03T04:00:00Z"}})"});
    auto result = serviceFor(server).fetch();

    ASSERT_TRUE(std::holds_alternative<ClaudeOAuthUsage>(result));
    ClaudeOAuthUsage expected{ClaudeUsageWindow{0.375, Date::fromUnix(1748923200)}, std::nullopt,
                              std::nullopt, kFetchedAt};
    EXPECT_EQ(std::get<ClaudeOAuthUsage>(result), expected);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, kUsagePath);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[0].header("anthropic-beta"), "oauth-2025-04-20");
    EXPECT_EQ(requests[0].headerCount("Cookie"), 0u);
}

TEST(ClaudeUsageFetch, NoTokenSendsNothing) {
    LoopbackHttpServer server;
    server.route(kUsagePath, {200, {}, "{}"});
    auto result = serviceFor(server, std::nullopt).fetch();
    EXPECT_EQ(result, ClaudeOAuthUsageService::FetchResult(FetchError::missingToken));
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(ClaudeUsageFetch, StatusMapping) {
    struct Case {
        LoopbackHttpServer::Reply reply;
        ClaudeOAuthUsageService::FetchResult expected;
        const char* logLine;
    };
    const Case cases[] = {
        {{401, {}, R"({"error":"expired"})"}, FetchError::unauthorized, "Usage endpoint HTTP 401"},
        {{403, {}, ""}, FetchError::insufficientScope, "Usage endpoint HTTP 403"},
        {{429, {{"Retry-After", "30"}}, ""}, FetchError::rateLimited, "Usage endpoint HTTP 429"},
        {{500, {}, "{}"}, FetchError::usageUnavailable, "Usage endpoint HTTP 500"},
        // A redirect is never followed: the 302 itself is the answer.
        {LoopbackHttpServer::Reply::redirect(302, "/elsewhere"), FetchError::usageUnavailable,
         "Usage endpoint HTTP 302"},
        {{200, {}, "[]"}, FetchError::usageUnavailable, nullptr},
        {{200, {}, "null"}, FetchError::usageUnavailable, nullptr},
        {{200, {}, "plain text"}, FetchError::usageUnavailable, nullptr},
        {{204, {}, ""}, FetchError::usageUnavailable, nullptr},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.route(kUsagePath, c.reply);
        server.route("/elsewhere", {200, {}, "{}"});
        LogCapture capture;
        EXPECT_EQ(serviceFor(server).fetch(), c.expected) << c.reply.status << " " << c.reply.body;
        EXPECT_EQ(server.requestCount("/elsewhere"), 0u);
        if (c.logLine != nullptr) {
            auto records = capture.records("ClaudeOAuth");
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records[0].message, c.logLine);
            EXPECT_EQ(records[0].level, LogLevel::Default);
        } else {
            EXPECT_THAT(capture.allText(), Not(HasSubstr("Usage endpoint HTTP")));
        }
    }
}

TEST(ClaudeUsageFetch, ClockReadOnlyAfterADecodedBody) {
    for (auto [body, reads] : {std::pair{"[]", 0}, std::pair{"{}", 1}}) {
        LoopbackHttpServer server;
        server.route(kUsagePath, {200, {}, body});
        int clockReads = 0;
        ClaudeOAuthUsageService service(
            defaultHttpTransport(), fixedToken("sk-test"),
            [&] {
                ++clockReads;
                return kFetchedAt;
            },
            defaultsWithOrigin(server.origin()));
        auto result = service.fetch();
        EXPECT_EQ(clockReads, reads) << body;
        if (reads == 1) {
            ASSERT_TRUE(std::holds_alternative<ClaudeOAuthUsage>(result));
            EXPECT_EQ(std::get<ClaudeOAuthUsage>(result).fetchedAt, kFetchedAt);
        }
    }
}

TEST(ClaudeUsageFetch, TransportFailuresAndCancellation) {
    auto failing = [](HttpFailure::Kind kind) {
        return [kind](const HttpRequest&, std::stop_token) -> HttpResult {
            return HttpFailure{kind, "test"};
        };
    };
    auto make = [&](HttpTransport transport) {
        return ClaudeOAuthUsageService(
            std::move(transport), fixedToken("sk-test"), [] { return kFetchedAt; },
            defaultsWithOrigin("https://api.example.test"));
    };
    EXPECT_EQ(make(failing(HttpFailure::Kind::timedOut)).fetch(),
              ClaudeOAuthUsageService::FetchResult(FetchError::usageUnavailable));
    EXPECT_EQ(make(failing(HttpFailure::Kind::network)).fetch(),
              ClaudeOAuthUsageService::FetchResult(FetchError::usageUnavailable));
    EXPECT_EQ(make(failing(HttpFailure::Kind::cancelled)).fetch(),
              ClaudeOAuthUsageService::FetchResult(ClaudeOAuthUsageService::Cancelled{}));

    // A real stalled request, ended by the caller's stop request.
    LoopbackHttpServer server;
    server.route(kUsagePath, LoopbackHttpServer::Reply::stall());
    std::stop_source stop;
    std::jthread canceller([&] {
        server.waitForRequests(1);
        stop.request_stop();
    });
    EXPECT_EQ(serviceFor(server).fetch(stop.get_token()),
              ClaudeOAuthUsageService::FetchResult(ClaudeOAuthUsageService::Cancelled{}));
}

// Behind a proxy that fails, the card shows what it always shows; the log says why, once.
TEST(ClaudeUsageFetch, AFailedRequestLogsItsCauseOnce) {
    const FailingProxies proxies("claude.example");
    for (const FailingProxies::Proxy& c : proxies.all()) {
        SCOPED_TRACE(c.name);
        const ProxyEnvironment environment({{"https_proxy", c.value}});
        const ClaudeOAuthUsageService service(
            defaultHttpTransport(), fixedToken("sk-secret-token"), [] { return kFetchedAt; },
            defaultsWithOrigin("https://claude.example"));
        LogCapture capture;
        EXPECT_EQ(service.fetch(), ClaudeOAuthUsageService::FetchResult(FetchError::usageUnavailable));
        EXPECT_EQ(service.fetch(), ClaudeOAuthUsageService::FetchResult(FetchError::usageUnavailable));
        const auto records = capture.records("ClaudeOAuth");
        ASSERT_EQ(records.size(), 1u) << capture.allText();
        EXPECT_EQ(records[0].message, "Claude usage request failed: " + c.cause);
        EXPECT_EQ(records[0].level, LogLevel::Default);
        for (const char* secret : {"alice", "s3cret", "sk-secret-token"})
            EXPECT_EQ(capture.allText().find(secret), std::string::npos) << secret;
    }
}

// Said again when the failure changes or comes back after a success; never while it stays. The
// status of an answer is said every time, as it always was.
TEST(ClaudeUsageFetch, AFailureIsLoggedAgainOnlyWhenItChanges) {
    LoopbackHttpServer proxy;
    proxy.route("claude.example:443", {407});
    LoopbackHttpServer server;
    const ProxyEnvironment environment({{"https_proxy", proxy.origin()}});
    auto defaults = defaultsWithOrigin("https://claude.example");
    auto token = std::make_shared<std::optional<std::string>>("sk-test");
    struct SwitchableToken final : ClaudeTokenProviding {
        std::shared_ptr<std::optional<std::string>> token;
        std::optional<std::string> accessToken() const override { return *token; }
    };
    auto provider = std::make_shared<SwitchableToken>();
    provider->token = token;
    const ClaudeOAuthUsageService service(
        defaultHttpTransport(), provider, [] { return kFetchedAt; }, defaults);
    auto throughTheProxy = [&] { defaults->set("claude.apiOrigin", std::string("https://claude.example")); };
    auto direct = [&](LoopbackHttpServer::Reply reply) {
        server.route(kUsagePath, std::move(reply));
        defaults->set("claude.apiOrigin", server.origin());
    };
    const std::string refused = "Claude usage request failed: the proxy refused the connection (407)";
    const std::string unreadable = "Claude usage response is not a JSON object";
    const std::string summary = "Usage windows five_hour=absent seven_day=absent";

    LogCapture capture;
    std::vector<std::string> expected;
    auto fetch = [&](std::vector<std::string> logged) {
        service.fetch();
        expected.insert(expected.end(), logged.begin(), logged.end());
        std::vector<std::string> seen;
        for (const auto& record : capture.records("ClaudeOAuth")) {
            if (record.level != LogLevel::Debug) seen.push_back(record.message);
        }
        EXPECT_EQ(seen, expected);
    };
    throughTheProxy();
    fetch({refused});
    fetch({});
    direct({500, {}, "{}"});
    fetch({"Usage endpoint HTTP 500"});
    fetch({"Usage endpoint HTTP 500"});
    throughTheProxy();
    fetch({refused});
    direct({200, {}, "{}"});
    fetch({summary});
    throughTheProxy();
    fetch({refused});
    direct({200, {}, "plain text"});
    fetch({unreadable});
    fetch({});
    // No token is no failure of the endpoint, but what comes after it is said anew.
    *token = std::nullopt;
    fetch({});
    *token = "sk-test";
    fetch({unreadable});
}

TEST(ClaudeUsageFetch, OriginSetting) {
    struct Case {
        std::optional<std::string> origin;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {std::nullopt, "https://api.anthropic.com/api/oauth/usage"},
        {"https://claude.example.test", "https://claude.example.test/api/oauth/usage"},
        {"https://claude.example.test:8443/", "https://claude.example.test:8443/api/oauth/usage"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/api/oauth/usage"},
        {"https://claude.example.test/prefix", std::nullopt},
        {"https://claude.example.test?x=1", std::nullopt},
        {"https://user@claude.example.test", std::nullopt},
        {"ftp://claude.example.test", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto defaults = std::make_shared<UserDefaults>();
        if (c.origin) defaults->set("claude.apiOrigin", *c.origin);
        ClaudeOAuthUsageService service({}, fixedToken("sk"), {}, defaults);
        EXPECT_EQ(service.usageUrl(), c.url) << c.origin.value_or("(unset)");
    }
    int sent = 0;
    ClaudeOAuthUsageService bad(
        [&](const HttpRequest&, std::stop_token) -> HttpResult {
            ++sent;
            return HttpResponse{200, {}, "{}"};
        },
        fixedToken("sk"), {}, defaultsWithOrigin("https://evil.test/steal?"));
    EXPECT_EQ(bad.fetch(), ClaudeOAuthUsageService::FetchResult(FetchError::usageUnavailable));
    EXPECT_EQ(sent, 0);
}

TEST(ClaudeUsageBody, WindowsAndUtilization) {
    struct Case {
        const char* body;
        std::optional<ClaudeUsageWindow> fiveHour;
        std::optional<ClaudeUsageWindow> sevenDay;
    };
    const std::optional<ClaudeUsageWindow> none;
    const Case cases[] = {
        {"{}", none, none},
        {R"({"five_hour":null,"seven_day":{}})", none, ClaudeUsageWindow{}},
        {R"({"five_hour":12,"seven_day":{"utilization":20}})", none, ClaudeUsageWindow{0.2, std::nullopt}},
        {R"({"five_hour":[],"seven_day":"x"})", none, none},
        {R"({"five_hour":{"utilization":150}})", ClaudeUsageWindow{1.0, std::nullopt}, none},
        {R"({"five_hour":{"utilization":-5}})", ClaudeUsageWindow{0.0, std::nullopt}, none},
        {R"({"five_hour":{"utilization":37.5}})", ClaudeUsageWindow{0.375, std::nullopt}, none},
        {R"({"five_hour":{"utilization":"40"}})", ClaudeUsageWindow{}, none},
        {R"({"five_hour":{"utilization":true}})", ClaudeUsageWindow{}, none},
        {R"({"five_hour":{"utilization":1e400}})", ClaudeUsageWindow{}, none},
        {R"({"five_hour":{"utilization":null,"resets_at":1750000000}})",
         ClaudeUsageWindow{std::nullopt, Date::fromUnix(1750000000)}, none},
    };
    for (const auto& c : cases) {
        auto usage = ClaudeOAuthUsageService::decodeBody(c.body, kFetchedAt);
        ASSERT_TRUE(usage) << c.body;
        EXPECT_EQ(usage->fiveHour, c.fiveHour) << c.body;
        EXPECT_EQ(usage->sevenDay, c.sevenDay) << c.body;
        EXPECT_EQ(usage->fetchedAt, kFetchedAt);
    }
    for (const char* body : {"[]", "null", "plain", "", "\"{}\""}) {
        EXPECT_EQ(ClaudeOAuthUsageService::decodeBody(body, kFetchedAt), std::nullopt) << body;
    }
}

TEST(ClaudeUsageBody, FableRow) {
    struct Case {
        const char* limits;
        std::optional<ClaudeUsageWindow> fable;
        std::vector<std::string> debugLines;
    };
    const Case cases[] = {
        {R"([{"kind":"weekly_scoped","percent":10,"scope":"Opus"},
             {"kind":"weekly_scoped","percent":20,"scope":{"model":{"display_name":"fable"}},"resets_at":"2025-06-05T00:00:00Z"}])",
         ClaudeUsageWindow{0.2, Date::fromUnix(1749081600)},
         {}},
        // A row without a percent is passed over; a later qualifying one counts.
        {R"([{"kind":"weekly_scoped","scope":"Fable"},{"kind":"weekly_scoped","percent":250,"scope":"FABLE"}])",
         ClaudeUsageWindow{1.0, std::nullopt},
         {}},
        {R"([{"kind":"Weekly_Scoped","percent":20,"scope":"Fable"}])", std::nullopt, {}},
        {R"([{"kind":"weekly_scoped","percent":20,"scope":"Fable 2"}])", std::nullopt, {}},
        {R"([{"kind":"weekly_scoped","percent":20,"scope":{"model":{}}}])", std::nullopt, {}},
        {R"({"kind":"weekly_scoped","percent":20,"scope":"Fable"})",
         std::nullopt,
         {"Usage limits undecodable: type mismatch"}},
        {R"("Fable")", std::nullopt, {"Usage limits undecodable: type mismatch"}},
        {"null", std::nullopt, {}},
        {R"([7,{"kind":1,"percent":"20","scope":{"model":"Fable"}},{"kind":"weekly_scoped","percent":5,"scope":"fable"}])",
         ClaudeUsageWindow{0.05, std::nullopt},
         {"Usage limits row is not an object", "Usage limits row field undecodable: kind",
          "Usage limits row field undecodable: percent", "Usage limits row field undecodable: scope"}},
        {R"([{"kind":"weekly_scoped","percent":true,"scope":"Fable"}])",
         std::nullopt,
         {"Usage limits row field undecodable: percent"}},
        // Too large for a double: the percent fails to decode rather than reading as infinite.
        {R"([{"kind":"weekly_scoped","percent":1e400,"scope":"Fable"}])",
         std::nullopt,
         {"Usage limits row field undecodable: percent"}},
    };
    for (const auto& c : cases) {
        std::string body = std::string(R"({"seven_day":{"utilization":50},"limits":)") + c.limits + "}";
        LogCapture capture;
        auto usage = ClaudeOAuthUsageService::decodeBody(body, kFetchedAt);
        ASSERT_TRUE(usage) << body;
        EXPECT_EQ(usage->fable, c.fable) << c.limits;
        EXPECT_EQ(usage->sevenDay, (ClaudeUsageWindow{0.5, std::nullopt})) << c.limits;
        std::vector<std::string> lines;
        for (const auto& record : capture.records("ClaudeOAuth"))
            lines.push_back(record.message);
        EXPECT_EQ(lines, c.debugLines) << c.limits;
    }
}

// Accounts on the newer answer: the 5-hour and 7-day windows as "session" and "weekly_all" rows.
TEST(ClaudeUsageBody, WindowsFromLimitRows) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<ClaudeUsageWindow> fiveHour;
        std::optional<ClaudeUsageWindow> sevenDay;
        std::optional<ClaudeUsageWindow> fable;
    };
    const std::optional<ClaudeUsageWindow> none;
    const Case cases[] = {
        {"limits only",
         R"({"limits":[{"kind":"weekly_all","percent":40,"resets_at":"2025-06-05T00:00:00Z"},
                       {"kind":"session","percent":15,"resets_at":1748923200},
                       {"kind":"weekly_scoped","percent":90,"scope":"Fable"}]})",
         ClaudeUsageWindow{0.15, Date::fromUnix(1748923200)},
         ClaudeUsageWindow{0.4, Date::fromUnix(1749081600)}, ClaudeUsageWindow{0.9, std::nullopt}},
        {"null flat windows take live rows",
         R"({"five_hour":null,"seven_day":null,
             "limits":[{"kind":"session","percent":150},{"kind":"weekly_all","percent":-3,"resets_at":"soon"}]})",
         ClaudeUsageWindow{1.0, std::nullopt}, ClaudeUsageWindow{0.0, std::nullopt}, none},
        {"flat windows present are kept",
         R"({"five_hour":{"utilization":10},"seven_day":{},
             "limits":[{"kind":"session","percent":80},{"kind":"weekly_all","percent":80}]})",
         ClaudeUsageWindow{0.1, std::nullopt}, ClaudeUsageWindow{}, none},
        {"an unreadable flat window is not replaced",
         R"({"five_hour":"x","limits":[{"kind":"session","percent":80}]})", none, none, none},
        {"first usable row of the exact kind",
         R"({"limits":[{"kind":"Session","percent":1},{"kind":"session"},{"kind":"session","percent":"2"},
                       {"kind":"session","percent":30},{"kind":"session","percent":60},
                       {"kind":"weekly_scoped","percent":5,"scope":"Opus"}]})",
         ClaudeUsageWindow{0.3, std::nullopt}, none, none},
        {"limits not an array", R"({"five_hour":null,"limits":{"kind":"session","percent":30}})", none, none,
         none},
    };
    for (const auto& c : cases) {
        auto usage = ClaudeOAuthUsageService::decodeBody(c.body, kFetchedAt);
        ASSERT_TRUE(usage) << c.name;
        EXPECT_EQ(usage->fiveHour, c.fiveHour) << c.name;
        EXPECT_EQ(usage->sevenDay, c.sevenDay) << c.name;
        EXPECT_EQ(usage->fable, c.fable) << c.name;
    }
}

TEST(ClaudeUsageBody, RowFaultsAreLoggedOnceAndRowWindowsInTheSummary) {
    LoopbackHttpServer server;
    server.route(kUsagePath, {200,
                              {},
                              R"({"limits":[7,{"kind":"session","percent":37.5,"resets_at":1750000000},
                                            {"kind":"weekly_all","percent":true}]})"});
    LogCapture capture;
    ASSERT_TRUE(std::holds_alternative<ClaudeOAuthUsage>(serviceFor(server).fetch()));
    std::vector<std::string> lines;
    for (const auto& record : capture.records("ClaudeOAuth"))
        lines.push_back(record.message);
    const std::vector<std::string> expected = {
        "Usage response keys: limits[kind,percent,resets_at]",
        "Usage limits row is not an object",
        "Usage limits row field undecodable: percent",
        "Usage windows five_hour=present util=38% reset=true seven_day=absent",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ClaudeUsageBody, ResetTimeForms) {
    struct Case {
        const char* json;
        std::optional<double> unix;
    };
    const Case cases[] = {
        {R"("2025-06-01T10:00:00Z")", 1748772000},
        {R"("2025-06-01T12:00:00.250+02:00")", 1748772000.25},
        {R"("2025-06-01T05:30:00-04:30")", 1748772000},
        {R"("1748772000")", 1748772000},
        {R"("1748772000.5")", 1748772000.5},
        {"1748772000", 1748772000},
        {"1748772000.5", 1748772000.5},
        {"253402300799", 253402300799},
        {"1748772000000", std::nullopt},  // milliseconds
        {R"("1748772000000")", std::nullopt},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {R"("2025-06-01 10:00:00Z")", std::nullopt},
        {R"("2025-06-01t10:00:00Z")", std::nullopt},
        {R"("2025-06-01T10:00:00")", std::nullopt},
        {R"("2025-02-30T10:00:00Z")", std::nullopt},
        {R"("2025-06-01T24:00:00Z")", std::nullopt},
        {R"("2025-06-01T10:00:00+24:00")", std::nullopt},
        {R"(" 1748772000")", std::nullopt},
        {R"("1748772000 ")", std::nullopt},
        {R"("nan")", std::nullopt},
        {R"("inf")", std::nullopt},
        {R"("")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        auto date = resetOf(c.json);
        if (c.unix) {
            ASSERT_TRUE(date) << c.json;
            EXPECT_DOUBLE_EQ(date->unixSeconds(), *c.unix) << c.json;
        } else {
            EXPECT_EQ(date, std::nullopt) << c.json;
        }
    }
}

TEST(ClaudeUsageDiagnostics, KeySummaryAndWindowLine) {
    EXPECT_EQ(ClaudeOAuthUsageService::keySummary(
                  R"({"x":3,"limits":[],"five_hour":{"utilization":1,"resets_at":"secret-value"}})"),
              "five_hour{resets_at,utilization} limits[] x");
    EXPECT_EQ(ClaudeOAuthUsageService::keySummary(R"({"limits":[1,{"b":1,"a":2},{"c":3}]})"), "limits[a,b]");
    EXPECT_EQ(ClaudeOAuthUsageService::keySummary("[]"), "body is not a JSON object");
    EXPECT_EQ(ClaudeOAuthUsageService::keySummary("{"), "body is not a JSON object");

    EXPECT_EQ(ClaudeOAuthUsageService::windowLog(std::nullopt), "absent");
    EXPECT_EQ(ClaudeOAuthUsageService::windowLog(ClaudeUsageWindow{0.375, kFetchedAt}),
              "present util=38% reset=true");
    EXPECT_EQ(ClaudeOAuthUsageService::windowLog(ClaudeUsageWindow{0.125, std::nullopt}),
              "present util=13% reset=false");
    EXPECT_EQ(ClaudeOAuthUsageService::windowLog(ClaudeUsageWindow{}), "present util=nil reset=false");

    LoopbackHttpServer server;
    server.route(kUsagePath, {200,
                              {},
                              R"({"five_hour":{"utilization":37.5,"resets_at":1750000000},"seven_day":null,
                                  "limits":[{"kind":"weekly_scoped","percent":90,"scope":"Fable"}]})"});
    LogCapture capture;
    ASSERT_TRUE(std::holds_alternative<ClaudeOAuthUsage>(serviceFor(server).fetch()));
    auto records = capture.records("ClaudeOAuth");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::Debug);
    EXPECT_EQ(records[0].message,
              "Usage response keys: five_hour{resets_at,utilization} limits[kind,percent,scope] seven_day");
    EXPECT_EQ(records[1].level, LogLevel::Default);
    EXPECT_EQ(records[1].message, "Usage windows five_hour=present util=38% reset=true seven_day=absent");
}

}  // namespace
}  // namespace meterlark
