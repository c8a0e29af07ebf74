/*
 * Tests that read a session's snapshot from a store folder, by following CURRENT to a generation,
 * then its manifest, then the projection state file. Each test builds a small store with
 * VibeStoreFixture, reads it through readSession, and checks either the resulting
 * VibeSessionSnapshot or the VibeSnapshotError. Each error names the failing link. The tests cover
 * how token counts are accepted or refused, and how a recovery journal segment named by the
 * manifest is replayed on top of the snapshot. They also check that names read from the store are
 * never followed outside the session folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "Core/JsonValue.h"
#include "Providers/Vibe/VibeJournalAggregator.h"
#include "Providers/Vibe/VibeSessionSnapshot.h"
#include "VibeStoreFixture.h"

namespace meterlark {
namespace {

using testing::VibeStoreFixture;

// Defaults to session "s1", the id every store write in this file uses. The result is a variant
// holding either a snapshot or an error.
VibeSessionSnapshot::ReadResult readSession(const VibeStoreFixture& store, std::string_view id = "s1") {
    return VibeSessionSnapshot::read(store.session(id));
}

// On an error this records a non-fatal failure and returns a default snapshot, so the calling test
// keeps going. Its field checks then fail with the error description in the log.
VibeSessionSnapshot snapshotOf(const VibeSessionSnapshot::ReadResult& result) {
    if (const auto* error = std::get_if<VibeSnapshotError>(&result)) {
        ADD_FAILURE() << "read failed: " << error->description();
        return {};
    }
    return std::get<VibeSessionSnapshot>(result);
}

// All four counts sit below their caps, so an unchanged snapshot reads as {100, 40, 20, 5}. Replay
// tests can then tell that value apart from replaced usage.
constexpr const char* kUsage =
    R"({"id":"s1","tokenUsage":{"inputTokens":100,"outputTokens":20,"cachedInputTokens":40,"reasoningTokens":5}})";

// ---------------------------------------------------------------------------------------------
// The pointer chain fails at each link with its own message.

struct ChainCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the session folder
    VibeSnapshotError expected;
};

class SnapshotChainFailure : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SnapshotChainFailure, ReportsTheFailingLink) {
    VibeStoreFixture store;
    // The empty marker file creates the session folder. NoCurrent therefore tests a missing
    // CURRENT inside an existing session, not a missing session.
    store.write("s1/.keep", "");
    for (const auto& [path, content] : GetParam().files)
        store.write("s1/" + path, content);
    VibeSessionSnapshot::ReadResult result = readSession(store);
    ASSERT_TRUE(std::holds_alternative<VibeSnapshotError>(result));
    EXPECT_EQ(std::get<VibeSnapshotError>(result), GetParam().expected)
        << std::get<VibeSnapshotError>(result).description();
}

// kCurrent names generation "g", so the cases place later links under generations/g. kManifest
// points the projection state at projection-state.json.
const std::string kManifest = R"({"projection_state":{"path":"projection-state.json"}})";
const std::string kCurrent = R"({"generation":"g"})";

// The cases follow the chain in order. CURRENT must be a JSON object whose generation is a string
// forming one plain name: not empty, ".", "..", and with no slash or space. Then
// generations/<g>/manifest.json must be an object whose projection_state.path is text that stays
// inside the generation folder. That file must be an object holding an object "snapshot".
// Unreadable errors carry only the file name, not its full path.
INSTANTIATE_TEST_SUITE_P(
    Vibe, SnapshotChainFailure,
    ::testing::Values(
        ChainCase{"NoCurrent", {}, VibeSnapshotError::unreadable("CURRENT")},
        ChainCase{"CurrentNotJson",
                  {{"CURRENT", "{nope"}},
                  VibeSnapshotError::malformed("CURRENT is not a JSON object")},
        ChainCase{"CurrentArray",
                  {{"CURRENT", "[1]"}},
                  VibeSnapshotError::malformed("CURRENT is not a JSON object")},
        ChainCase{
            "NoGeneration", {{"CURRENT", "{}"}}, VibeSnapshotError::malformed("CURRENT names no generation")},
        ChainCase{"GenerationNumber",
                  {{"CURRENT", R"({"generation":7})"}},
                  VibeSnapshotError::malformed("CURRENT names no generation")},
        ChainCase{"GenerationSlash",
                  {{"CURRENT", R"({"generation":"a/b"})"}},
                  VibeSnapshotError::malformed("CURRENT names no generation")},
        ChainCase{"GenerationSpace",
                  {{"CURRENT", R"({"generation":"a b"})"}},
                  VibeSnapshotError::malformed("CURRENT names no generation")},
        ChainCase{"GenerationDotDot",
                  {{"CURRENT", R"({"generation":".."})"}},
                  VibeSnapshotError::malformed("CURRENT names no generation")},
        ChainCase{"GenerationDot",
                  {{"CURRENT", R"({"generation":"."})"}},
                  VibeSnapshotError::malformed("CURRENT names no generation")},
        ChainCase{"GenerationEmpty",
                  {{"CURRENT", R"({"generation":""})"}},
                  VibeSnapshotError::malformed("CURRENT names no generation")},
        ChainCase{"NoManifest", {{"CURRENT", kCurrent}}, VibeSnapshotError::unreadable("manifest.json")},
        ChainCase{"ManifestNotObject",
                  {{"CURRENT", kCurrent}, {"generations/g/manifest.json", "\"x\""}},
                  VibeSnapshotError::malformed("manifest.json is not a JSON object")},
        ChainCase{"ProjectionPathEscapes",
                  {{"CURRENT", kCurrent},
                   {"generations/g/manifest.json", R"({"projection_state":{"path":"../../CURRENT"}})"}},
                  VibeSnapshotError::malformed("manifest names no projection state")},
        ChainCase{
            "ProjectionPathNotText",
            {{"CURRENT", kCurrent}, {"generations/g/manifest.json", R"({"projection_state":{"path":null}})"}},
            VibeSnapshotError::malformed("manifest names no projection state")},
        ChainCase{"NoProjectionFile",
                  {{"CURRENT", kCurrent}, {"generations/g/manifest.json", kManifest}},
                  VibeSnapshotError::unreadable("projection-state.json")},
        ChainCase{"ProjectionNotJson",
                  {{"CURRENT", kCurrent},
                   {"generations/g/manifest.json", R"({"projection_state":{"path":"state.json"}})"},
                   {"generations/g/state.json", "{"}},
                  VibeSnapshotError::malformed("state.json is not a JSON object")},
        ChainCase{"NoSnapshot",
                  {{"CURRENT", kCurrent},
                   {"generations/g/manifest.json", kManifest},
                   {"generations/g/projection-state.json", R"({"snapshot":[]})"}},
                  VibeSnapshotError::malformed("projection state has no snapshot")}),
    [](const auto& info) { return std::string(info.param.name); });

// The description is the kind, a colon and a space, then the payload.
TEST(VibeSnapshotError, DescriptionNamesKindAndPayload) {
    EXPECT_EQ(VibeSnapshotError::unreadable("CURRENT").description(), "unreadable: CURRENT");
    EXPECT_EQ(VibeSnapshotError::malformed("CURRENT names no generation").description(),
              "malformed: CURRENT names no generation");
}

// ---------------------------------------------------------------------------------------------

TEST(VibeSessionSnapshot, ReadsIdentityAndUsageWithCaps) {
    VibeStoreFixture store;
    // Totals are ordered input, cached input, output, reasoning. Cached 150 exceeds input 100, so
    // it is cut to 100. Reasoning 30 exceeds output 20, so it is cut to 20. The result is {100,
    // 100, 20, 20}.
    store.writeSnapshot("s1", R"({"id":"s1","rootSessionId":"r","parentSessionId":"p",
        "tokenUsage":{"inputTokens":100,"outputTokens":20,"cachedInputTokens":150,"reasoningTokens":30}})");
    VibeSessionSnapshot snapshot = snapshotOf(readSession(store));
    EXPECT_EQ(snapshot.sessionID, "s1");
    EXPECT_EQ(snapshot.rootSessionID, "r");
    EXPECT_EQ(snapshot.parentSessionID, "p");
    // Cached input is part of input and reasoning part of output.
    EXPECT_EQ(snapshot.tokenUsage, (VibeTokenTotals{100, 100, 20, 20}));
}

TEST(VibeSessionSnapshot, DefaultsTheProjectionStateName) {
    // A manifest with no projection_state, one without a path, or one whose projection_state is
    // not an object all fall back to projection-state.json. By contrast, a null path is an error
    // (ProjectionPathNotText).
    for (const char* manifest : {"{}", R"({"projection_state":{}})", R"({"projection_state":"x.json"})"}) {
        VibeStoreFixture store;
        store.writeCurrent("s1", "g");
        store.write("s1/generations/g/manifest.json", manifest);
        store.write("s1/generations/g/projection-state.json", R"({"snapshot":{"session":{"id":"x"}}})");
        EXPECT_EQ(snapshotOf(readSession(store)).sessionID, "x") << manifest;
    }
}

TEST(VibeSessionSnapshot, NullUsageIsNoUsageAndNoError) {
    VibeStoreFixture store;
    // A null tokenUsage leaves the optional empty, while the ids are still read.
    store.writeSnapshot("s1", R"({"id":"s1","tokenUsage":null})");
    VibeSessionSnapshot snapshot = snapshotOf(readSession(store));
    EXPECT_EQ(snapshot.sessionID, "s1");
    EXPECT_FALSE(snapshot.tokenUsage);
}

TEST(VibeSessionSnapshot, SnapshotWithoutSessionObjectHasNoIdentity) {
    VibeStoreFixture store;
    // writeCurrent defaults the generation to "gen-1", so the manifest and state below go under
    // generations/gen-1.
    store.writeCurrent("s1");
    store.write("s1/generations/gen-1/manifest.json", "{}");
    // A session that is text rather than an object reads as a default snapshot, with no error.
    store.write("s1/generations/gen-1/projection-state.json", R"({"snapshot":{"session":"text"}})");
    EXPECT_EQ(snapshotOf(readSession(store)), VibeSessionSnapshot{});
}

class SnapshotUsageShape : public ::testing::TestWithParam<const char*> {};

TEST_P(SnapshotUsageShape, IsRefused) {
    VibeStoreFixture store;
    // The parameter is inserted as the tokenUsage value, and the final brace closes the session
    // object.
    store.writeSnapshot("s1", std::string(R"({"id":"s1","tokenUsage":)") + GetParam() + "}");
    EXPECT_EQ(readSession(store), VibeSessionSnapshot::ReadResult(
                                      VibeSnapshotError::malformed("tokenUsage has an unexpected shape")));
}

// Input and output are required, and each must be a nonnegative integer literal that fits in
// int64. A non-object tokenUsage is also refused. Any one of these shapes fails the whole read,
// not just the usage.
INSTANTIATE_TEST_SUITE_P(
    Vibe, SnapshotUsageShape,
    ::testing::Values(R"({"inputTokens":1})",                                     // no output
                      R"({"outputTokens":1})",                                    // no input
                      R"({"inputTokens":1,"outputTokens":1.5})",                  // fraction
                      R"({"inputTokens":1,"outputTokens":2.0})",                  // whole but not integral
                      R"({"inputTokens":1,"outputTokens":1e2})",                  // exponent
                      R"({"inputTokens":1,"outputTokens":-1})",                   // negative
                      R"({"inputTokens":1,"outputTokens":true})",                 // Boolean
                      R"({"inputTokens":1,"outputTokens":"3"})",                  // text
                      R"({"inputTokens":9223372036854775808,"outputTokens":1})",  // > int64
                      R"([1,2])", R"("x")", "7"));

// Unlike the two required counts, an invalid cached or reasoning count becomes zero without
// failing the read. Here -4 and "2" both give 0.
TEST(VibeSessionSnapshot, RefusedOptionalCountsReadAsZero) {
    VibeStoreFixture store;
    store.writeSnapshot(
        "s1",
        R"({"tokenUsage":{"inputTokens":9,"outputTokens":3,"cachedInputTokens":-4,"reasoningTokens":"2"}})");
    EXPECT_EQ(snapshotOf(readSession(store)).tokenUsage, (VibeTokenTotals{9, 0, 3, 0}));
}

TEST(VibeSessionSnapshot, NonnegativeIntRule) {
    struct Case {
        const char* json;
        std::optional<int64_t> expected;
    };
    // Only integer literals from 0 to INT64_MAX pass, and "-0" reads as 0. A decimal point or
    // exponent is refused even when the value is whole. One past INT64_MAX is refused.
    for (const Case& c : std::vector<Case>{{"0", 0},
                                           {"42", 42},
                                           {"-0", 0},
                                           {"9223372036854775807", INT64_MAX},
                                           {"9223372036854775808", std::nullopt},
                                           {"-1", std::nullopt},
                                           {"1.0", std::nullopt},
                                           {"1e3", std::nullopt},
                                           {"true", std::nullopt},
                                           {"\"5\"", std::nullopt},
                                           {"null", std::nullopt}}) {
        // Each literal is parsed as the only element of an array, and that element is passed to
        // nonnegativeInt by pointer.
        std::optional<JsonValue> value = JsonValue::parse(std::string("[") + c.json + "]");
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(VibeJournalAggregator::nonnegativeInt(&value->asArray()->front()), c.expected) << c.json;
    }
    // A null pointer gives nullopt rather than failing.
    EXPECT_EQ(VibeJournalAggregator::nonnegativeInt(nullptr), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Recovery journal replay.

std::string advanced(const std::string& session) {
    // Builds a projection_advanced record whose payload snapshot session is the given JSON text.
    return R"({"type":"projection_advanced","payload":{"snapshot":{"session":)" + session + "}}}";
}

std::string delta(const std::string& ops, const char* type = "projection_delta") {
    return std::string(R"({"type":")") + type + R"(","payload":{"delta":)" + ops + "}}";
}

// The only segment path shape that is replayed: "journal/", sixteen digits, then ".jsonl".
constexpr const char* kSegment = "journal/0000000000000001.jsonl";

// The manifest names `path`, but the segment is always written at the kSegment location. A `path`
// that does not match the pattern therefore points away from the written file, and nothing is
// replayed.
VibeSessionSnapshot replay(const std::string& segment, const char* path = kSegment) {
    VibeStoreFixture store;
    store.writeSnapshot("s1", kUsage, path);
    store.write("s1/journal/0000000000000001.jsonl", segment);
    return snapshotOf(readSession(store));
}

// Fields in the envelope session replace the snapshot's. The optional counts it omits become 0,
// giving {7, 0, 3, 0} rather than merging with kUsage.
TEST(VibeRecoveryReplay, EnvelopeUsageAndIdsReplaceTheSnapshot) {
    VibeSessionSnapshot snapshot =
        replay(advanced(R"({"id":"s2","tokenUsage":{"inputTokens":7,"outputTokens":3}})") + "\n");
    EXPECT_EQ(snapshot.sessionID, "s2");
    EXPECT_EQ(snapshot.tokenUsage, (VibeTokenTotals{7, 0, 3, 0}));
}

// The second envelope's null usage changes nothing, so the first envelope's {7, 0, 3, 0} stays.
TEST(VibeRecoveryReplay, LaterNullUsageLeavesTheEarlierUsage) {
    VibeSessionSnapshot snapshot = replay(advanced(R"({"tokenUsage":{"inputTokens":7,"outputTokens":3}})") +
                                          "\n" + advanced(R"({"tokenUsage":null})") + "\n");
    EXPECT_EQ(snapshot.tokenUsage, (VibeTokenTotals{7, 0, 3, 0}));
}

// Unlike in the snapshot itself, malformed usage here is not an error. The root id in the same
// envelope still applies, and the usage keeps kUsage's values.
TEST(VibeRecoveryReplay, MalformedEnvelopeUsageIsIgnored) {
    VibeSessionSnapshot snapshot =
        replay(advanced(R"({"rootSessionId":"r","tokenUsage":{"inputTokens":-1,"outputTokens":3}})") + "\n");
    EXPECT_EQ(snapshot.rootSessionID, "r");
    EXPECT_EQ(snapshot.tokenUsage, (VibeTokenTotals{100, 40, 20, 5}));
}

TEST(VibeRecoveryReplay, EnvelopeWithOnlyARootChangesOnlyTheRoot) {
    VibeSessionSnapshot snapshot = replay(advanced(R"({"rootSessionId":"root"})") + "\n");
    EXPECT_EQ(snapshot.sessionID, "s1");
    EXPECT_EQ(snapshot.rootSessionID, "root");
    EXPECT_EQ(snapshot.tokenUsage, (VibeTokenTotals{100, 40, 20, 5}));
}

TEST(VibeRecoveryReplay, OnlySetEnvelopeOpsCountInOrder) {
    // The first set_envelope sets parent p1 and usage {1, 0, 1, 0}. append_message is ignored. The
    // third op moves the parent to p2 but carries no usage, so the usage stays. The fourth has a
    // non-object state and is ignored, without dropping the delta.
    std::string ops =
        R"([{"op":"set_envelope","state":{"session":{"parentSessionId":"p1","tokenUsage":{"inputTokens":1,"outputTokens":1}}}},
        {"op":"append_message","state":{"session":{"parentSessionId":"nope"}}},
        {"op":"set_envelope","state":{"session":{"parentSessionId":"p2"}}},
        {"op":"set_envelope","state":"not an object"}])";
    // Line feeds are stripped because each journal record must sit on one line. A raw line feed
    // would split the record into lines that do not parse.
    std::string oneLine;
    for (char c : ops) {
        if (c != '\n') oneLine += c;
    }
    VibeSessionSnapshot snapshot = replay(delta(oneLine) + "\n");
    EXPECT_EQ(snapshot.parentSessionID, "p2");
    EXPECT_EQ(snapshot.tokenUsage, (VibeTokenTotals{1, 0, 1, 0}));
    EXPECT_EQ(
        replay(delta(R"([{"op":"set_envelope","state":{"session":{"id":"moved"}}}])", "session_relocated") +
               "\n")
            .sessionID,
        "moved");
}

// The bare 5 is not an object, so the whole delta is dropped, including the valid op before it.
TEST(VibeRecoveryReplay, DeltaWithANonObjectOpIsSkippedWhole) {
    VibeSessionSnapshot snapshot =
        replay(delta(R"([{"op":"set_envelope","state":{"session":{"id":"x"}}}, 5])") + "\n");
    EXPECT_EQ(snapshot.sessionID, "s1");
}

TEST(VibeRecoveryReplay, IgnoresTheUnfinishedLastLine) {
    // There is no trailing line feed, so the only record counts as unfinished and is skipped.
    VibeSessionSnapshot snapshot = replay(advanced(R"({"id":"complete-but-unterminated"})"));
    EXPECT_EQ(snapshot.sessionID, "s1");
}

TEST(VibeRecoveryReplay, SkipsLinesThatAreNotRecords) {
    // The first four lines are non-JSON text, an array, a record with a numeric type, and an
    // unknown type. Each is skipped even though it contains a record type or op name. The last
    // line ends in CR LF and still applies.
    std::string segment =
        "not json set_envelope\n"
        "[\"projection_advanced\"]\n" +
        std::string(R"({"type":5,"payload":{"snapshot":{"session":{"id":"projection_advanced"}}}})") + "\n" +
        R"({"type":"other","note":"set_envelope","payload":{"snapshot":{"session":{"id":"x"}}}})" + "\n" +
        R"({"type":"projection_advanced","payload":{"snapshot":{"session":{"id":"crlf"}}}})" + "\r\n";
    EXPECT_EQ(replay(segment).sessionID, "crlf");
}

TEST(VibeRecoveryReplay, SegmentPathsThatDoNotMatchAreNotReplayed) {
    // In order, the paths have fifteen digits, seventeen digits, a leading "..", an embedded "..",
    // a .json suffix, and a leading slash.
    for (const char* path : {"journal/000000000000001.jsonl", "journal/00000000000000012.jsonl",
                             "../journal/0000000000000001.jsonl", "journal/../../0000000000000001.jsonl",
                             "journal/0000000000000001.json", "/journal/0000000000000001.jsonl"}) {
        EXPECT_EQ(replay(advanced(R"({"id":"replayed"})") + "\n", path).sessionID, "s1") << path;
    }
}

TEST(VibeRecoveryReplay, MissingSegmentIsNoError) {
    VibeStoreFixture store;
    // The manifest names the segment, but no segment file is written.
    store.writeSnapshot("s1", kUsage, kSegment);
    EXPECT_EQ(snapshotOf(readSession(store)).sessionID, "s1");
}

TEST(VibeRecoveryReplay, UnreadableSegmentFailsTheRead) {
    VibeStoreFixture store;
    store.writeSnapshot("s1", kUsage, kSegment);
    // A folder in place of the segment file makes it present but unreadable. The error names only
    // the file.
    std::filesystem::create_directories(store.session("s1") / "journal" / "0000000000000001.jsonl");
    EXPECT_EQ(readSession(store),
              VibeSessionSnapshot::ReadResult(VibeSnapshotError::unreadable("0000000000000001.jsonl")));
}

// ---------------------------------------------------------------------------------------------
// Names taken from the store never lead outside the session folder.

TEST(VibeSessionSnapshot, NamesLeadingOutsideTheSessionAreNotFollowed) {
    VibeStoreFixture store;
    // Decoys outside the session folder that would change the result if they were read.
    store.write(
        "outside.json",
        R"({"snapshot":{"session":{"id":"outside","tokenUsage":{"inputTokens":999,"outputTokens":999}}}})");
    // Lies at the store root, which is where the escaping recovery path in the last case would
    // lead.
    store.write("x",
                advanced(R"({"id":"outside","tokenUsage":{"inputTokens":999,"outputTokens":999}})") + "\n");
    store.write("generations/g/manifest.json", kManifest);
    store.write(
        "generations/g/projection-state.json",
        R"({"snapshot":{"session":{"id":"outside","tokenUsage":{"inputTokens":999,"outputTokens":999}}}})");

    struct Case {
        std::string current;
        std::string manifest;
        VibeSessionSnapshot::ReadResult expected;
    };
    // The first four cases reject generation names, and the next two reject projection paths that
    // climb out. The last manifest has no projection_state, so the default file is read. Its
    // escaping recovery path is not replayed and causes no error, so the result is the inside
    // session alone.
    std::vector<Case> cases = {
        {R"({"generation":".."})", kManifest, VibeSnapshotError::malformed("CURRENT names no generation")},
        {R"({"generation":"../../generations/g"})", kManifest,
         VibeSnapshotError::malformed("CURRENT names no generation")},
        {R"({"generation":"a/b"})", kManifest, VibeSnapshotError::malformed("CURRENT names no generation")},
        {R"({"generation":"/tmp"})", kManifest, VibeSnapshotError::malformed("CURRENT names no generation")},
        {R"({"generation":"g"})", R"({"projection_state":{"path":"../../../../outside.json"}})",
         VibeSnapshotError::malformed("manifest names no projection state")},
        {R"({"generation":"g"})", R"({"projection_state":{"path":".."}})",
         VibeSnapshotError::malformed("manifest names no projection state")},
        {R"({"generation":"g"})", R"({"recovery_journal_segment":{"path":"journal/../../x"}})",
         VibeSessionSnapshot{"inside", std::nullopt, std::nullopt, VibeTokenTotals{1, 0, 1, 0}}},
    };
    // One store serves every case. Each pass overwrites CURRENT, the manifest and the state, so a
    // case sees only its own values.
    for (const Case& c : cases) {
        store.write("s1/CURRENT", c.current);
        store.write("s1/generations/g/manifest.json", c.manifest);
        store.write(
            "s1/generations/g/projection-state.json",
            R"({"snapshot":{"session":{"id":"inside","tokenUsage":{"inputTokens":1,"outputTokens":1}}}})");
        EXPECT_EQ(readSession(store), c.expected) << c.current << " " << c.manifest;
    }
}

}  // namespace
}  // namespace meterlark
