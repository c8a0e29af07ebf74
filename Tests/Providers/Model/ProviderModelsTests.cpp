/*
 * Exercises JSON decoding and encoding of ProviderSection and SectionHeadline, plus the model's
 * equality and window-duration lookup. Test text goes through json(), which parses it, and
 * decodeSection hands the parsed value to ProviderSection::decode. encode runs a section through a
 * JsonWriter and checks that the writer did not fail. sectionWith builds a minimal valid section,
 * so each case changes only the keys it appends. fullSection sets every field, so the round-trip
 * tests cover all of them.
 */
#include <gtest/gtest.h>

#include "Core/JsonDecoding.h"
#include "Core/JsonWriter.h"
#include "Providers/Model/ProviderModels.h"
#include "System/Logger.h"

namespace meterlark {
namespace {

// Throws runtime_error rather than DecodingError, so an EXPECT_THROW(..., DecodingError) check
// cannot pass because of a malformed literal in the test itself.
JsonValue json(std::string_view text) {
    auto v = JsonValue::parse(text);
    if (!v) throw std::runtime_error("bad test JSON: " + std::string(text));
    return *v;
}

ProviderSection decodeSection(std::string_view text) {
    return ProviderSection::decode(json(text));
}

// EXPECT_FALSE in a helper records a failure but still returns the text, so the calling test goes
// on to its own checks.
std::string encode(const ProviderSection& s) {
    JsonWriter w;
    s.encode(w);
    EXPECT_FALSE(w.failed());
    return w.take();
}

// Both headlines are valid and have distinct ids, so tests can tell which entries survived and in
// what order.
constexpr const char* kGoodHeadline = R"({"id":"weekly","windowLabel":"Weekly limit","fractionLeft":0.4})";
constexpr const char* kOtherHeadline =
    R"({"id":"five-hour","windowLabel":"5-hour limit","fractionLeft":0.9})";

// Supplies the keys that the whole-section failure cases show are required: rows, meters,
// deadlines and lastUpdated. extra must be empty or start with a comma, because the closing brace
// is appended here.
std::string sectionWith(const std::string& extra) {
    return R"({"rows":[],"meters":[],"deadlines":[],"lastUpdated":700000000)" + extra + "}";
}

// The middle element lacks windowLabel. Decoding keeps the two good entries in their order and
// drops only the bad one instead of failing the section. It logs exactly one record under
// "SectionCache", and that record names the error type.
TEST(SectionDecoding, DropsOnlyTheBadHeadlineAndLogsItsTypeName) {
    LogCapture capture;
    const auto s = decodeSection(sectionWith(std::string(R"(,"headlines":[)") + kGoodHeadline +
                                             R"(,{"fractionLeft":0.5},)" + kOtherHeadline + "]"));
    ASSERT_EQ(s.headlines.size(), 2u);
    EXPECT_EQ(s.headlines[0].id, "weekly");
    EXPECT_EQ(s.headlines[1].id, "five-hour");
    const auto lines = capture.records("SectionCache");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Dropped an undecodable cached headline: DecodingError");
    EXPECT_EQ(lines[0].level, LogLevel::Default);
    EXPECT_EQ(lines[0].subsystem, "com.vesk.Meterlark");
}

// The cases trace precedence between the "headlines" array and the single "headline" key. The
// single key is used only when headlines is absent or null. A present array wins even when empty,
// so the fourth case yields its one array entry, not the legacy one. An undecodable or null legacy
// headline yields no headline instead of throwing.
TEST(SectionDecoding, LegacyHeadlineKey) {
    struct Case {
        std::string extra;
        size_t headlines;
    } cases[] = {
        {std::string(R"(,"headline":)") + kGoodHeadline, 1},
        {std::string(R"(,"headlines":[],"headline":)") + kGoodHeadline, 0},
        {std::string(R"(,"headlines":null,"headline":)") + kGoodHeadline, 1},
        {std::string(R"(,"headlines":[)") + kOtherHeadline + R"(],"headline":)" + kGoodHeadline, 1},
        {R"(,"headline":{"windowLabel":"x"})", 0},
        {R"(,"headline":null)", 0},
        {"", 0},
    };
    // Held across the whole loop, so log records from the undecodable legacy case go to the
    // capture.
    LogCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(decodeSection(sectionWith(c.extra)).headlines.size(), c.headlines);
    }
    // Confirms that the legacy headline itself is decoded, not just that one headline is counted.
    EXPECT_EQ(decodeSection(sectionWith(std::string(R"(,"headline":)") + kGoodHeadline)).headlines[0].id,
              "weekly");
}

// A bad element is dropped, but a non-array value for headlines fails the whole section.
TEST(SectionDecoding, HeadlinesThatAreNotAnArrayFailTheSection) {
    EXPECT_THROW(decodeSection(sectionWith(R"(,"headlines":{})")), DecodingError);
}

// fractionLeft is clamped to the range 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0. windowDuration
// keeps only positive finite values; 0, -5, the overflowing 1e999 and null all become nullopt. An
// omitted id defaults to "primary", isEstimate to false and subMeters to empty.
TEST(HeadlineDecoding, ClampsDefaultsAndDrops) {
    struct Case {
        const char* json;
        double fraction;
        std::optional<double> window;
    } cases[] = {
        {R"({"windowLabel":"w","fractionLeft":1.7})", 1, std::nullopt},
        {R"({"windowLabel":"w","fractionLeft":-0.2})", 0, std::nullopt},
        {R"({"windowLabel":"w","fractionLeft":0.25,"windowDuration":0})", 0.25, std::nullopt},
        {R"({"windowLabel":"w","fractionLeft":0.25,"windowDuration":-5})", 0.25, std::nullopt},
        {R"({"windowLabel":"w","fractionLeft":0.25,"windowDuration":1e999})", 0.25, std::nullopt},
        {R"({"windowLabel":"w","fractionLeft":0.25,"windowDuration":null})", 0.25, std::nullopt},
        {R"({"windowLabel":"w","fractionLeft":0.25,"windowDuration":18000})", 0.25, 18000},
        {R"({"windowLabel":"w","fractionLeft":1})", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto h = SectionHeadline::decode(json(c.json));
        EXPECT_EQ(h.fractionLeft, c.fraction);
        EXPECT_EQ(h.windowDuration, c.window);
        EXPECT_EQ(h.id, "primary");
        EXPECT_FALSE(h.isEstimate);
        EXPECT_TRUE(h.subMeters.empty());
    }
}

// These throw: a missing field, a wrongly typed field and a null fractionLeft. A non-finite
// fractionLeft also throws even though finite out-of-range values are clamped. isEstimate must be
// a boolean (1 fails), and windowDuration must be a number, not a string.
TEST(HeadlineDecoding, Failures) {
    for (const char* text :
         {R"({"fractionLeft":0.5})", R"({"windowLabel":"w"})", R"({"windowLabel":"w","fractionLeft":"0.5"})",
          R"({"windowLabel":"w","fractionLeft":null})", R"({"windowLabel":"w","fractionLeft":1e999})",
          R"({"windowLabel":"w","fractionLeft":0.5,"isEstimate":1})",
          R"({"windowLabel":"w","fractionLeft":0.5,"windowDuration":"18000"})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SectionHeadline::decode(json(text)), DecodingError);
    }
    // Pins the message and reason attached to the non-finite fraction error.
    try {
        SectionHeadline::decode(json(R"({"windowLabel":"w","fractionLeft":1e999})"));
    } catch (const DecodingError& e) {
        EXPECT_STREQ(e.what(), "Non-finite fraction");
        EXPECT_EQ(e.reason(), DecodingError::Reason::DataCorrupted);
    }
}

// Each text breaks one rule: an unrecognised note value, a missing lastUpdated, a meter without
// isEstimate, a missing deadlines key, a glanceLine holding only text, an unrecognised
// historyContext source, a row whose value is a number rather than a string, and a top-level
// array.
TEST(SectionDecoding, WholeSectionFailures) {
    const char* cases[] = {
        R"({"rows":[],"meters":[],"deadlines":[],"lastUpdated":1,"note":"other"})",
        R"({"rows":[],"meters":[],"deadlines":[]})",
        R"({"rows":[],"meters":[{"id":"m","label":"l","fraction":0.5}],"deadlines":[],"lastUpdated":1})",
        R"({"rows":[],"meters":[],"lastUpdated":1})",
        R"({"rows":[],"meters":[],"deadlines":[],"lastUpdated":1,"glanceLine":{"text":"t"}})",
        R"({"rows":[],"meters":[],"deadlines":[],"lastUpdated":1,"historyContext":{"source":"codex","metrics":[]}})",
        R"({"rows":[{"id":"r","label":"l","value":3,"isEstimate":false}],"meters":[],"deadlines":[],"lastUpdated":1})",
        R"([])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeSection(text), DecodingError);
    }
}

// Meter fractions pass through unclamped, unlike headline fractionLeft. The note decodes to its
// enum case, and unknown keys such as "unknown" are ignored.
TEST(SectionDecoding, MeterFractionIsNotClamped) {
    const auto s =
        decodeSection(R"({"rows":[],"meters":[{"id":"m","label":"l","fraction":1.5,"isEstimate":true}],)"
                      R"("deadlines":[],"lastUpdated":1,"note":"refreshClaudeSignIn","unknown":[1,2]})");
    ASSERT_EQ(s.meters.size(), 1u);
    EXPECT_EQ(s.meters[0].fraction, 1.5);
    EXPECT_EQ(s.note, SectionNote::refreshClaudeSignIn);
}

// Every optional is set. Values include non-ASCII text, an escaped quote, fractional reference
// dates and Decimals, so a round trip exercises string escaping and number precision.
ProviderSection fullSection() {
    ProviderSection s;
    s.rows = {{"credits", "Credits", "1,234.5", false}, {"credit-spent-hour", "Last hour", "\u2248 2", true}};
    s.meters = {{"weekly-limit", "Weekly limit", 0.35, false}};
    s.deadlines = {{"weekly-reset", "Weekly limit", Date::fromReference(790000123.25), false}};
    SectionHeadline h;
    h.id = "weekly";
    h.windowLabel = "Weekly limit";
    h.fractionLeft = 0.65;
    h.resetsAt = Date::fromReference(790000123.25);
    // Decimal::parse returns an optional; it is dereferenced because the literal is valid.
    h.dailyBudget = SectionDailyBudget{*Decimal::parse("12.345"), "credits", true};
    h.subMeters = {{"sub", "Sub \"quoted\"", 0.1, false}};
    h.windowDuration = 604800;
    s.headlines = {h};
    s.glanceLine = SectionGlanceLine{"3 sessions \u00b7 1.2M tokens", false};
    s.note = SectionNote::refreshClaudeSignIn;
    s.lastUpdated = Date::fromReference(789999999.5);
    s.historyContext =
        UsageHistoryContext{UsageHistoryContext::Source::codexEndpoint,
                            std::string(64, 'a'),
                            {{"credits", *Decimal::parse("0.1"), "credits",
                              UsageHistoryContext::Metric::Kind::balance, false, std::nullopt}}};
    return s;
}

// Compares the whole section, so any field the encoder omits or the decoder misreads fails this
// test.
TEST(SectionCoding, RoundTripsEveryField) {
    const ProviderSection s = fullSection();
    EXPECT_EQ(decodeSection(encode(s)), s);
}

// Searching for null shows that absent optionals are omitted, not written as null. The quoted
// "headline" key cannot match "headlines", so the test proves the legacy key is never written.
TEST(SectionCoding, LeavesAbsentOptionalsOutAndNeverWritesLegacyKey) {
    ProviderSection s = fullSection();
    s.glanceLine.reset();
    s.note.reset();
    s.historyContext.reset();
    s.headlines[0].resetsAt.reset();
    s.headlines[0].dailyBudget.reset();
    s.headlines[0].windowDuration.reset();
    const std::string text = encode(s);
    for (const char* key : {"\"glanceLine\"", "\"note\"", "\"historyContext\"", "\"headline\"",
                            "\"resetsAt\"", "\"dailyBudget\"", "\"windowDuration\"", "null"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;
    }
    EXPECT_EQ(decodeSection(text), s);
}

// Decimals must appear as bare JSON numbers with their exact digits, not as strings or rounded
// doubles.
TEST(SectionCoding, DecimalsAreWrittenAsExactNumbers) {
    const std::string text = encode(fullSection());
    EXPECT_NE(text.find("\"amount\":12.345"), std::string::npos) << text;
    EXPECT_NE(text.find("\"value\":0.1"), std::string::npos) << text;
}

// a and b both carry the deadline's label, and the first match (a, 100) wins. c shares the
// deadline's id but not its label and is not chosen, so pairing is by label alone. A label with no
// matching headline gives nullopt.
TEST(SectionModel, WindowDurationForDeadlinePairsByLabel) {
    ProviderSection s;
    SectionHeadline a;
    a.id = "x";
    a.windowLabel = "Weekly limit";
    a.windowDuration = 100;
    SectionHeadline b = a;
    b.windowDuration = 200;
    SectionHeadline c;
    c.id = "weekly-reset";
    c.windowLabel = "Other";
    c.windowDuration = 300;
    s.headlines = {a, b, c};
    EXPECT_EQ(s.windowDuration({"weekly-reset", "Weekly limit", Date{}, false}), 100);
    EXPECT_EQ(s.windowDuration({"weekly-reset", "Nobody", Date{}, false}), std::nullopt);
}

// Decimals compare by numeric value, so 12.3450 equals 12.345. A NaN meter fraction makes a
// section unequal to itself, which shows doubles are compared with ordinary ==. Section states
// compare by case and, when populated, by section content.
TEST(SectionModel, EqualityIsNumericAndFieldwise) {
    ProviderSection a = fullSection();
    ProviderSection b = fullSection();
    b.headlines[0].dailyBudget->amount = *Decimal::parse("12.3450");
    EXPECT_EQ(a, b);
    b.rows[1].isEstimate = false;
    EXPECT_NE(a, b);
    a.meters[0].fraction = NAN;
    EXPECT_NE(a, a);
    EXPECT_EQ(ProviderSectionState::notDetected(), ProviderSectionState::notDetected());
    EXPECT_NE(ProviderSectionState::notDetected(), ProviderSectionState::unavailable());
    EXPECT_EQ(ProviderSectionState::populated(fullSection()), ProviderSectionState::populated(fullSection()));
}

}  // namespace
}  // namespace meterlark
