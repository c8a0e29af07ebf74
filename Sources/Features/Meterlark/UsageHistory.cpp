/*
 * Keeps one JSON archive per provider, shaped {"version":1,"entries":[...]}, and appends an entry
 * for each refresh. record() takes the lock and gets the stored entries. It takes them from memory
 * when the file's stamp still matches what append() last wrote, and otherwise reads and decodes
 * the file. It then prunes by date and works out boundaries against the newest success. append()
 * trims to kMaxEntries and writes the file from each entry's kept JSON text.
 */
#include "Features/Meterlark/UsageHistory.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cmath>

#include "Core/FileIO.h"
#include "Core/JsonDecoding.h"
#include "Core/JsonWriter.h"
#include "Providers/Model/ProviderList.h"
#include "System/Logger.h"
#include "System/Paths.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger l("UsageHistory");
    return l;
}

// These raw texts are indexed by enum value, so their order must match the enum declarations.
constexpr std::array<std::string_view, 3> kOutcomes = {"success", "unavailable", "notDetected"};
constexpr std::array<std::string_view, 9> kBoundaries = {
    "sourceChanged",    "accountChanged",       "identityUnknown",     "windowReset",   "balanceIncreased",
    "counterDecreased", "configurationChanged", "clockMovedBackwards", "refreshFailed",
};

// This is a linear search whose index is cast back to the enum. An unknown text throws
// DataCorrupted with its JSON path.
template <typename E, size_t N>
E fromRawOrThrow(const std::array<std::string_view, N>& names, const std::string& text,
                 const std::string& path) {
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    throw DecodingError(DecodingError::Reason::DataCorrupted, path, "Unknown value " + text + " at " + path);
}

constexpr const char* kFailure = "Could not append provider history; existing archive left intact";

std::optional<std::filesystem::path> defaultDirectory() {
    if (auto dir = paths::dataDirectory()) return *dir / "history";
    return std::nullopt;
}

// A trigger, outcome or boundary with an unknown name throws, failing the whole decode. An absent
// section leaves `section` empty.
UsageHistory::Entry decodeEntry(const JsonValue& value, const std::string& path) {
    JsonObjectReader r(value, path);
    UsageHistory::Entry e;
    e.observedAt = r.date("observedAt");
    const std::string trigger = r.string("trigger");
    auto t = refreshTriggerFromRaw(trigger);
    if (!t) throw r.corrupted("trigger", "Unknown trigger " + trigger);
    e.trigger = *t;
    e.outcome = fromRawOrThrow<UsageHistory::Outcome>(kOutcomes, r.string("outcome"), r.childPath("outcome"));
    if (const JsonValue* section = r.optionalValue("section")) {
        e.section = ProviderSection::decode(*section, r.childPath("section"));
    }
    e.boundaries =
        r.array<UsageHistory::Boundary>("boundaries", [](const JsonValue& v, const std::string& p) {
            return fromRawOrThrow<UsageHistory::Boundary>(kBoundaries, decodeString(v, p), p);
        });
    return e;
}

// Writes the fields decodeEntry reads. The date is written as seconds since the reference date,
// and an absent section omits the key rather than writing null.
void encodeEntry(JsonWriter& w, const UsageHistory::Entry& e) {
    w.beginObject();
    w.key("observedAt").number(e.observedAt.secondsSinceReferenceDate);
    w.key("trigger").string(rawText(e.trigger));
    w.key("outcome").string(rawText(e.outcome));
    if (e.section) {
        w.key("section");
        e.section->encode(w);
    }
    w.key("boundaries").beginArray();
    for (auto b : e.boundaries)
        w.string(rawText(b));
    w.endArray();
    w.endObject();
}

// Optional dates compare like optionals: absent equals only absent.
bool sameResets(const ProviderSection& p, const ProviderSection& c) {
    if (p.headlines.size() != c.headlines.size()) return false;
    for (size_t i = 0; i < p.headlines.size(); ++i) {
        if (p.headlines[i].resetsAt != c.headlines[i].resetsAt) return false;
        if (p.headlines[i].id != c.headlines[i].id) return false;
    }
    return true;
}

// A reset shows either as changed reset dates or as usage going back. Usage goes back when a meter
// or sub-meter fraction drops, or a headline's fraction left rises, matched by id. For example, a
// meter at 0.8 then 0.1 is a reset, while 0.3 then 0.5 is not.
bool windowWasReset(const ProviderSection& p, const ProviderSection& c) {
    if (!sameResets(p, c)) return true;
    for (const SectionMeter& cm : c.meters) {
        for (const SectionMeter& pm : p.meters) {
            if (pm.id == cm.id && pm.fraction > cm.fraction) return true;
        }
    }
    for (const SectionHeadline& ch : c.headlines) {
        auto ph = std::find_if(p.headlines.begin(), p.headlines.end(),
                               [&](const SectionHeadline& h) { return h.id == ch.id; });
        if (ph == p.headlines.end()) continue;
        if (ph->fractionLeft < ch.fractionLeft) return true;
        for (const SectionMeter& csub : ch.subMeters) {
            for (const SectionMeter& psub : ph->subMeters) {
                if (psub.id == csub.id && psub.fraction > csub.fraction) return true;
            }
        }
    }
    return false;
}

// Each state kind has an outcome; the return after the switch is reached only for a value outside
// the enum.
UsageHistory::Outcome outcomeOf(const ProviderSectionState& state) {
    switch (state.kind()) {
        case ProviderSectionState::Kind::populated:
            return UsageHistory::Outcome::success;
        case ProviderSectionState::Kind::notDetected:
            return UsageHistory::Outcome::notDetected;
        case ProviderSectionState::Kind::unavailable:
            return UsageHistory::Outcome::unavailable;
    }
    return UsageHistory::Outcome::success;
}

// This keeps the metrics in their order, so the comparison in boundaries() sees a reordering as a
// change.
std::vector<UsageHistoryContext::Metric> configurationMetrics(const UsageHistoryContext& context) {
    std::vector<UsageHistoryContext::Metric> out;
    for (const auto& m : context.metrics) {
        if (m.kind == UsageHistoryContext::Metric::Kind::configuration) out.push_back(m);
    }
    return out;
}

}  // namespace

std::string_view rawText(UsageHistory::Outcome outcome) {
    return kOutcomes[static_cast<size_t>(outcome)];
}
std::string_view rawText(UsageHistory::Boundary boundary) {
    return kBoundaries[static_cast<size_t>(boundary)];
}

UsageHistory::UsageHistory(std::optional<std::filesystem::path> directory)
    : directory_(directory ? std::move(directory) : defaultDirectory()) {}

std::vector<UsageHistory::Boundary> UsageHistory::boundaries(const ProviderSection& previous,
                                                             const ProviderSection& current) {
    using Source = UsageHistoryContext::Source;
    using Kind = UsageHistoryContext::Metric::Kind;
    // Without a context on both sides nothing can be compared, so no other check runs.
    if (!previous.historyContext || !current.historyContext) return {Boundary::identityUnknown};
    const UsageHistoryContext& p = *previous.historyContext;
    const UsageHistoryContext& c = *current.historyContext;
    // A change of source or account returns that single boundary at once; only the later checks
    // accumulate.
    if (p.source != c.source) return {Boundary::sourceChanged};

    std::vector<Boundary> result;
    if (p.accountScope.has_value() != c.accountScope.has_value() ||
        (p.accountScope && *p.accountScope != *c.accountScope)) {
        return {Boundary::accountChanged};
    }
    // Here neither side has an account. For the two endpoint sources this adds identityUnknown,
    // but comparison goes on.
    if (!p.accountScope && (c.source == Source::codexEndpoint || c.source == Source::claudeEndpoint)) {
        result.push_back(Boundary::identityUnknown);
    }

    if (windowWasReset(previous, current)) result.push_back(Boundary::windowReset);

    // Metrics pair up by id, unit and kind, and unpaired ones are skipped. A balance going from 10
    // to 25, or a cumulative counter going from 500 to 40, marks a discontinuity.
    for (const auto& cm : c.metrics) {
        auto pm = std::find_if(p.metrics.begin(), p.metrics.end(), [&](const UsageHistoryContext::Metric& m) {
            return m.id == cm.id && m.unit == cm.unit && m.kind == cm.kind;
        });
        if (pm == p.metrics.end()) continue;
        if (cm.kind == Kind::balance && pm->value < cm.value) result.push_back(Boundary::balanceIncreased);
        if (cm.kind == Kind::cumulative && cm.value < pm->value) result.push_back(Boundary::counterDecreased);
    }

    if (configurationMetrics(p) != configurationMetrics(c)) result.push_back(Boundary::configurationChanged);

    // The sort is by raw text, not enum order; for example, configurationChanged comes before
    // identityUnknown, which comes before windowReset. Repeats from several metrics become
    // adjacent, so unique removes them.
    std::sort(result.begin(), result.end(), [](Boundary a, Boundary b) { return rawText(a) < rawText(b); });
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// Invalid JSON throws, while an archive of another version returns nothing.
std::optional<std::vector<UsageHistory::Entry>> UsageHistory::decodeArchive(std::string_view data) {
    auto doc = JsonValue::parse(data);
    if (!doc) throw DecodingError(DecodingError::Reason::DataCorrupted, "", "The data isn't valid JSON.");
    JsonObjectReader r(*doc);
    // The version is looked at before anything else: an archive written by another version of
    // the app is none of ours to judge, whatever its entries hold.
    if (const JsonValue* version = doc->find("version"); version && !version->isNull()) {
        // A present, non-null version must be exactly the number 1; 1.5, 2 or a string all mean
        // another version's archive.
        const auto number = version->asDouble();
        if (!number || *number != 1) return std::nullopt;
    }
    if (r.integer("version") != 1) return std::nullopt;
    return r.array<Entry>("entries", decodeEntry);
}

// `failed`, when given, reports whether any value could not be encoded. The text is returned
// either way.
std::string UsageHistory::encodeArchive(const std::vector<Entry>& entries, bool* failed) {
    JsonWriter w;
    w.beginObject();
    w.key("version").integer(1);
    w.key("entries").beginArray();
    for (const Entry& e : entries)
        encodeEntry(w, e);
    w.endArray();
    w.endObject();
    if (failed) *failed = w.failed();
    return w.take();
}

// A file that is edited or replaced differs in some of device, inode, size or modification time
// from the stamp taken after the last write. A file that cannot be stat'ed has no stamp, which
// forces a read.
std::optional<UsageHistory::FileStamp> UsageHistory::stampOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool UsageHistory::record(const std::string& providerID, const ProviderSectionState& state,
                          UsageRefreshTrigger trigger, Date observedAt) {
    if (!isKnownProvider(providerID)) return false;
    if (!observedAt.isFinite()) return false;
    if (!directory_) return false;

    // The lock covers the read, the known_ cache and the write, so two records for one provider
    // cannot drop each other's entry.
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = *directory_ / (providerID + ".json");
    std::optional<std::vector<StoredEntry>> entries = storedEntries(providerID, file);
    if (!entries) return false;

    Entry entry;
    entry.observedAt = observedAt;
    entry.trigger = trigger;
    // This comparison must come before pruning, because the prune removes entries dated after
    // observedAt.
    if (!entries->empty() && entries->back().observedAt > observedAt) {
        entry.boundaries.push_back(Boundary::clockMovedBackwards);
    }

    // Keeps kRetentionSeconds back from observedAt and drops entries in the future. For example,
    // an observedAt of 3,000,000 s keeps entries from 408,000 s to 3,000,000 s.
    const Date oldest = observedAt.adding(-kRetentionSeconds);
    std::erase_if(*entries,
                  [&](const StoredEntry& e) { return e.observedAt < oldest || e.observedAt > observedAt; });

    entry.outcome = outcomeOf(state);
    if (const ProviderSection* section = state.section()) {
        entry.section = *section;
        addSectionBoundaries(*section, *entries, entry.boundaries);
    }
    return append(providerID, file, std::move(*entries), entry);
}

std::optional<std::vector<UsageHistory::StoredEntry>> UsageHistory::storedEntries(
    const std::string& providerID, const std::filesystem::path& file) {
    std::vector<StoredEntry> entries;
    const auto stamp = stampOf(file);
    auto known = known_.find(providerID);
    // The cached entries are moved out and the cache entry erased. append() restores them only
    // after a successful write, so a failed write leaves no stale copy.
    if (stamp && known != known_.end() && known->second.stamp == *stamp) {
        entries = std::move(known->second.entries);
        known_.erase(known);
        return entries;
    }
    known_.erase(providerID);
    FileReadResult read = readWholeFile(file);
    if (read.ok()) {
        try {
            auto decoded = decodeArchive(*read.data);
            if (!decoded) return std::nullopt;
            // Each entry is re-encoded once here, so later appends write its text back as it is.
            entries.reserve(decoded->size());
            for (const Entry& e : *decoded) {
                JsonWriter w;
                encodeEntry(w, e);
                entries.push_back({e.observedAt, e.outcome, w.take()});
            }
        } catch (const DecodingError&) {
            logger().error(kFailure);
            return std::nullopt;
        }
    } else if (!read.error.isNotFound()) {
        logger().error(kFailure);
        return std::nullopt;
    }
    return entries;
}

void UsageHistory::addSectionBoundaries(const ProviderSection& section,
                                        const std::vector<StoredEntry>& entries,
                                        std::vector<Boundary>& boundaries) {
    // The newest success is the baseline, even when failed entries follow it.
    auto lastSuccess = std::find_if(entries.rbegin(), entries.rend(),
                                    [](const StoredEntry& e) { return e.outcome == Outcome::success; });
    std::optional<ProviderSection> previous;
    if (lastSuccess != entries.rend()) {
        // Written by this object or validated when read, so it decodes.
        if (auto doc = JsonValue::parse(lastSuccess->json)) previous = decodeEntry(*doc, "").section;
    }
    if (previous) {
        for (auto b : UsageHistory::boundaries(*previous, section))
            boundaries.push_back(b);
    } else if (section.historyContext &&
               section.historyContext->source == UsageHistoryContext::Source::claudeEndpoint) {
        boundaries.push_back(Boundary::identityUnknown);
    }
    // refreshFailed marks a success that directly follows an entry that was not a success.
    if (!entries.empty() && entries.back().outcome != Outcome::success) {
        boundaries.push_back(Boundary::refreshFailed);
    }
}

bool UsageHistory::append(const std::string& providerID, const std::filesystem::path& file,
                          std::vector<StoredEntry> entries, const Entry& entry) {
    JsonWriter entryWriter;
    encodeEntry(entryWriter, entry);
    if (entryWriter.failed()) {
        logger().error(kFailure);
        return false;
    }
    entries.push_back({entry.observedAt, entry.outcome, entryWriter.take()});
    // Drops the oldest entries beyond kMaxEntries; for example, 10,001 entries lose the first one.
    if (entries.size() > kMaxEntries) {
        entries.erase(entries.begin(),
                      entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - kMaxEntries));
    }

    if (createDirectories(*directory_)) {
        logger().error(kFailure);
        return false;
    }
    // The views point into `entries`, which must stay unchanged until the write is done. The
    // pieces give the same shape encodeArchive writes.
    std::vector<std::string_view> pieces;
    pieces.reserve(entries.size() * 2 + 2);
    pieces.push_back("{\"version\":1,\"entries\":[");
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) pieces.push_back(",");
        pieces.push_back(entries[i].json);
    }
    pieces.push_back("]}");
    if (writeFileAtomically(file, pieces)) {
        logger().error(kFailure);
        return false;
    }
    // If the stamp cannot be taken the cache stays empty, and the next record reads the file.
    if (auto written = stampOf(file)) known_[providerID] = KnownArchive{*written, std::move(entries)};
    return true;
}

}  // namespace meterlark
