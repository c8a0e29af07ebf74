#include "Murmur/FeedbackSubmission.h"

#include <gtest/gtest.h>

#include <string>

#include "LoopbackHttpServer.h"
#include "TempDir.h"

namespace murmur {
namespace {

using meterlark::testing::LoopbackHttpServer;
using namespace std::chrono_literals;
using Kind = FeedbackError::Kind;

FeedbackEnvironment environment() { return FeedbackEnvironment{"1.2.0", "42", "Debian GNU/Linux 12 (bookworm)"}; }

FeedbackDraft featureDraft() {
    FeedbackDraft draft;
    draft.type = FeedbackType::feature;
    draft.title = "Dark & light";
    draft.body = "Please";
    draft.reporter = "Zoé";
    draft.email = "zoe@example.org";
    draft.consent = true;
    return draft;
}

TEST(FeedbackEnvironmentTests, UnknownValuesBecomeQuestionMarks) {
    EXPECT_EQ(FeedbackEnvironment::make(std::nullopt, std::nullopt, std::nullopt),
              (FeedbackEnvironment{"?", "?", "?"}));
    const auto known = FeedbackEnvironment::make("", "7", "Fedora Linux 40");
    EXPECT_EQ(known, (FeedbackEnvironment{"", "7", "Fedora Linux 40"})) << "an empty text stays empty";
    EXPECT_EQ(environment().appVersionField(), "1.2.0 (42)");
}

TEST(FeedbackEnvironmentTests, PrettyNameFromOsRelease) {
    struct Case {
        const char* content;
        std::optional<std::string> expected;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Arch\n", "Arch"},
        {"PRETTY_NAME='Single $quoted'", "Single $quoted"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"", "Say \"hi\" \\ $HOME"},
        {"  PRETTY_NAME=\"Indented\"  \r\n", "Indented"},
        {"# PRETTY_NAME=\"Comment\"\n", std::nullopt},
        {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"", "Second"},
        {"PRETTY_NAME=\"Unclosed\n", std::nullopt},
        {"PRETTY_NAME=\"\"", std::nullopt},
        {"NAME=Only a name\nMY_PRETTY_NAME=\"no\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prettyNameFromOsRelease(c.content), c.expected) << c.content;
    }
}

TEST(FeedbackEnvironmentTests, ReadsTheFileOrNothing) {
    meterlark::testing::TempDir dir;
    const auto path = dir.write("os-release", "PRETTY_NAME=\"Test OS 1\"\n");
    EXPECT_EQ(readOsPrettyName(path.string()), "Test OS 1");
    EXPECT_EQ(readOsPrettyName((dir / "missing").string()), std::nullopt);
    EXPECT_EQ(readOsPrettyName(dir.path().string()), std::nullopt) << "a folder";
}

TEST(FeedbackSubmitterFields, AllTenInOrder) {
    FeedbackDraft draft = featureDraft();
    draft.title = "  untrimmed ";
    const auto fields = FeedbackSubmitter::fields(draft, "meterlark", environment());
    const FeedbackSubmitter::Fields expected = {
        {"app", "meterlark"},
        {"type", "feature"},
        {"title", "  untrimmed "},
        {"body", "Please"},
        {"reporter", "Zoé"},
        {"email", "zoe@example.org"},
        {"app_version", "1.2.0 (42)"},
        {"os_version", "Debian GNU/Linux 12 (bookworm)"},
        {"consent", "1"},
        {"website", ""},
    };
    EXPECT_EQ(fields, expected);
    draft.consent = false;
    draft.attachLog = true;
    draft.attachedLog = "log";
    const auto without = FeedbackSubmitter::fields(draft, "", environment());
    EXPECT_EQ(without[8], (std::pair<std::string, std::string>{"consent", ""}));
    EXPECT_EQ(without[3].second, draft.composedBody());
}

TEST(FeedbackSubmitterFormEncode, EscapesAllButLettersMarksAndNumbers) {
    struct Case {
        std::string value;
        std::string encoded;
    } cases[] = {
        {"a b", "a%20b"},
        {"Dark & light", "Dark%20%26%20light"},
        {"1+1=2", "1%2B1%3D2"},
        {"Zoé", "Zoé"},                         // a letter travels as its UTF-8 bytes
        {"€5", "%E2%82%AC5"},                   // a symbol does not
        {"中文", "中文"},
        {"e\u0301", "e\u0301"},                 // a combining mark is a mark
        {"\u0663", "\u0663"},                   // an Arabic-Indic digit is a number
        {"\U0001F600", "%F0%9F%98%80"},
        {"-._~", "-._~"},
        {"a\nb/c?d%", "a%0Ab%2Fc%3Fd%25"},
        {"bad \xff byte", ""},                  // not UTF-8: sent empty
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackSubmitter::formEncode({{"k", c.value}}), "k=" + c.encoded) << c.value;
    }
    EXPECT_EQ(FeedbackSubmitter::formEncode({{"app_version", "1 (2)"}, {"website", ""}}),
              "app_version=1%20%282%29&website=");
    EXPECT_EQ(FeedbackSubmitter::formEncode({}), "");
}

TEST(FeedbackSubmitterInterpret, StatusesAndMessages) {
    struct Case {
        long status;
        std::string body;
        std::optional<FeedbackError> expected;
    } cases[] = {
        {200, "", std::nullopt},
        {200, "error: ignored", std::nullopt},
        {302, "<html>see other</html>", std::nullopt},  // stored, then sent elsewhere to look
        {303, "", std::nullopt},
        {399, "", std::nullopt},
        // The endpoint moved: the POST would have to be repeated there, so nothing was stored.
        {301, "", FeedbackError{Kind::server, "Server error (301)."}},
        {307, "", FeedbackError{Kind::server, "Server error (307)."}},
        {308, " Moved \n", FeedbackError{Kind::server, "Moved"}},
        {199, "", FeedbackError{Kind::server, "Server error (199)."}},
        {404, "", FeedbackError{Kind::rejected, "Submission was rejected."}},
        {400, "\tTitle missing.\n", FeedbackError{Kind::rejected, "Title missing."}},
        {429, "", FeedbackError{Kind::rateLimited, "Too many submissions — try later."}},
        {429, "   slow down  ", FeedbackError{Kind::rateLimited, "slow down"}},
        {503, "", FeedbackError{Kind::server, "Server error (503)."}},
        {503, " \r\n ", FeedbackError{Kind::server, "Server error (503)."}},
        {500, "bad \xff\xfe byte", FeedbackError{Kind::server, "bad \uFFFD\uFFFD byte"}},
        {500, "<b>markup</b>", FeedbackError{Kind::server, "<b>markup</b>"}},  // shown as text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackSubmitter::interpret(c.status, c.body), c.expected) << c.status << " " << c.body;
    }
}

class FeedbackSubmitterLoopback : public ::testing::Test {
  protected:
    FeedbackSubmitter submitter(std::chrono::milliseconds timeout = 5s) const {
        return FeedbackSubmitter(FeedbackConfig{"meterlark", server.url("/feedback-submit.php"), {}, {}},
                                 environment(), {}, timeout);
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

TEST_F(FeedbackSubmitterLoopback, AnswersAreReadNotFollowed) {
    struct Case {
        LoopbackHttpServer::Reply reply;
        std::optional<FeedbackError> expected;
    } cases[] = {
        {LoopbackHttpServer::Reply::redirect(303, "/thanks"), std::nullopt},
        {LoopbackHttpServer::Reply::redirect(307, "/elsewhere"), FeedbackError{Kind::server, "Server error (307)."}},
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
    EXPECT_EQ(submitter(200ms).submit(featureDraft()), (FeedbackError{Kind::network, "The request timed out."}));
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
        const FeedbackSubmitter submitter(FeedbackConfig{"meterlark", endpoint, {}, {}}, environment());
        EXPECT_EQ(submitter.submit(featureDraft()), (FeedbackError{Kind::network, message}));
    }
}

}  // namespace
}  // namespace murmur
