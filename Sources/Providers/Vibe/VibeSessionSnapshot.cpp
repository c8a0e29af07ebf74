/*
 * Reads a session's projected identity and usage by following a chain of files. CURRENT names a
 * generation folder, and that generation's manifest.json names the projection-state file whose
 * snapshot gives the base values. The manifest's recovery journal segment, when it exists, is then
 * replayed over those values. Any helper that meets an unreadable file or an unexpected shape
 * throws SnapshotFailure, and only `read` catches it, so a failure anywhere in the chain ends the
 * read with that single error.
 */
#include "Providers/Vibe/VibeSessionSnapshot.h"

#include <string.h>

#include <string_view>
#include <system_error>
#include <vector>

#include "Core/FileIO.h"
#include "Core/JsonValue.h"
#include "Core/TextLines.h"
#include "Providers/Vibe/VibeText.h"

namespace meterlark {
namespace {

namespace fs = std::filesystem;
using vibe_detail::nonnegativeInt;

// Thrown inside the reader only; `read` turns it into its result.
struct SnapshotFailure {
    VibeSnapshotError error;
};

// The fields that one snapshot or envelope state carries. usageMalformed is set only when
// tokenUsage is present, not null, and rejected by `totals`, which lets callers tell a bad usage
// from an absent one.
struct Identity {
    std::optional<std::string> sessionID;
    std::optional<std::string> rootSessionID;
    std::optional<std::string> parentSessionID;
    std::optional<VibeTokenTotals> tokenUsage;
    bool usageMalformed = false;
};

// A plain byte search; memmem scans long lines far faster than a first-character search does.
bool contains(std::string_view haystack, std::string_view needle) {
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

std::string fileName(const fs::path& path) {
    return path.filename().string();
}

// Both a failed read and content that is not a JSON object throw, so a caller either gets an
// object or never returns.
JsonValue jsonObject(const fs::path& path) {
    FileReadResult file = readWholeFile(path);
    if (!file.ok()) throw SnapshotFailure{VibeSnapshotError::unreadable(fileName(path))};
    std::optional<JsonValue> value = JsonValue::parse(*file.data);
    if (!value || !value->isObject()) {
        throw SnapshotFailure{VibeSnapshotError::malformed(fileName(path) + " is not a JSON object")};
    }
    return std::move(*value);
}

// Gives nullopt for a missing value, a non-string, or a string that isStoreName rejects, such as
// "a/b" with its slash. This lets callers raise one malformed error for all three cases.
std::optional<std::string> storeName(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    const std::string* text = value->asString();
    if (text == nullptr || !vibe_detail::isStoreName(*text)) return std::nullopt;
    return *text;
}

std::optional<VibeTokenTotals> totals(const JsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    std::optional<int64_t> input = nonnegativeInt(value.find("inputTokens"));
    if (!input) return std::nullopt;
    std::optional<int64_t> output = nonnegativeInt(value.find("outputTokens"));
    if (!output) return std::nullopt;
    int64_t cached = nonnegativeInt(value.find("cachedInputTokens")).value_or(0);
    int64_t reasoning = nonnegativeInt(value.find("reasoningTokens")).value_or(0);
    // Input and output are required. Cached and reasoning default to 0 and are capped at the total
    // they are part of: inputTokens 10 with cachedInputTokens 15 gives cached 10.
    return VibeTokenTotals{*input, std::min(cached, *input), *output, std::min(reasoning, *output)};
}

std::optional<std::string> text(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    const std::string* s = value->asString();
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

// A missing or non-object session falls back to the empty object, so all three IDs and the usage
// stay nullopt. A tokenUsage of JSON null counts as absent, not malformed.
Identity identity(const JsonValue& object) {
    static const JsonValue kEmptyObject = JsonValue::object({});
    const JsonValue* sessionValue = object.find("session");
    const JsonValue& session = sessionValue && sessionValue->isObject() ? *sessionValue : kEmptyObject;
    Identity result;
    const JsonValue* usage = session.find("tokenUsage");
    if (usage != nullptr && !usage->isNull()) {
        result.tokenUsage = totals(*usage);
        result.usageMalformed = !result.tokenUsage.has_value();
    }
    result.sessionID = text(session.find("id"));
    result.rootSessionID = text(session.find("rootSessionId"));
    result.parentSessionID = text(session.find("parentSessionId"));
    return result;
}

// Collects, in file order, the identity of each projection_advanced snapshot and of each
// set_envelope op inside a projection_delta or session_relocated delta. Records that do not parse,
// lack a string type or have another type are skipped silently. Only an unreadable file throws.
std::vector<Identity> journalEnvelopes(const fs::path& path) {
    FileReadResult file = readWholeFile(path);
    if (!file.ok()) throw SnapshotFailure{VibeSnapshotError::unreadable(fileName(path))};
    std::string_view bytes = *file.data;
    std::vector<Identity> envelopes;
    // Only complete lines count: the text after the last line feed is empty in a finished file and
    // a line still being written otherwise.
    for (std::string_view line : TextLines(bytes, TextLines::LastLine::droppedUnlessEnded)) {
        // Most lines of a long segment are neither kind: skip them without parsing.
        if (!contains(line, "set_envelope") && !contains(line, "projection_advanced")) continue;
        std::optional<JsonValue> record = JsonValue::parse(line);
        if (!record || !record->isObject()) continue;
        const JsonValue* typeValue = record->find("type");
        const std::string* type = typeValue ? typeValue->asString() : nullptr;
        if (type == nullptr) continue;
        const JsonValue* payload = record->find("payload");
        // A non-object payload is treated like a missing one, so the lookups below find nothing.
        if (payload != nullptr && !payload->isObject()) payload = nullptr;
        if (*type == "projection_advanced") {
            const JsonValue* snapshot = payload ? payload->find("snapshot") : nullptr;
            if (snapshot != nullptr && snapshot->isObject()) envelopes.push_back(identity(*snapshot));
        } else if (*type == "projection_delta" || *type == "session_relocated") {
            const JsonValue* delta = payload ? payload->find("delta") : nullptr;
            const std::vector<JsonValue>* ops = delta ? delta->asArray() : nullptr;
            if (ops == nullptr) continue;
            // A delta with any non-object op is ignored as a whole, so none of its set_envelope
            // ops are taken.
            bool allObjects = true;
            for (const JsonValue& op : *ops)
                allObjects = allObjects && op.isObject();
            if (!allObjects) continue;
            for (const JsonValue& op : *ops) {
                const JsonValue* opName = op.find("op");
                const std::string* name = opName ? opName->asString() : nullptr;
                const JsonValue* state = op.find("state");
                if (name != nullptr && *name == "set_envelope" && state != nullptr && state->isObject()) {
                    envelopes.push_back(identity(*state));
                }
            }
        }
    }
    return envelopes;
}

VibeSessionSnapshot readChain(const fs::path& session) {
    JsonValue current = jsonObject(session / "CURRENT");
    std::optional<std::string> generation = storeName(current.find("generation"));
    if (!generation) throw SnapshotFailure{VibeSnapshotError::malformed("CURRENT names no generation")};

    fs::path generationFolder = session / "generations" / *generation;
    JsonValue manifest = jsonObject(generationFolder / "manifest.json");

    static const JsonValue kDefaultProjectionName = JsonValue::string("projection-state.json");
    // Without a projection_state object holding a path, the default file name is used. A path that
    // is present but is not a store name is an error; it does not fall back to the default.
    const JsonValue* candidate = &kDefaultProjectionName;
    const JsonValue* projectionEntry = manifest.find("projection_state");
    if (projectionEntry != nullptr && projectionEntry->isObject() &&
        projectionEntry->find("path") != nullptr) {
        candidate = projectionEntry->find("path");
    }
    std::optional<std::string> projectionName = storeName(candidate);
    if (!projectionName)
        throw SnapshotFailure{VibeSnapshotError::malformed("manifest names no projection state")};

    JsonValue projection = jsonObject(generationFolder / *projectionName);
    const JsonValue* snapshotObject = projection.find("snapshot");
    if (snapshotObject == nullptr || !snapshotObject->isObject()) {
        throw SnapshotFailure{VibeSnapshotError::malformed("projection state has no snapshot")};
    }
    Identity base = identity(*snapshotObject);
    // A malformed usage in the base snapshot fails the whole read, while a malformed usage in a
    // journal envelope is only passed over.
    if (base.usageMalformed)
        throw SnapshotFailure{VibeSnapshotError::malformed("tokenUsage has an unexpected shape")};

    VibeSessionSnapshot result{base.sessionID, base.rootSessionID, base.parentSessionID, base.tokenUsage};

    const JsonValue* segmentEntry = manifest.find("recovery_journal_segment");
    const JsonValue* segmentPath =
        segmentEntry && segmentEntry->isObject() ? segmentEntry->find("path") : nullptr;
    const std::string* segmentText = segmentPath ? segmentPath->asString() : nullptr;
    // A missing, non-string or wrongly formed segment path is not an error: the snapshot alone is
    // the result.
    if (segmentText == nullptr || !vibe_detail::isRecoveryJournalPath(*segmentText)) return result;
    // The path is relative to the session folder, not to the generation folder.
    fs::path segmentFile = session / "journal" / std::string_view(*segmentText).substr(8);
    // The substr(8) above drops the "journal/" prefix that isRecoveryJournalPath guarantees, so
    // "journal/0000000000000001.jsonl" resolves to that file under the session's journal folder. A
    // missing file, or an error while checking for it, keeps the snapshot result.
    std::error_code ec;
    if (!fs::exists(segmentFile, ec)) return result;

    // Envelopes apply in file order, and each overrides only the fields it carries. The last
    // envelope that names a field wins, and a field no envelope names keeps the snapshot's value.
    for (Identity& envelope : journalEnvelopes(segmentFile)) {
        if (envelope.sessionID) result.sessionID = std::move(envelope.sessionID);
        if (envelope.rootSessionID) result.rootSessionID = std::move(envelope.rootSessionID);
        if (envelope.parentSessionID) result.parentSessionID = std::move(envelope.parentSessionID);
        // A malformed envelope usage leaves the usage as it was.
        if (envelope.tokenUsage) result.tokenUsage = envelope.tokenUsage;
    }
    return result;
}

}  // namespace

std::string VibeSnapshotError::description() const {
    return (kind == Kind::unreadable ? "unreadable: " : "malformed: ") + payload;
}

VibeSessionSnapshot::ReadResult VibeSessionSnapshot::read(const fs::path& sessionDirectory) {
    try {
        return readChain(sessionDirectory);
    } catch (const SnapshotFailure& failure) {
        return failure.error;
    }
}

}  // namespace meterlark
