// The feedback kit's submissions through the app's transport, as the app wires them: against a
// real loopback server, and the translation between the two.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThreadPool>

#include <string>

#include "../Murmur/FeedbackSamples.h"
#include "App/GoodhostSupport.h"
#include "LoopbackHttpServer.h"
#include "Murmur/FeedbackSubmission.h"
#include "Murmur/FeedbackView.h"
#include "ProxyEnvironment.h"
#include "SpinUntil.h"
#include "System/AppInfo.h"

namespace murmur {
namespace {

using meterlark::GoodhostSupport;
using meterlark::testing::LoopbackHttpServer;
using meterlark::testing::spinUntil;
using namespace std::chrono_literals;
using Kind = FeedbackError::Kind;

constexpr AccentColor kAccent{10, 132, 255};

using samples::environment;
using samples::featureDraft;

class FeedbackSubmitterLoopback : public ::testing::Test {
  protected:
    FeedbackSubmitter submitter(std::chrono::milliseconds timeout = 5s) const {
        return FeedbackSubmitter(FeedbackConfig{"meterlark", server.url("/feedback-submit.php"), {}, {}},
                                 environment(), GoodhostSupport::feedbackTransport(), timeout);
    }

    LoopbackHttpServer server;
};

TEST_F(FeedbackSubmitterLoopback, PostsTheFormOnce) {
    server.route("/feedback-submit.php", {200, {}, "ok"});
    EXPECT_EQ(submitter().submit(featureDraft()), std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/feedback-submit.php");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(request.body,
              "app=meterlark&type=feature&title=Dark%20%26%20light&body=Please&reporter=Zoé"
              "&email=zoe%40example.org&app_version=1.2.0%20%2842%29"
              "&os_version=Debian%20GNU%2FLinux%2012%20%28bookworm%29&consent=1&website=");
}

// The kit names no application; the form goes out as every request of the app does.
TEST_F(FeedbackSubmitterLoopback, TheFormCarriesTheAppsUserAgent) {
    server.route("/feedback-submit.php", {200});
    ASSERT_EQ(submitter().submit(featureDraft()), std::nullopt);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), std::string(meterlark::AppInfo::userAgent()));
    EXPECT_EQ(requests[0].headerCount("User-Agent"), 1u);
}

TEST_F(FeedbackSubmitterLoopback, AnswersAreReadNotFollowed) {
    struct Case {
        LoopbackHttpServer::Reply reply;
        std::optional<FeedbackError> expected;
    } cases[] = {
        {LoopbackHttpServer::Reply::redirect(303, "/thanks"), std::nullopt},
        {LoopbackHttpServer::Reply::redirect(307, "/elsewhere"),
         FeedbackError{Kind::server, "Server error (307)."}},
        {{429, {}, "slow down\n"}, FeedbackError{Kind::rateLimited, "slow down"}},
        {{503, {}, ""}, FeedbackError{Kind::server, "Server error (503)."}},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        server.route("/feedback-submit.php", c.reply);
        server.route("/thanks", {200});
        server.route("/elsewhere", {200});
        EXPECT_EQ(submitter().submit(featureDraft()), c.expected) << c.reply.status;
        EXPECT_EQ(server.requests().size(), 1u) << c.reply.status << ": a redirect was followed";
    }
}

TEST_F(FeedbackSubmitterLoopback, AStalledServerTimesOut) {
    server.route("/feedback-submit.php", LoopbackHttpServer::Reply::stall());
    EXPECT_EQ(submitter(200ms).submit(featureDraft()),
              (FeedbackError{Kind::network, "The request timed out."}));
}

TEST_F(FeedbackSubmitterLoopback, ARefusedConnectionIsANetworkError) {
    const FeedbackSubmitter closed = submitter();
    server.stop();
    const auto error = closed.submit(featureDraft());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Kind::network);
    EXPECT_FALSE(error->message.empty());
}

// Neither is sent; a build without the maker's host hears that it has no address, not that its
// address is wrong.
TEST(FeedbackSubmitterAddress, OnlyHttpsLeavesTheMachineAndAReservedHostIsNoAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.org/feedback-submit.php", "The feedback address is not a valid https URL."},
        {"https://meterlark.invalid/feedback-submit.php", "This build has no feedback address."},
    };
    for (const auto& [endpoint, message] : cases) {
        SCOPED_TRACE(endpoint);
        const FeedbackSubmitter submitter(FeedbackConfig{"meterlark", endpoint, {}, {}}, environment(),
                                          GoodhostSupport::feedbackTransport());
        EXPECT_EQ(submitter.submit(featureDraft()), (FeedbackError{Kind::network, message}));
    }
}

// The form shows the transport's words as they are: behind a failing proxy they name the proxy as
// the cause, and never its user name or password.
TEST(FeedbackSubmitterProxy, AProxyFailureIsShownWithoutTheProxysCredentials) {
    LoopbackHttpServer proxy;
    proxy.route("feedback.example:443", {407, {{"Proxy-Authenticate", "Basic realm=\"office\""}}, ""});
    const std::pair<std::string, const char*> cases[] = {
        {"bogus://alice:s3cret@proxy.example:1",
         "the proxy setting is not valid: its scheme is not supported"},
        {"http://alice:s3cret@127.0.0.1:" + std::to_string(proxy.port()),
         "the proxy refused the connection (407)"},
    };
    for (const auto& [value, message] : cases) {
        SCOPED_TRACE(value);
        const meterlark::testing::ProxyEnvironment environmentVariables({{"https_proxy", value}});
        const FeedbackSubmitter submitter(
            FeedbackConfig{"meterlark", "https://feedback.example/feedback-submit.php", {}, {}},
            environment(), GoodhostSupport::feedbackTransport());
        EXPECT_EQ(submitter.submit(featureDraft()), (FeedbackError{Kind::network, message}));
    }
}

// The kit's request becomes a POST of the shared transport, and each failure of that transport the
// kit's failure of the same meaning, its words kept.
TEST(FeedbackTransportGlue, TranslatesRequestsAnswersAndFailures) {
    using meterlark::HttpFailure;
    std::optional<meterlark::HttpRequest> sent;
    bool stopSeen = false;
    meterlark::HttpResult next = meterlark::HttpResponse{302, {{"Location", "/thanks"}}, "moved"};
    const FeedbackTransport transport =
        GoodhostSupport::feedbackTransport([&](const meterlark::HttpRequest& request, std::stop_token stop) {
            sent = request;
            stopSeen = stop.stop_requested();
            return next;
        });

    const FeedbackRequest request{
        "https://maker.example/feedback-submit.php", {{"Content-Type", "text/x"}}, "a=1", 1234ms};
    std::stop_source stop;
    stop.request_stop();
    const FeedbackTransportResult answer = transport(request, stop.get_token());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->url, request.url);
    EXPECT_EQ(sent->headers, request.headers);
    EXPECT_EQ(sent->body, "a=1");
    EXPECT_EQ(sent->timeout, 1234ms);
    EXPECT_TRUE(stopSeen) << "the stop token is handed on";
    ASSERT_TRUE(std::holds_alternative<FeedbackResponse>(answer));
    EXPECT_EQ(std::get<FeedbackResponse>(answer).status, 302);
    EXPECT_EQ(std::get<FeedbackResponse>(answer).body, "moved");

    using KitKind = FeedbackTransportFailure::Kind;
    const std::pair<HttpFailure::Kind, KitKind> kinds[] = {
        {HttpFailure::Kind::cancelled, KitKind::cancelled},
        {HttpFailure::Kind::timedOut, KitKind::timedOut},
        {HttpFailure::Kind::invalidUrl, KitKind::invalidUrl},
        {HttpFailure::Kind::reservedHost, KitKind::reservedHost},
        {HttpFailure::Kind::invalidHeader, KitKind::network},
        {HttpFailure::Kind::network, KitKind::network},
    };
    for (const auto& [shared, kit] : kinds) {
        next = HttpFailure{shared, "curl's words"};
        const FeedbackTransportResult failed = transport(request, {});
        ASSERT_TRUE(std::holds_alternative<FeedbackTransportFailure>(failed)) << static_cast<int>(shared);
        EXPECT_EQ(std::get<FeedbackTransportFailure>(failed).kind, kit) << static_cast<int>(shared);
        EXPECT_EQ(std::get<FeedbackTransportFailure>(failed).message, "curl's words");
    }
}

TEST(FeedbackViewDefaults, TheRealSubmissionOutlivesItsForm) {
    LoopbackHttpServer server;
    LoopbackHttpServer::Reply slow{200};
    slow.delay = std::chrono::milliseconds(300);
    server.route("/feedback-submit.php", slow);
    const FeedbackConfig config{"x", server.url("/feedback-submit.php"), kAccent, {}};
    auto makeReadyView = [&config] {
        const FeedbackEnvironment environment{"1", "2", "3"};
        auto view = std::make_unique<FeedbackView>(
            config, environment, [] {},
            backgroundSubmitFunction(config, environment, GoodhostSupport::feedbackTransport()));
        view->findChild<QLineEdit*>("title")->setText("Title");
        view->findChild<QPlainTextEdit*>("body")->setPlainText("Body");
        view->findChild<QCheckBox*>("consent")->setChecked(true);
        return view;
    };

    auto kept = makeReadyView();
    kept->send();
    EXPECT_TRUE(spinUntil([&] { return kept->phase() == FeedbackView::Phase::sent; }));

    auto closed = makeReadyView();
    closed->send();
    closed.reset();
    ASSERT_TRUE(server.waitForRequests(2)) << "closing the form does not cancel its submission";
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();  // the answer lands with nothing left to show it
}

}  // namespace
}  // namespace murmur
