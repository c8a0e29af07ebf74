#include "Providers/Vibe/VibeSessionParser.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "Core/FileIO.h"
#include "Core/Iso8601.h"
#include "Core/UnicodeText.h"
#include "Providers/Vibe/VibeJournalReader.h"
#include "Providers/Vibe/VibeSessionSnapshot.h"
#include "Providers/Vibe/VibeText.h"
#include "System/Logger.h"

namespace meterlark::vibe_detail {
namespace {

namespace fs = std::filesystem;

// CURRENT's store_format must equal this text exactly; any other value, a missing value or a
// non-string value rejects the folder.
constexpr std::string_view kStoreFormat = "mistral.vibe.unified-session-store/v1";

// The times of meta.json: a fraction of a second is kept, and an offset lies no further from UTC
// than any time zone does.
constexpr Iso8601Rules kMetaTimeRules{Iso8601Rules::Offset::upTo18Hours, Iso8601Rules::Fraction::kept, true};

// Accepts exactly two ASCII digits and otherwise returns false with `value` untouched: "07" gives
// 7, while "7" and "0a" fail.
bool parseTwoDigits(std::string_view text, int& value) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return false;
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return true;
}

// Time of a usage record from the core input whose sequence is nearest; ties go to the core input
// earlier in the file.
class SequenceIndex {
  public:
    // Core inputs without a sequence are left out; `line` keeps the input's position in the file
    // for breaking ties.
    explicit SequenceIndex(const std::vector<CoreInputTime>& inputs) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].sequence) entries_.push_back({*inputs[i].sequence, i, inputs[i].time});
        }
        // The stable sort keeps equal sequences in file order, so unique() keeps the earliest line
        // of each.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
        // Of equal sequences only the first line can ever win.
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.sequence == b.sequence; }),
                       entries_.end());
    }

    bool empty() const { return entries_.empty(); }

    // Callers must check empty() first. With entries at 10 and 20: 15 is a tie that goes to the
    // entry from the earlier line, 14 takes 10's time, 25 takes 20's and 5 takes 10's.
    Date nearest(int64_t sequence) const {
        auto upper = std::lower_bound(entries_.begin(), entries_.end(), sequence,
                                      [](const Entry& e, int64_t s) { return e.sequence < s; });
        if (upper == entries_.end()) return std::prev(upper)->time;
        if (upper == entries_.begin()) return upper->time;
        auto lower = std::prev(upper);
        // Both are non-negative, so the differences cannot overflow.
        int64_t above = upper->sequence - sequence;
        int64_t below = sequence - lower->sequence;
        if (below < above) return lower->time;
        if (above < below) return upper->time;
        return lower->line < upper->line ? lower->time : upper->time;
    }

  private:
    struct Entry {
        int64_t sequence;
        size_t line;
        Date time;
    };
    std::vector<Entry> entries_;
};

std::optional<Date> isoDateValue(const JsonValue* value) {
    const std::string* text = value ? value->asString() : nullptr;
    if (text == nullptr) return std::nullopt;
    return VibeJournalAggregator::isoDate(*text);
}

// Both times must parse, or neither is used: a meta.json with only a start time gives no start
// either.
std::optional<std::pair<Date, Date>> sessionMetadata(const fs::path& folder) {
    std::optional<JsonValue> meta = metaObject(folder);
    if (!meta) return std::nullopt;
    std::optional<Date> start = isoDateValue(meta->find("start_time"));
    std::optional<Date> end = isoDateValue(meta->find("end_time"));
    if (!start || !end) return std::nullopt;
    return std::make_pair(*start, *end);
}

// Only .jsonl entries directly inside journal/ are taken. A missing journal folder gives an empty
// list without a log; any other listing error is logged and also gives an empty list, discarding
// files already found.
std::vector<fs::path> journalFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder / "journal", ec);
    if (ec == std::errc::no_such_file_or_directory) return files;  // a session without journals
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".jsonl") files.push_back(it->path());
    }
    if (ec) {
        journalLogger().error("Vibe journal listing failed for {}: {}", folder.filename().string(),
                              ec.message());
        return {};
    }
    // Orders names by byte comparison, so "10.jsonl" sorts before "9.jsonl".
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

// Journal totals of a session over all its files.
struct JournalSums {
    VibeTokenTotals totals;
    int64_t usageRows = 0;
};

// Adds one journal file's rows to the session. A row takes the time of the core input with its
// action id, else of the core input nearest in sequence, else the file's modification date; a row
// without any goes to the untimed remainder.
void addJournalRows(const fs::path& file, const JournalRecords& records,
                    const VibeJournalAggregator::ModificationDateSource& modificationDateSource,
                    ParsedSession& parsed, JournalSums& sums) {
    // The keys are views into the strings in `records`, so the map must not outlive them; emplace
    // keeps the first time seen for each id.
    std::unordered_map<std::string_view, Date> actionTimes;
    for (const CoreInputTime& input : records.coreInputs) {
        if (input.actionID) actionTimes.emplace(*input.actionID, input.time);  // the first time stays
    }
    SequenceIndex sequences(records.coreInputs);
    // An empty outer optional means the date has not been asked for yet; an empty inner one means
    // it was asked for and none came back. This keeps a failing source from being asked again for
    // each row.
    std::optional<std::optional<Date>> fileDate;  // asked for at most once per file

    for (const UsageRow& row : records.rows) {
        sums.totals += row.totals;
        sums.usageRows = saturatingAdd(sums.usageRows, 1);
        std::optional<Date> time;
        if (row.actionID) {
            if (auto it = actionTimes.find(*row.actionID); it != actionTimes.end()) time = it->second;
        }
        // A row without a sequence, or a file without sequenced core inputs, goes straight to the
        // file date.
        if (!time && row.sequence && !sequences.empty()) time = sequences.nearest(*row.sequence);
        if (!time) {
            if (!fileDate) fileDate = modificationDateSource ? modificationDateSource(file) : std::nullopt;
            time = *fileDate;
        }
        if (time) {
            parsed.timestampedRows.push_back({*time, row.totals});
        } else {
            // Untimed rows still count in sums and usageRows; only their place in time is lost.
            parsed.remainder += row.totals;
        }
    }
}

// The session's projected state, or nothing (logged) when it cannot be used.
std::optional<VibeSessionSnapshot> usableSnapshot(const fs::path& folder, const std::string& name) {
    // Any snapshot error is logged only at debug level and treated as having no snapshot.
    VibeSessionSnapshot::ReadResult read = VibeSessionSnapshot::read(folder);
    if (auto* error = std::get_if<VibeSnapshotError>(&read)) {
        journalLogger().debug("Vibe snapshot for {} not used, falling back to journal sums: {}", name,
                              error->description());
        return std::nullopt;
    }
    return std::get<VibeSessionSnapshot>(std::move(read));
}

}  // namespace

// A missing meta.json gives nothing without a log, and other read errors are logged; invalid JSON
// or a non-object also gives nothing, without a log.
std::optional<JsonValue> metaObject(const fs::path& folder) {
    FileReadResult file = readWholeFile(folder / "meta.json");
    if (!file.ok()) {
        if (!file.error.isNotFound()) {
            journalLogger().error("Vibe meta.json unreadable for {}: {}", folder.filename().string(),
                                  file.error.message);
        }
        return std::nullopt;
    }
    std::optional<JsonValue> value = JsonValue::parse(*file.data);
    if (!value || !value->isObject()) return std::nullopt;
    return value;
}

bool acceptsStoreFormat(const fs::path& folder) {
    FileReadResult file = readWholeFile(folder / "CURRENT");
    // A read failure or invalid JSON is logged as a notice; a valid file with the wrong or no
    // store_format rejects without a log.
    if (!file.ok()) {
        journalLogger().notice("Vibe CURRENT unreadable for {}: {}", folder.filename().string(),
                               file.error.message);
        return false;
    }
    std::optional<JsonValue> value = JsonValue::parse(*file.data);
    if (!value) {
        journalLogger().notice("Vibe CURRENT unreadable for {}: {}", folder.filename().string(),
                               "the content is not valid JSON");
        return false;
    }
    const JsonValue* format = value->find("store_format");
    const std::string* text = format ? format->asString() : nullptr;
    return text != nullptr && *text == kStoreFormat;
}

// malformedRecords is added to, never reset, so one counter can span many sessions, and the
// reader's buffer is reused from file to file.
ParsedSession parseSession(const fs::path& folder,
                           const VibeJournalAggregator::ModelNameSource& modelNameSource,
                           const VibeJournalAggregator::ModificationDateSource& modificationDateSource,
                           JournalReader& reader, int64_t& malformedRecords) {
    std::string name = folder.filename().string();
    std::optional<std::pair<Date, Date>> metadata = sessionMetadata(folder);

    ParsedSession parsed;
    JournalSums sums;
    for (const fs::path& file : journalFiles(folder)) {
        JournalRecords records;
        reader.read(file, records);
        malformedRecords = saturatingAdd(malformedRecords, records.malformed);
        addJournalRows(file, records, modificationDateSource, parsed, sums);
    }
    // The snapshot is read after the journals; only its token usage and root session id are used.
    std::optional<VibeSessionSnapshot> snapshot = usableSnapshot(folder, name);

    VibeSessionUsage& session = parsed.session;
    session.id = name;
    session.modelName = modelNameSource ? modelNameSource(name, folder) : std::nullopt;
    if (metadata) {
        session.startedAt = metadata->first;
        session.endedAt = metadata->second;
    }
    session.usageRows = sums.usageRows;
    // A snapshot without token usage still supplies rootSessionID, but the totals then fall back
    // to the journal sums.
    session.totals = snapshot && snapshot->tokenUsage ? *snapshot->tokenUsage : sums.totals;
    if (snapshot) session.rootSessionID = snapshot->rootSessionID;
    // True only when no usable snapshot was read; a snapshot that lacks token usage still leaves
    // this false even though the journal sums were used.
    parsed.usedSnapshotFallback = !snapshot.has_value();
    return parsed;
}

}  // namespace meterlark::vibe_detail

// ---------------------------------------------------------------------------------------------
// The aggregator's readers of a session folder's own files.

namespace meterlark {

std::optional<std::string> VibeJournalAggregator::readModelName(const std::string&,
                                                                const std::filesystem::path& folder) {
    std::optional<JsonValue> meta = vibe_detail::metaObject(folder);
    if (!meta) return std::nullopt;
    // The candidates are in priority order; a missing key adds a null entry, which the loop below
    // skips like any non-string.
    std::vector<const JsonValue*> candidates{meta->find("model_name")};
    if (const JsonValue* config = meta->find("config"); config && config->isObject()) {
        candidates.push_back(config->find("model_name"));
        // Where Vibe 3.x names the model.
        candidates.push_back(config->find("active_model"));
    }
    for (const JsonValue* candidate : candidates) {
        const std::string* text = candidate ? candidate->asString() : nullptr;
        // Blankness is judged after trimming, but the text is returned untrimmed.
        if (text != nullptr && !trimWhiteSpaceAndNewlines(*text).empty()) return *text;
    }
    return std::nullopt;
}

std::optional<Date> VibeJournalAggregator::fileModificationDate(const std::filesystem::path& file) {
    // A stat failure is logged and gives no date; st_mtim supplies seconds plus nanoseconds.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        vibe_detail::journalLogger().error("Vibe file date unreadable: {}", file.filename().string());
        return std::nullopt;
    }
    double seconds =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return Date::fromUnix(seconds);
}

std::optional<int> VibeJournalAggregator::parseTimeZone(std::string_view text) {
    // A trailing 'Z' is checked before the length, so "Z" on its own gives 0.
    if (!text.empty() && text.back() == 'Z') return 0;
    if (text.size() < 6) return std::nullopt;
    // For example, "...12:00:00+02:30" takes "+02:30", giving hours 2 and minutes 30; the
    // character between them is not examined.
    std::string_view zone = text.substr(text.size() - 6);
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    int hours = 0, minutes = 0;
    if (!vibe_detail::parseTwoDigits(zone.substr(1, 2), hours) ||
        !vibe_detail::parseTwoDigits(zone.substr(4, 2), minutes)) {
        return std::nullopt;
    }
    // The offset is checked under the same offset rule as meta.json times.
    return iso8601OffsetSeconds(zone[0] == '-', hours, minutes, vibe_detail::kMetaTimeRules.offset);
}

std::optional<Date> VibeJournalAggregator::isoDate(std::string_view text) {
    // Uses the meta.json rules, so a fraction of a second is kept in the resulting date.
    std::optional<Iso8601Time> time = readIso8601(text, vibe_detail::kMetaTimeRules);
    if (!time) return std::nullopt;
    return time->date();
}

}  // namespace meterlark
