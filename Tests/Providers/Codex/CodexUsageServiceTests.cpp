/*
 * Tests CodexUsageService end to end, from a sign-in file to a fetched snapshot and a refreshed
 * section. The sign-in is decoded into an access token and an account id, then a usage GET is
 * sent. A second GET for reset-credit details follows only when the usage reports passes. Failures
 * map to FetchError values and then to ProviderSectionState, and the credit history records each
 * successful balance. RecordingTransport answers in-process from a table, while the loopback tests
 * send real HTTP to check headers, statuses, redirects, cookies, timeouts, cancellation, proxies
 * and what the log may contain.
 */
#include "Providers/Codex/CodexUsageService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "Core/JsonWriter.h"
#include "Core/Sha256.h"
#include "LoopbackHttpServer.h"
#include "Providers/Codex/CodexCreditHistory.h"
#include "ProxyEnvironment.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using FetchError = CodexUsageService::FetchError;
using Quality = ResetSummary::DetailQuality;
using Expiry = ResetSummary::Expiry;
using testing::FailingProxies;
using testing::LoopbackHttpServer;
using testing::ProxyEnvironment;

// The clock most services here use; a single fixed instant makes fetchedAt and the pass-expiry
// filtering predictable.
const Date kNow = Date::fromUnix(1735689600);  // 2025-01-01T00:00:00Z

// Builds an auth file in the layout the decoder reads, with the token and account inside a tokens
// object next to fields it must ignore. JsonWriter escapes control characters, so they reach the
// decoder as the raw characters under test.
std::string signInFile(std::string_view token, std::string_view account) {
    JsonWriter writer;
    writer.beginObject().key("OPENAI_API_KEY").null().key("tokens").beginObject();
    writer.key("id_token").string("id").key("access_token").string(token).key("account_id").string(account);
    writer.key("refresh_token")
        .string("refresh")
        .endObject()
        .key("last_refresh")
        .string("2025-01-01T00:00:00Z");
    writer.endObject();
    return writer.take();
}

// An auth input that returns the same bytes on every call; nullopt plays the part of no sign-in
// file.
CodexUsageService::AuthInput fixedAuth(std::optional<std::string> bytes) {
    return [bytes] { return bytes; };
}

// A transport that answers from a table and records every request it was given.
class RecordingTransport {
  public:
    // Returns a copy taken under the mutex, so a test can read while the transport appends from
    // the fetching thread.
    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Not locked, so answers must be set up before any fetch. The first suffix match in insertion
    // order wins.
    void answer(std::string pathSuffix, HttpResult result) {
        answers_.emplace_back(std::move(pathSuffix), std::move(result));
    }

    // The returned transport captures this, so the recorder must outlive every service using it.
    // It ignores the stop token and answers 404 to any URL no suffix matches.
    HttpTransport transport() {
        return [this](const HttpRequest& request, std::stop_token) -> HttpResult {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            for (const auto& [suffix, result] : answers_) {
                if (request.url.ends_with(suffix)) return result;
            }
            return HttpResponse{404, {}, ""};
        };
    }

  private:
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::vector<std::pair<std::string, HttpResult>> answers_;
};

// The primary window becomes the five-hour limit and the secondary the weekly one. A count of 2
// makes the service ask for reset-credit details.
const std::string kUsageWithPasses = R"({
    "rate_limit": {"primary_window": {"used_percent": 20, "limit_window_seconds": 18000, "reset_at": 1735700000},
                   "secondary_window": {"used_percent": 40, "limit_window_seconds": 604800, "reset_at": 1736000000}},
    "credits": {"unlimited": false, "balance": "12.5"},
    "rate_limit_reset_credits": {"available_count": 2}
})";
// A zero count and an absent count both mean no reset-credit request is sent.
const std::string kUsageWithoutPasses =
    R"({"credits": {"balance": "3"}, "rate_limit_reset_credits": {"available_count": 0}})";
const std::string kUsageNoCount = R"({"credits": {"balance": "3"}})";
// Two available passes whose expiries fall one and two days after kNow.
const std::string kResetDetails = R"({"available_count": 2, "credits": [
    {"reset_type": "codex_rate_limits", "status": "available", "id": "a", "expires_at": "2025-01-02T00:00:00Z"},
    {"reset_type": "codex_rate_limits", "status": "available", "id": "b", "expires_at": "2025-01-03T00:00:00Z"}]})";

// Sign-in --------------------------------------------------------------------------------------

TEST(CodexSignInTest, StrictDecodeAndHeaderSafeTokens) {
    struct Case {
        const char* name;
        std::string file;
        bool accepted;
    };
    // Rejected: non-object files, a missing or non-string token or account, values that are empty
    // or only whitespace (including no-break and ideographic spaces), and any control character,
    // line break, NUL, DEL, C1 code, or line or paragraph separator. A tab inside a value and
    // other non-ASCII text are accepted.
    const std::vector<Case> cases = {
        {"plain", signInFile("tok", "acc"), true},
        {"blanks around are kept", signInFile("  tok  ", " acc "), true},
        {"tab inside", signInFile("to\tk", "a\tcc"), true},
        {"no tokens", R"({"OPENAI_API_KEY":"x"})", false},
        {"tokens not an object", R"({"tokens":"tok"})", false},
        {"numeric account id", R"({"tokens":{"access_token":"tok","account_id":12}})", false},
        {"null account id", R"({"tokens":{"access_token":"tok","account_id":null}})", false},
        {"missing access token", R"({"tokens":{"account_id":"acc"}})", false},
        {"top level array", R"([{"tokens":{"access_token":"tok","account_id":"acc"}}])", false},
        {"not JSON", "tok", false},
        {"empty file", "", false},
        {"blank token", signInFile(" \t ", "acc"), false},
        {"empty account", signInFile("tok", ""), false},
        {"no-break spaces only", signInFile("\u00a0\u3000", "acc"), false},
        {"line feed in token", signInFile("to\nk", "acc"), false},
        {"carriage return at the end of the account", signInFile("tok", "acc\r"), false},
        {"line separator", signInFile("to\u2028k", "acc"), false},
        {"paragraph separator", signInFile("tok", "a\u2029cc"), false},
        {"next line", signInFile("to\u0085k", "acc"), false},
        {"NUL in token", signInFile(std::string("to\0k", 4), "acc"), false},
        {"NUL in account", signInFile("tok", std::string("acc\0", 4)), false},
        {"escape", signInFile("to\x1bk", "acc"), false},
        {"delete",
         signInFile("tok",
                    "ac\x7f"
                    "c"),
         false},
        {"C1 control", signInFile("to\u0090k", "acc"), false},
        {"other text is fine", signInFile("t\u00f6k\u200b", "\u6f22"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexUsageService::decodeSignIn(c.file).has_value(), c.accepted);
    }
    // Accepted values are kept verbatim, surrounding blanks included.
    auto signIn = CodexUsageService::decodeSignIn(signInFile("  tok  ", " acc "));
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->accessToken, "  tok  ");
    EXPECT_EQ(signIn->accountID, " acc ");
}

// No file, an object without tokens, and an account containing a line feed all give missingSignIn
// before any request reaches the transport.
TEST(CodexUsageServiceTest, SignInProblemsSendNoRequest) {
    for (const auto& auth :
         std::vector<std::optional<std::string>>{std::nullopt, "{}", signInFile("tok", "a\nb")}) {
        RecordingTransport recorder;
        CodexUsageService service(recorder.transport(), fixedAuth(auth), [] { return kNow; });
        EXPECT_EQ(service.fetchWithAccount(), CodexUsageService::FetchResult(FetchError::missingSignIn));
        EXPECT_TRUE(recorder.requests().empty());
    }
}

// With HOME pointed at an empty temp folder, no file gives nullopt. Once .codex/auth.json exists,
// its bytes come back unchanged.
TEST(CodexUsageServiceTest, DefaultAuthInputReadsTheHomeFolder) {
    testing::TempDir home;
    testing::ScopedEnv env("HOME", home.path().c_str());
    EXPECT_EQ(CodexUsageService::defaultAuthInput()(), std::nullopt);
    home.write(".codex/auth.json", signInFile("tok", "acc"));
    EXPECT_EQ(CodexUsageService::defaultAuthInput()(), signInFile("tok", "acc"));
}

// The origin closure reads the settings on every call, so later changes show through. An empty
// string or a non-string value falls back to the built-in default. A trailing slash on the origin
// yields no doubled slash in the request path.
TEST(CodexUsageServiceTest, ServiceOriginComesFromTheSettings) {
    auto defaults = std::make_shared<UserDefaults>();
    auto origin = CodexUsageService::serviceOriginFrom(defaults);
    EXPECT_EQ(origin(), "https://chatgpt.com");
    defaults->set("codex.serviceOrigin", std::string("https://codex.example.test"));
    EXPECT_EQ(origin(), "https://codex.example.test");
    defaults->set("codex.serviceOrigin", std::string(""));
    EXPECT_EQ(origin(), "https://chatgpt.com");
    defaults->set("codex.serviceOrigin", int64_t{7});
    EXPECT_EQ(origin(), "https://chatgpt.com");

    RecordingTransport recorder;
    recorder.answer("/usage", HttpResponse{200, {}, kUsageNoCount});
    CodexUsageService service(recorder.transport(), fixedAuth(signInFile("tok", "acc")), [] { return kNow; });
    service.serviceOrigin = [] { return std::string("https://codex.example.test/"); };
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(service.fetchWithAccount()));
    ASSERT_EQ(recorder.requests().size(), 1u);
    EXPECT_EQ(recorder.requests()[0].url, "https://codex.example.test/backend-api/wham/usage");
    EXPECT_EQ(recorder.requests()[0].method, "GET");
}

TEST(CodexUsageServiceTest, FetchTimeIsReadAfterEachAnswer) {
    RecordingTransport recorder;
    recorder.answer("/usage", HttpResponse{200, {}, kUsageWithPasses});
    recorder.answer("/rate-limit-reset-credits", HttpResponse{200, {}, kResetDetails});
    std::atomic<int> reads = 0;
    // The first read happens after the usage answer, the second after the reset-credit answer;
    // the second lies past the first pass's expiry, so that pass no longer counts.
    CodexUsageService service(recorder.transport(), fixedAuth(signInFile("tok", "acc")), [&] {
        const int read = reads++;
        // fetchedAt takes the first read, while pass filtering uses the second, kNow+86400. Pass a
        // expires exactly then and is dropped, so b's expiry (kNow plus two days, 1735862400)
        // becomes the earliest reported. The quality becomes partial, while the count stays 2.
        EXPECT_EQ(recorder.requests().size(), static_cast<size_t>(read + 1));
        return read == 0 ? kNow : kNow.adding(86400);
    });
    auto result = service.fetchWithAccount();
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(result));
    const auto& fetched = std::get<CodexUsageService::Fetched>(result);
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(fetched.snapshot.fetchedAt, kNow);
    EXPECT_EQ(fetched.snapshot.resets,
              (ResetSummary{2, Quality::partial, Expiry::earliestReported(Date::fromUnix(1735862400))}));
    EXPECT_EQ(fetched.accountID, "acc");
}

// By default the usage request times out after 15 s and the reset-credit request after 8 s. Both
// carry the same three headers in this order, with the token placed untrimmed after "Bearer ",
// which is why two spaces appear.
TEST(CodexUsageServiceTest, BothRequestsCarryTheirTimeOutAndTheSameHeadersInOrder) {
    RecordingTransport recorder;
    recorder.answer("/usage", HttpResponse{200, {}, kUsageWithPasses});
    recorder.answer("/rate-limit-reset-credits", HttpResponse{200, {}, kResetDetails});
    CodexUsageService service(recorder.transport(), fixedAuth(signInFile(" tok ", "acc")),
                              [] { return kNow; });
    service.serviceOrigin = [] { return std::string("https://codex.example.test"); };
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(service.fetchWithAccount()));

    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Accept", "application/json"}, {"Authorization", "Bearer  tok "}, {"ChatGPT-Account-ID", "acc"}};
    const auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://codex.example.test/backend-api/wham/usage");
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(15));
    EXPECT_EQ(requests[0].headers, headers);
    EXPECT_EQ(requests[1].url, "https://codex.example.test/backend-api/wham/rate-limit-reset-credits");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].timeout, std::chrono::seconds(8));
    EXPECT_EQ(requests[1].headers, headers);
}

// Every transport failure except cancellation becomes usageUnavailable. On the reset-credit
// request, those failures keep the usage snapshot but reduce resets to an unavailable summary that
// keeps the count of 2. Swapping the public transport member reuses the same service.
TEST(CodexUsageServiceTest, TransportFailuresMapToUsageUnavailableOrCancellation) {
    const std::vector<std::pair<HttpFailure::Kind, FetchError>> cases = {
        {HttpFailure::Kind::timedOut, FetchError::usageUnavailable},
        {HttpFailure::Kind::network, FetchError::usageUnavailable},
        {HttpFailure::Kind::invalidUrl, FetchError::usageUnavailable},
        {HttpFailure::Kind::invalidHeader, FetchError::usageUnavailable},
        {HttpFailure::Kind::cancelled, FetchError::cancelled},
    };
    for (const auto& [kind, expected] : cases) {
        RecordingTransport usageFails;
        usageFails.answer("/usage", HttpFailure{kind, ""});
        CodexUsageService service(usageFails.transport(), fixedAuth(signInFile("tok", "acc")),
                                  [] { return kNow; });
        EXPECT_EQ(service.fetchWithAccount(), CodexUsageService::FetchResult(expected));

        // Only a cancellation of the reset-credit request ends the fetch.
        RecordingTransport detailsFail;
        detailsFail.answer("/usage", HttpResponse{200, {}, kUsageWithPasses});
        detailsFail.answer("/rate-limit-reset-credits", HttpFailure{kind, ""});
        service.transport = detailsFail.transport();
        auto result = service.fetchWithAccount();
        if (expected == FetchError::cancelled) {
            EXPECT_EQ(result, CodexUsageService::FetchResult(FetchError::cancelled));
        } else {
            ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(result));
            EXPECT_EQ(std::get<CodexUsageService::Fetched>(result).snapshot.resets,
                      (ResetSummary{2, Quality::unavailable, Expiry::unavailable()}));
        }
    }
}

// A usage body that parses as JSON but is not an object is treated like a failed request.
TEST(CodexUsageServiceTest, UsageBodyThatIsNoObjectIsUnavailable) {
    RecordingTransport recorder;
    recorder.answer("/usage", HttpResponse{200, {}, "[1,2]"});
    CodexUsageService service(recorder.transport(), fixedAuth(signInFile("tok", "acc")), [] { return kNow; });
    EXPECT_EQ(service.fetchWithAccount(), CodexUsageService::FetchResult(FetchError::usageUnavailable));
}

// User-facing texts for the two errors that carry a description.
TEST(CodexUsageServiceTest, ErrorDescriptions) {
    EXPECT_EQ(CodexUsageService::description(FetchError::missingSignIn),
              "No Codex sign-in found. Sign in to Codex and try again.");
    EXPECT_EQ(CodexUsageService::description(FetchError::usageUnavailable),
              "Unable to read Codex usage. Try again later.");
}

// Against a real loopback server ----------------------------------------------------------------

class CodexLoopbackTest : public ::testing::Test {
  protected:
    // Uses the real HTTP transport against the loopback server, with both timeouts lowered to 5 s
    // and en_US formatting. Tests override single members afterwards.
    CodexUsageService makeService(std::string_view token = "tok", std::string_view account = "acc") {
        CodexUsageService service(defaultHttpTransport(), fixedAuth(signInFile(token, account)),
                                  [] { return kNow; });
        service.serviceOrigin = [origin = server.origin()] { return origin; };
        service.usageTimeout = std::chrono::seconds(5);
        service.resetCreditsTimeout = std::chrono::seconds(5);
        service.locale = "en_US";
        return service;
    }

    // Reply with a JSON content type and the given status and body.
    static LoopbackHttpServer::Reply json(int status, std::string body) {
        return {status, {{"Content-Type", "application/json"}}, std::move(body)};
    }

    LoopbackHttpServer server;
};

// Paths the service appends to the origin; the server routes on them.
constexpr const char* kUsagePath = "/backend-api/wham/usage";
constexpr const char* kResetPath = "/backend-api/wham/rate-limit-reset-credits";

// Blanks inside and around the token and account reach the wire unchanged. Each request carries
// exactly one Authorization header and no Cookie. The clock returns kNow both times, so pass a
// still counts and the summary is complete.
TEST_F(CodexLoopbackTest, RequestsCarryTheExactHeadersWithUntrimmedTokens) {
    server.route(kUsagePath, json(200, kUsageWithPasses));
    server.route(kResetPath, json(200, kResetDetails));
    auto result = makeService("  tok  en ", " acc-1 ").fetchWithAccount();
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(result));
    EXPECT_EQ(std::get<CodexUsageService::Fetched>(result).accountID, " acc-1 ");
    EXPECT_EQ(std::get<CodexUsageService::Fetched>(result).snapshot.resets,
              (ResetSummary{2, Quality::complete, Expiry::next(Date::fromUnix(1735776000))}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, kUsagePath);
    EXPECT_EQ(requests[1].path, kResetPath);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer   tok  en ");
        EXPECT_EQ(request.header("ChatGPT-Account-ID"), " acc-1 ");
        EXPECT_EQ(request.headerCount("Authorization"), 1u);
        EXPECT_EQ(request.headerCount("Cookie"), 0u);
    }
}

// A tab inside the token passes into the header as is.
TEST_F(CodexLoopbackTest, TabInsideATokenReachesTheHeader) {
    server.route(kUsagePath, json(200, kUsageNoCount));
    auto result = makeService("to\tken", "acc").fetchWithAccount();
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(result));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer to\tken");
}

// Each case replaces the usage route and builds a new service. Only 2xx statuses yield a snapshot,
// here with a balance of 3; 199 and every 3xx, 4xx and 5xx status give usageUnavailable.
TEST_F(CodexLoopbackTest, OnlyStatusesFrom200To299Pass) {
    const std::vector<std::pair<int, bool>> cases = {{200, true},  {299, true},  {199, false}, {300, false},
                                                     {301, false}, {401, false}, {429, false}, {500, false}};
    for (const auto& [status, passes] : cases) {
        SCOPED_TRACE(status);
        server.route(kUsagePath, json(status, kUsageNoCount));
        CodexUsageService service = makeService();
        service.usageTimeout = std::chrono::seconds(2);
        auto result = service.fetchWithAccount();
        if (passes) {
            ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(result));
            EXPECT_EQ(std::get<CodexUsageService::Fetched>(result).snapshot.credits,
                      CreditBalance::available(Decimal::fromInt64(3)));
        } else {
            EXPECT_EQ(result, CodexUsageService::FetchResult(FetchError::usageUnavailable));
        }
    }
}

// Each 3xx reply to the usage request fails the fetch. The redirect target is never requested,
// which the count checked after all cases confirms.
TEST_F(CodexLoopbackTest, RedirectsAreNeverFollowed) {
    server.route("/elsewhere", json(200, kUsageNoCount));
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        server.route(kUsagePath, LoopbackHttpServer::Reply::redirect(status, server.url("/elsewhere")));
        EXPECT_EQ(makeService().fetchWithAccount(),
                  CodexUsageService::FetchResult(FetchError::usageUnavailable));
    }
    // A redirected reset-credit request is a failed one: the usage answer stands.
    server.route(kUsagePath, json(200, kUsageWithPasses));
    server.route(kResetPath, LoopbackHttpServer::Reply::redirect(302, server.url("/elsewhere")));
    auto result = makeService().fetchWithAccount();
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(result));
    EXPECT_EQ(std::get<CodexUsageService::Fetched>(result).snapshot.resets,
              (ResetSummary{2, Quality::unavailable, Expiry::unavailable()}));
    EXPECT_EQ(server.requestCount("/elsewhere"), 0u);
}

// clearRequests resets the counts for each body, so each fetch must send exactly one usage request
// and no reset-credit request.
TEST_F(CodexLoopbackTest, NoResetCreditRequestWithoutPasses) {
    server.route(kResetPath, json(200, kResetDetails));
    for (const auto& body : {kUsageWithoutPasses, kUsageNoCount}) {
        server.clearRequests();
        server.route(kUsagePath, json(200, body));
        ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(makeService().fetchWithAccount()));
        EXPECT_EQ(server.requestCount(kUsagePath), 1u);
        EXPECT_EQ(server.requestCount(kResetPath), 0u);
    }
}

// A 500, a stall before any response and a stall after the headers are each cut off by the 300 ms
// reset-credit timeout. The usage fields survive, and only resets fall back to unavailable.
TEST_F(CodexLoopbackTest, FailedResetCreditRequestKeepsTheUsageSnapshot) {
    server.route(kUsagePath, json(200, kUsageWithPasses));
    const std::vector<std::pair<const char*, LoopbackHttpServer::Reply>> failures = {
        {"server error", json(500, kResetDetails)},
        {"stall", LoopbackHttpServer::Reply::stall()},
        {"stall after headers",
         [] {
             LoopbackHttpServer::Reply reply = json(200, kResetDetails);
             reply.stallAfterHeaders = true;
             return reply;
         }()},
    };
    for (const auto& [name, reply] : failures) {
        SCOPED_TRACE(name);
        server.route(kResetPath, reply);
        CodexUsageService service = makeService();
        service.resetCreditsTimeout = std::chrono::milliseconds(300);
        auto result = service.fetchWithAccount();
        ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(result));
        const UsageSnapshot& snapshot = std::get<CodexUsageService::Fetched>(result).snapshot;
        EXPECT_EQ(snapshot.resets, (ResetSummary{2, Quality::unavailable, Expiry::unavailable()}));
        EXPECT_EQ(snapshot.credits, CreditBalance::available(Decimal::parse("12.5").value()));
        ASSERT_TRUE(snapshot.weekly);
        EXPECT_EQ(snapshot.weekly->usedPercentage, 40);
    }
}

// A stalled usage request that hits its timeout reports usageUnavailable, not cancelled.
TEST_F(CodexLoopbackTest, StalledUsageRequestTimesOut) {
    server.route(kUsagePath, LoopbackHttpServer::Reply::stall());
    CodexUsageService service = makeService();
    service.usageTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(service.fetchWithAccount(), CodexUsageService::FetchResult(FetchError::usageUnavailable));
}

// The fetch runs on another thread, and the stop is requested only after the stalled request has
// reached the server. The fetch must then end within 4 s as cancelled, for both the first and the
// second request.
TEST_F(CodexLoopbackTest, CancellingMidRequestIsACancellation) {
    struct Case {
        const char* name;
        size_t requestsBeforeStall;
    };
    for (const Case& c : {Case{"usage request", 1}, Case{"reset-credit request", 2}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        if (c.requestsBeforeStall == 1) {
            server.route(kUsagePath, LoopbackHttpServer::Reply::stall());
        } else {
            server.route(kUsagePath, json(200, kUsageWithPasses));
            server.route(kResetPath, LoopbackHttpServer::Reply::stall());
        }
        CodexUsageService service = makeService();
        std::stop_source stop;
        auto pending =
            std::async(std::launch::async, [&] { return service.fetchWithAccount(stop.get_token()); });
        ASSERT_TRUE(server.waitForRequests(c.requestsBeforeStall));
        stop.request_stop();
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(4)), std::future_status::ready);
        EXPECT_EQ(pending.get(), CodexUsageService::FetchResult(FetchError::cancelled));
    }
}

// Two fetches on one service send four requests. The Set-Cookie from the first usage reply appears
// on none of them, so no cookie carries from one request to the next.
TEST_F(CodexLoopbackTest, CookiesOfOneResponseAreNotSentWithTheNext) {
    LoopbackHttpServer::Reply usage = json(200, kUsageWithPasses);
    usage.headers.push_back({"Set-Cookie", "session=secret; Path=/"});
    server.route(kUsagePath, usage);
    server.route(kResetPath, json(200, kResetDetails));
    CodexUsageService service = makeService();
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(service.fetchWithAccount()));
    ASSERT_TRUE(std::holds_alternative<CodexUsageService::Fetched>(service.fetchWithAccount()));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests)
        EXPECT_EQ(request.headerCount("Cookie"), 0u) << request.path;
}

// refresh fetches, records the balance in the credit history and builds the section. The history's
// three rows follow credits and reset passes, and the file stores 12.5 as a JSON number.
TEST_F(CodexLoopbackTest, RefreshBuildsTheSectionAndRecordsTheBalance) {
    testing::TempDir dir;
    server.route(kUsagePath, json(200, kUsageWithPasses));
    server.route(kResetPath, json(200, kResetDetails));
    CodexUsageService service = makeService("tok", "acc");
    service.creditHistory = std::make_shared<CodexCreditHistory>(dir / "codex-credit-history.json");
    service.creditHistory->setLocale("en_US");

    ProviderSectionState state = service.refresh({});
    ASSERT_TRUE(state.isPopulated());
    const ProviderSection& section = *state.section();
    std::vector<std::string> rowIDs;
    for (const auto& row : section.rows)
        rowIDs.push_back(row.id);
    EXPECT_EQ(rowIDs, (std::vector<std::string>{"credits", "reset-passes", "credit-spent-hour",
                                                "credit-spent-day", "credit-observations"}));
    EXPECT_EQ(section.rows[0].value, "12.5");
    EXPECT_EQ(section.rows[1].value, "2");
    ASSERT_EQ(section.deadlines.size(), 3u);
    EXPECT_EQ(section.deadlines[2].label, "Next reset-pass expiry");
    EXPECT_EQ(section.lastUpdated, kNow);
    ASSERT_TRUE(section.historyContext);
    EXPECT_EQ(section.historyContext->accountScope, sha256Hex("acc"));
    EXPECT_NE(dir.read("codex-credit-history.json").find("\"balance\":12.5"), std::string::npos);
}

// An HTTP 500 gives unavailable, and no sign-in gives notDetected. Waiting for two requests counts
// the earlier 500 request, so the stop lands while the second one stalls. A cancelled refresh also
// reports unavailable.
TEST_F(CodexLoopbackTest, RefreshFailuresBecomeStates) {
    server.route(kUsagePath, json(500, "{}"));
    CodexUsageService service = makeService();
    testing::TempDir dir;
    service.creditHistory = std::make_shared<CodexCreditHistory>(dir / "codex-credit-history.json");
    EXPECT_EQ(service.refresh({}), ProviderSectionState::unavailable());

    service.authInput = fixedAuth(std::nullopt);
    EXPECT_EQ(service.refresh({}), ProviderSectionState::notDetected());

    service.authInput = fixedAuth(signInFile("tok", "acc"));
    server.route(kUsagePath, LoopbackHttpServer::Reply::stall());
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] { return service.refresh(stop.get_token()); });
    ASSERT_TRUE(server.waitForRequests(2));
    stop.request_stop();
    EXPECT_EQ(pending.get(), ProviderSectionState::unavailable());

    // A refresh that failed before the snapshot existed leaves the history alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "codex-credit-history.json"));
}

// The corrupt history file guarantees at least one log line. A 401 and a redirect add more
// failures. No logged text may contain the token, the account id or its hash.
TEST_F(CodexLoopbackTest, NoLogLineHoldsTheTokenOrTheAccountID) {
    const std::string token = "sk-secret-token-4242";
    const std::string account = "acct-secret-7777";
    testing::TempDir dir;
    dir.write("codex-credit-history.json", "corrupt, so the history logs");
    server.route(kUsagePath, json(200, kUsageWithPasses));
    server.route(kResetPath, json(500, "{}"));

    LogCapture capture;
    CodexUsageService service = makeService(token, account);
    service.creditHistory = std::make_shared<CodexCreditHistory>(dir / "codex-credit-history.json");
    ASSERT_TRUE(service.refresh({}).isPopulated());
    server.route(kUsagePath, json(401, "{}"));
    EXPECT_EQ(service.refresh({}), ProviderSectionState::unavailable());
    server.route(kUsagePath, LoopbackHttpServer::Reply::redirect(302, server.url("/elsewhere")));
    EXPECT_EQ(service.refresh({}), ProviderSectionState::unavailable());

    ASSERT_FALSE(capture.records().empty());  // the corrupt history file was reported
    const std::string text = capture.allText();
    EXPECT_EQ(text.find(token), std::string::npos) << text;
    EXPECT_EQ(text.find(account), std::string::npos) << text;
    EXPECT_EQ(text.find(sha256Hex(account)), std::string::npos) << text;
}

// Behind a proxy that fails, the card shows what it always shows; the log says why, once.
TEST_F(CodexLoopbackTest, AFailedRefreshLogsItsCauseOnce) {
    // Each failing proxy value comes with the cause text its failure should log. Two refreshes
    // through it must both be unavailable and log one Default-level line, and none of the listed
    // strings may appear in any log text.
    const FailingProxies proxies("codex.example");
    for (const FailingProxies::Proxy& c : proxies.all()) {
        SCOPED_TRACE(c.name);
        const ProxyEnvironment environment({{"https_proxy", c.value}});
        CodexUsageService service = makeService("sk-secret-token", "acct-secret");
        service.serviceOrigin = [] { return std::string("https://codex.example"); };
        LogCapture capture;
        EXPECT_EQ(service.refresh({}), ProviderSectionState::unavailable());
        EXPECT_EQ(service.refresh({}), ProviderSectionState::unavailable());
        const auto records = capture.records("Codex");
        ASSERT_EQ(records.size(), 1u) << capture.allText();
        EXPECT_EQ(records[0].message, "Codex usage request failed: " + c.cause);
        EXPECT_EQ(records[0].level, LogLevel::Default);
        for (const char* secret : {"alice", "s3cret", "sk-secret-token", "acct-secret"})
            EXPECT_EQ(capture.allText().find(secret), std::string::npos) << secret;
    }
}

// Said again when the failure changes or comes back after a success; never while it stays.
TEST_F(CodexLoopbackTest, AFailureIsLoggedAgainOnlyWhenItChanges) {
    // A second loopback server acts as the HTTPS proxy and answers 407 on the route for the target
    // host and port. The message reports this as the proxy refusing the connection.
    LoopbackHttpServer proxy;
    proxy.route("codex.example:443", {407});
    const ProxyEnvironment environment({{"https_proxy", proxy.origin()}});
    CodexUsageService service = makeService();
    // These two switch the origin between a host reached only through the proxy and the loopback
    // server with a given usage reply.
    auto throughTheProxy = [&] {
        service.serviceOrigin = [] { return std::string("https://codex.example"); };
    };
    auto direct = [&](LoopbackHttpServer::Reply reply) {
        server.route(kUsagePath, std::move(reply));
        service.serviceOrigin = [origin = server.origin()] { return origin; };
    };
    const std::string refused = "Codex usage request failed: the proxy refused the connection (407)";
    const std::string unreadable = "Codex usage response is not a JSON object";

    LogCapture capture;
    std::vector<std::string> expected;
    // Each call refreshes once, then compares the complete list of Codex log messages with the
    // expected list. Any repeat or extra line fails the test.
    auto refresh = [&](std::optional<std::string> logged) {
        service.refresh({});
        if (logged) expected.push_back(*logged);
        std::vector<std::string> seen;
        for (const auto& record : capture.records("Codex"))
            seen.push_back(record.message);
        EXPECT_EQ(seen, expected);
    };
    // The same refusal twice logs once, and a different failure such as HTTP 500 logs again. A
    // success (1064) clears the memory of the last failure, so the next refusal is logged anew. A
    // body that is not an object uses its own message without the request-failed prefix.
    throughTheProxy();
    refresh(refused);
    refresh(std::nullopt);
    direct(json(500, "{}"));
    refresh("Codex usage request failed: HTTP 500");
    refresh(std::nullopt);
    throughTheProxy();
    refresh(refused);
    direct(json(200, kUsageWithoutPasses));
    refresh(std::nullopt);
    throughTheProxy();
    refresh(refused);
    direct(json(200, "[]"));
    refresh(unreadable);
    refresh(std::nullopt);
    // No sign-in is no failure of the service, but what comes after it is said anew.
    service.authInput = fixedAuth(std::nullopt);
    refresh(std::nullopt);
    service.authInput = fixedAuth(signInFile("tok", "acc"));
    refresh(unreadable);
}

}  // namespace
}  // namespace meterlark
