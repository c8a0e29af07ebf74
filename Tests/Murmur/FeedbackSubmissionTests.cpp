/*
 * Tests the submission side of feedback: the environment line sent with a report, reading the
 * pretty name from an os-release file, the ten form fields and their encoding, how an HTTP status
 * and body turn into a FeedbackError, and how the submitter drives its transport. The transport is
 * a function handed to FeedbackSubmitter; the tests pass lambdas that return a chosen failure or
 * response and record the request, so no network is used.
 */
#include "Murmur/FeedbackSubmission.h"

#include <gtest/gtest.h>

#include <string>

#include "FeedbackSamples.h"
#include "TempDir.h"

namespace murmur {
namespace {

using namespace std::chrono_literals;
using Kind = FeedbackError::Kind;

using samples::environment;
using samples::featureDraft;

TEST(FeedbackEnvironmentTests, UnknownValuesBecomeQuestionMarks) {
    // A missing value becomes "?", but an empty one stays empty; appVersionField joins version and
    // build as "1.2.0 (42)".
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
    // Double quotes allow backslash escapes of quote, backslash and dollar; single quotes are
    // literal; surrounding blanks and a carriage return are dropped; comment lines, an unclosed
    // quote, an empty value and any other key give nothing; when the key repeats, the last line
    // wins.
    for (const auto& c : cases) {
        EXPECT_EQ(prettyNameFromOsRelease(c.content), c.expected) << c.content;
    }
}

TEST(FeedbackEnvironmentTests, ReadsTheFileOrNothing) {
    meterlark::testing::TempDir dir;
    const auto path = dir.write("os-release", "PRETTY_NAME=\"Test OS 1\"\n");
    // A missing path and a folder both give nullopt rather than an error.
    EXPECT_EQ(readOsPrettyName(path.string()), "Test OS 1");
    EXPECT_EQ(readOsPrettyName((dir / "missing").string()), std::nullopt);
    EXPECT_EQ(readOsPrettyName(dir.path().string()), std::nullopt) << "a folder";
}

TEST(FeedbackSubmitterFields, AllTenInOrder) {
    FeedbackDraft draft = featureDraft();
    draft.title = "  untrimmed ";
    // Ten pairs in a fixed order; the title goes as typed, untrimmed, and website is sent empty.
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
    // Index 8 is consent, empty when not given, and index 3 carries composedBody, so an attached
    // log travels inside the body field; an empty app ID is accepted.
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
        {"Zoé", "Zoé"},        // a letter travels as its UTF-8 bytes
        {"€5", "%E2%82%AC5"},  // a symbol does not
        {"中文", "中文"},
        {"e\u0301", "e\u0301"},  // a combining mark is a mark
        {"\u0663", "\u0663"},    // an Arabic-Indic digit is a number
        {"\U0001F600", "%F0%9F%98%80"},
        {"-._~", "-._~"},
        {"a\nb/c?d%", "a%0Ab%2Fc%3Fd%25"},
        {"bad \xff byte", ""},  // not UTF-8: sent empty
        {"", ""},
    };
    // Letters, combining marks and numbers in any script pass as raw UTF-8, as do - . _ ~;
    // everything else, symbols and emoji included, goes as percent-encoded bytes in upper-case
    // hex. A value that is not valid UTF-8 is sent empty.
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackSubmitter::formEncode({{"k", c.value}}), "k=" + c.encoded) << c.value;
    }
    // Pairs are joined with &, and an empty value still keeps its key and =.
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
    // Statuses 200 to 399 count as stored and their body is ignored, except 301, 307 and 308.
    // Below 200 and 5xx are server errors, 429 is rate limiting, other 4xx are rejections. A body
    // with text, trimmed, becomes the message, invalid bytes turned into U+FFFD and markup left as
    // is; a blank body falls back to a fixed message.
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackSubmitter::interpret(c.status, c.body), c.expected) << c.status << " " << c.body;
    }
}

// What the user reads when the host's transport got no answer.
TEST(FeedbackSubmitterTransport, FailuresReadAsMessages) {
    using TransportKind = FeedbackTransportFailure::Kind;
    struct Case {
        FeedbackTransportFailure failure;
        const char* message;
    } cases[] = {
        {{TransportKind::timedOut, "curl: timeout"}, "The request timed out."},
        {{TransportKind::cancelled, ""}, "The request was cancelled."},
        {{TransportKind::invalidUrl, "bad scheme"}, "The feedback address is not a valid https URL."},
        {{TransportKind::reservedHost, "reserved"}, "This build has no feedback address."},
        {{TransportKind::network, "Could not resolve host: example.org"},
         "Could not resolve host: example.org"},
        {{TransportKind::network, ""}, "Could not connect to the server."},
    };
    // Every transport failure comes back as a network error; only the network kind shows its own
    // detail, and only when that detail is non-empty.
    for (const auto& c : cases) {
        const FeedbackSubmitter submitter(
            FeedbackConfig{"meterlark", "https://example.org/feedback-submit.php", {}, {}}, environment(),
            [&c](const FeedbackRequest&, std::stop_token) -> FeedbackTransportResult { return c.failure; });
        EXPECT_EQ(submitter.submit(featureDraft()), (FeedbackError{Kind::network, c.message})) << c.message;
    }
    // With no transport function at all, the submitter reports the generic connection failure.
    const FeedbackSubmitter withoutTransport(FeedbackConfig{"meterlark", "https://example.org/", {}, {}},
                                             environment(), {});
    EXPECT_EQ(withoutTransport.submit(featureDraft()),
              (FeedbackError{Kind::network, "Could not connect to the server."}));
}

// One POST of the encoded form to the endpoint, with the submitter's time-out and the caller's stop
// token; the answer is read whatever its status.
TEST(FeedbackSubmitterTransport, HandsTheTransportOnePostAndReadsItsAnswer) {
    std::vector<FeedbackRequest> requests;
    bool stopSeen = false;
    // The lambda records each request and whether the stop token was already stopped, and answers
    // 429 with a padded body.
    const FeedbackSubmitter submitter(
        FeedbackConfig{"meterlark", "https://example.org/feedback-submit.php", {}, {}}, environment(),
        [&](const FeedbackRequest& request, std::stop_token stop) -> FeedbackTransportResult {
            requests.push_back(request);
            stopSeen = stop.stop_requested();
            return FeedbackResponse{429, " busy "};
        },
        1500ms);
    std::stop_source stop;
    // Stop is requested before submit, yet the transport is still called once and sees the stopped
    // token, so acting on it is left to the transport.
    stop.request_stop();
    EXPECT_EQ(submitter.submit(featureDraft(), stop.get_token()), (FeedbackError{Kind::rateLimited, "busy"}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "https://example.org/feedback-submit.php");
    // The only header is the form content type with UTF-8, and the body equals the encoded fields
    // of the same draft, so building and sending agree.
    EXPECT_EQ(requests[0].headers,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}));
    EXPECT_EQ(requests[0].body, FeedbackSubmitter::formEncode(
                                    FeedbackSubmitter::fields(featureDraft(), "meterlark", environment())));
    EXPECT_EQ(requests[0].timeout, 1500ms);
    EXPECT_TRUE(stopSeen);
}

}  // namespace
}  // namespace murmur
