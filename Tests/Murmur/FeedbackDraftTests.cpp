/*
 * Pins down the rules of a feedback draft: the three feedback types and their wire values, which
 * validation message wins when several rules break, the shape an email must have, and how the body
 * sent to the server joins the typed text with an optional diagnostic log inside a 5000-character
 * limit. Lengths are counted in characters as displayed, so the joined-emoji constant checks that
 * a character built from several code points counts once and is never split.
 */
#include "Murmur/FeedbackDraft.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/UnicodeText.h"

namespace murmur {
namespace {

std::string repeat(std::string_view piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// A draft that passes every rule; each case breaks one thing.
FeedbackDraft validDraft() {
    FeedbackDraft draft;
    draft.title = "Panel flickers";
    draft.body = "It flickers when I open it.";
    draft.consent = true;
    return draft;
}

// A family emoji: five code points joined by zero-width joiners, one character on screen.
constexpr std::string_view kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

TEST(FeedbackType, WireValuesLabelsAndParsing) {
    ASSERT_EQ(kAllFeedbackTypes.size(), 3u);
    EXPECT_EQ(kAllFeedbackTypes[0], FeedbackType::bug);
    EXPECT_EQ(kAllFeedbackTypes[2], FeedbackType::question);
    EXPECT_EQ(label(FeedbackType::feature), "Feature request");
    // Every type must survive a round trip through its wire value; parsing is exact, so another
    // case, a plural, an empty text or a leading space all give nullopt.
    for (const FeedbackType type : kAllFeedbackTypes) {
        EXPECT_EQ(feedbackTypeFromWireValue(wireValue(type)), type);
    }
    for (const std::string_view other : {"Bug", "bugs", "", " feature"}) {
        EXPECT_EQ(feedbackTypeFromWireValue(other), std::nullopt) << other;
    }
}

TEST(FeedbackDraftValidation, FirstBrokenRuleWins) {
    struct Case {
        const char* name;
        void (*change)(FeedbackDraft&);
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"valid", [](FeedbackDraft&) {}, std::nullopt},
        {"new draft", [](FeedbackDraft& d) { d = FeedbackDraft(); }, "Add a short title."},
        {"blank title", [](FeedbackDraft& d) { d.title = " \n\t\u3000 "; }, "Add a short title."},
        {"title 120 with blanks around", [](FeedbackDraft& d) { d.title = "  " + repeat("t", 120) + "\n"; },
         std::nullopt},
        {"title 121", [](FeedbackDraft& d) { d.title = repeat("t", 121); }, "Title is too long (max 120)."},
        {"title of 120 joined emoji", [](FeedbackDraft& d) { d.title = repeat(kFamily, 120); }, std::nullopt},
        {"title of 121 joined emoji", [](FeedbackDraft& d) { d.title = repeat(kFamily, 121); },
         "Title is too long (max 120)."},
        {"empty body", [](FeedbackDraft& d) { d.body = "\n\n  "; }, "Describe what happened."},
        {"title checked before body",
         [](FeedbackDraft& d) {
             d.title = "";
             d.body = "";
         },
         "Add a short title."},
        {"body 5000 with blanks around", [](FeedbackDraft& d) { d.body = "\n" + repeat("b", 5000) + "  "; },
         std::nullopt},
        {"body 5001", [](FeedbackDraft& d) { d.body = repeat("b", 5001); },
         "Description is too long (max 5000)."},
        {"name 40", [](FeedbackDraft& d) { d.reporter = repeat("n", 40); }, std::nullopt},
        {"name of 41 spaces is not trimmed", [](FeedbackDraft& d) { d.reporter = repeat(" ", 41); },
         "Name is too long (max 40)."},
        {"bad email", [](FeedbackDraft& d) { d.email = "me@home"; }, "That email looks off."},
        {"no consent", [](FeedbackDraft& d) { d.consent = false; },
         "Please tick the box so it can be listed publicly."},
        {"email checked before consent",
         [](FeedbackDraft& d) {
             d.consent = false;
             d.email = "x";
         },
         "That email looks off."},
    };
    // Each case starts from the valid draft and the checks run title, body, name, email, consent,
    // so only the first broken rule's message comes back. Title and body are trimmed, the
    // ideographic space included, before their limits of 120 and 5000 characters; the name is
    // measured as typed, so 41 spaces fail.
    for (const auto& c : cases) {
        FeedbackDraft draft = validDraft();
        c.change(draft);
        EXPECT_EQ(draft.validationError(), c.expected) << c.name;
        EXPECT_EQ(draft.isValid(), !c.expected.has_value()) << c.name;
    }
}

TEST(FeedbackDraftValidation, EmailShape) {
    struct Case {
        std::string_view email;
        bool looksRight;
    } cases[] = {
        {"me@example.com", true},   {"@example.com", false},  // nothing before the "@"
        {"me@example", false},                                // no "." after the "@"
        {"me@example.", false},                               // ends with "."
        {"me @example.com", false},                           // a space
        {"me@.example", true},                                // only the shape is tested
        {"me@x@example.com", true},                           // a second "@" after the first
        {"me@exa\tmple.com", true},                           // other white space is not tested
        {"plain", false},
    };
    // Only the shape is tested: something before the first @, a dot somewhere after it, no
    // trailing dot and no plain space.
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackDraft::looksLikeEmail(c.email), c.looksRight) << c.email;
    }
    FeedbackDraft draft = validDraft();
    // An empty address passes, so a draft without one is still valid.
    draft.email = "";
    EXPECT_TRUE(draft.isValid()) << "an empty address means no reply";
}

TEST(FeedbackDraftComposedBody, LogOnlyWhenAskedForAndPresent) {
    FeedbackDraft draft = validDraft();
    draft.body = "  body as typed \n";
    // The log is added only when attachLog is set and attachedLog holds a non-empty text; the body
    // is kept untrimmed, and the log follows a blank line and a header line.
    draft.attachLog = true;
    EXPECT_EQ(draft.composedBody(), draft.body) << "asked for, but nothing captured";
    draft.attachedLog = "";
    EXPECT_EQ(draft.composedBody(), draft.body) << "an empty log";
    draft.attachLog = false;
    draft.attachedLog = "log";
    EXPECT_EQ(draft.composedBody(), draft.body) << "captured, but no longer asked for";
    draft.attachLog = true;
    EXPECT_EQ(draft.composedBody(), "  body as typed \n\n\n--- diagnostic log ---\nlog");
}

TEST(FeedbackDraftComposedBody, StaysWithinTheLimitAndKeepsTheNewestLog) {
    using meterlark::graphemeCount;
    // The marker counts 23 characters but takes 25 bytes, since the ellipsis is three bytes in
    // UTF-8; the separator is 25 characters and 25 bytes.
    const std::string marker = "\u2026(earlier log trimmed)\n";
    const std::string separator = "\n\n--- diagnostic log ---\n";
    FeedbackDraft draft = validDraft();
    draft.attachLog = true;

    // The head alone passes the limit: the body is cut to 5000 and the log dropped.
    draft.body = repeat("b", 4990);
    // 4990 + 25 of separator is already past 5000, so the log goes and the body stays whole; at
    // 5010 the body itself is cut to 5000.
    draft.attachedLog = repeat("l", 10);
    EXPECT_EQ(draft.composedBody(), draft.body);
    draft.body = repeat("b", 5010);
    EXPECT_EQ(draft.composedBody(), repeat("b", 5000));

    // Room for 5 characters only: the marker and none of the log.
    draft.body = repeat("b", 4970);
    // 5000 - 4970 - 25 leaves room for 5; the marker is still added though it needs 23, so the
    // total is 4970 + 25 + 23 = 5018.
    draft.attachedLog = repeat("l", 100);
    EXPECT_EQ(draft.composedBody(), draft.body + separator + marker);
    EXPECT_EQ(graphemeCount(draft.composedBody()), 5018u);

    // A log that fits exactly is sent whole.
    draft.body = repeat("b", 1000);
    draft.attachedLog = repeat("l", 5000 - 1000 - 25);
    // 1000 + 25 + 3975 = 5000, so nothing is trimmed and no marker appears.
    EXPECT_EQ(draft.composedBody(), draft.body + separator + *draft.attachedLog);

    // One more: the beginning goes, the end survives, and the whole is exactly 5000.
    draft.attachedLog = "FIRST" + repeat("l", 5000 - 1000 - 25 - 5) + "LAST!";
    // The log is 3980 long, five over; trimming keeps its last 5000 - 1000 - 25 - 23 = 3952
    // characters after the marker, which drops FIRST and keeps LAST!.
    const std::string composed = draft.composedBody();
    EXPECT_EQ(graphemeCount(composed), 5000u);
    // substr counts bytes, so the prefix length uses marker.size(), 25, rather than the marker's
    // 23 characters.
    EXPECT_EQ(composed.substr(0, 1000 + 25 + marker.size()), draft.body + separator + marker);
    EXPECT_EQ(composed.substr(composed.size() - 5), "LAST!");
    EXPECT_EQ(composed.find("FIRST"), std::string::npos);
}

TEST(FeedbackDraftComposedBody, CountsAndCutsWholeCharacters) {
    FeedbackDraft draft = validDraft();
    draft.attachLog = true;
    draft.body = repeat("b", 4000);
    // 1000 family emoji: each counts once, and the cut never leaves half of one.
    draft.attachedLog = repeat(kFamily, 1000);
    const std::string composed = draft.composedBody();
    EXPECT_EQ(meterlark::graphemeCount(composed), 5000u);
    // 9 is the length of "trimmed)" plus its newline, so tail starts right after the marker; 5000
    // - 4000 - 25 - 23 = 952 whole emoji remain.
    const std::string tail = composed.substr(composed.find("trimmed)\n") + 9);
    EXPECT_EQ(tail, repeat(kFamily, 5000 - 4000 - 25 - 23));
}

}  // namespace
}  // namespace murmur
