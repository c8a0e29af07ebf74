#include "Services/Vibe/VibeJournalAggregator.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <simdjson.h>

#include "Platform/Logger.h"
#include "Platform/Paths.h"
#include "Services/Vibe/VibeJournalTally.h"
#include "Services/Vibe/VibeRateCard.h"
#include "Services/Vibe/VibeSessionSnapshot.h"
#include "Services/Vibe/VibeText.h"
#include "Support/UnicodeText.h"
#include "Support/CivilTime.h"
#include "Support/FileIO.h"
#include "Support/JsonValue.h"

namespace meterlark {
namespace {

namespace fs = std::filesystem;
namespace dom = simdjson::dom;

constexpr std::string_view kStoreFormat = "mistral.vibe.unified-session-store/v1";

const Logger& logger() {
    static const Logger instance("VibeJournal");
    return instance;
}

// ---------------------------------------------------------------------------------------------
// Journal records are read through one of two views of a parsed line: simdjson's DOM (the fast
// path) or a JsonValue (lines the DOM cannot hold, such as integers beyond 64 bits). Both look
// keys up with the last occurrence winning, as the small-file reader does.

class DomNode {
  public:
    DomNode() = default;
    explicit DomNode(dom::element element) : element_(element), present_(true) {}

    bool isObject() const { return present_ && element_.type() == dom::element_type::OBJECT; }

    DomNode find(std::string_view key) const {
        if (!isObject()) return {};
        DomNode found;
        for (dom::key_value_pair field : object()) {
            if (field.key == key) found = DomNode(field.value);
        }
        return found;
    }

    template <typename F>
    void forEachField(F&& body) const {
        if (!isObject()) return;
        for (dom::key_value_pair field : object())
            body(field.key, DomNode(field.value));
    }

    std::optional<std::string_view> string() const {
        if (!present_ || element_.type() != dom::element_type::STRING) return std::nullopt;
        return element_.get_string().value_unsafe();
    }

    std::optional<int64_t> nonnegativeInt() const {
        // Integer literals that fit a signed 64-bit integer are INT64; larger ones are UINT64 and
        // numbers with a fraction or exponent DOUBLE, both refused.
        if (!present_ || element_.type() != dom::element_type::INT64) return std::nullopt;
        int64_t value = element_.get_int64().value_unsafe();
        if (value < 0) return std::nullopt;
        return value;
    }

  private:
    dom::object object() const { return element_.get_object().value_unsafe(); }

    dom::element element_;
    bool present_ = false;
};

class TreeNode {
  public:
    TreeNode() = default;
    explicit TreeNode(const JsonValue* value) : value_(value) {}

    bool isObject() const { return value_ != nullptr && value_->isObject(); }
    TreeNode find(std::string_view key) const { return TreeNode(isObject() ? value_->find(key) : nullptr); }

    template <typename F>
    void forEachField(F&& body) const {
        if (!isObject()) return;
        for (const JsonValue::Member& member : *value_->asObject())
            body(std::string_view(member.first), TreeNode(&member.second));
    }

    std::optional<std::string_view> string() const {
        const std::string* text = value_ ? value_->asString() : nullptr;
        if (text == nullptr) return std::nullopt;
        return std::string_view(*text);
    }

    std::optional<int64_t> nonnegativeInt() const { return vibe_detail::nonnegativeInt(value_); }

  private:
    const JsonValue* value_ = nullptr;
};

struct UsageRow {
    std::optional<std::string> actionID;
    std::optional<int64_t> sequence;
    VibeTokenTotals totals;
};

struct CoreInputTime {
    std::optional<std::string> actionID;
    std::optional<int64_t> sequence;
    Date time;
};

enum class UsageExtractionKind { usage, absent, malformed };

struct UsageExtraction {
    UsageExtractionKind kind = UsageExtractionKind::absent;
    VibeTokenTotals totals;
};

template <typename Node>
UsageExtraction extractUsage(const Node& record) {
    Node result = record.find("payload").find("result");
    Node usage = result.find("usage");
    // Vibe 3.x nests the completion one level deeper: payload.result.result.usage.
    if (!usage.isObject()) usage = result.find("result").find("usage");
    if (!usage.isObject()) return {};
    // The last occurrence of a repeated key is the one that counts.
    std::array<std::optional<Node>, 4> values;
    constexpr std::array<std::string_view, 4> keys = {"input_tokens", "cached_input_tokens", "output_tokens",
                                                      "reasoning_tokens"};
    usage.forEachField([&](std::string_view key, const Node& value) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (key == keys[i]) values[i] = value;
        }
    });
    std::array<int64_t, 4> counts = {0, 0, 0, 0};
    bool any = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!values[i]) continue;
        std::optional<int64_t> count = values[i]->nonnegativeInt();
        if (!count) return {UsageExtractionKind::malformed, {}};
        counts[i] = *count;
        any = true;
    }
    if (!any) return {UsageExtractionKind::malformed, {}};
    return {UsageExtractionKind::usage, VibeTokenTotals{counts[0], counts[1], counts[2], counts[3]}};
}

template <typename Node>
std::optional<std::string> payloadString(const Node& record, std::string_view key) {
    Node payload = record.find("payload");
    if (!payload.isObject()) return std::nullopt;
    std::optional<std::string_view> text = payload.find(key).string();
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

template <typename Node>
std::optional<Date> timeFromMilliseconds(const Node& value) {
    std::optional<int64_t> milliseconds = value.nonnegativeInt();
    if (!milliseconds || *milliseconds < 1) return std::nullopt;
    return Date::fromUnix(static_cast<double>(*milliseconds) / 1000.0);
}

template <typename Node>
std::optional<CoreInputTime> parseCoreInput(const Node& record) {
    Node payload = record.find("payload");
    if (!payload.isObject()) return std::nullopt;
    std::optional<std::string> actionID;
    if (std::optional<std::string_view> id = payload.find("action_id").string()) actionID = std::string(*id);
    Node input = payload.find("input");
    if (std::optional<std::string_view> id = input.find("command").find("action_id").string();
        id && !id->empty()) {
        actionID = std::string(*id);
    }
    std::optional<Date> time = timeFromMilliseconds(input.find("determinism").find("time_unix_ms"));
    if (!time) time = timeFromMilliseconds(payload.find("time_unix_ms"));
    if (!time) return std::nullopt;
    return CoreInputTime{std::move(actionID), record.find("sequence").nonnegativeInt(), *time};
}

struct FileRecords {
    std::vector<UsageRow> rows;
    std::vector<CoreInputTime> coreInputs;
    int64_t malformed = 0;
};

template <typename Node>
void takeRecord(const Node& record, FileRecords& out) {
    std::optional<std::string_view> type = record.find("type").string();
    if (!type) return;
    if (*type == "action_result") {
        UsageExtraction usage = extractUsage(record);
        switch (usage.kind) {
            case UsageExtractionKind::usage:
                out.rows.push_back(UsageRow{payloadString(record, "action_id"),
                                            record.find("sequence").nonnegativeInt(), usage.totals});
                break;
            case UsageExtractionKind::malformed:
                out.malformed = saturatingAdd(out.malformed, 1);
                break;
            case UsageExtractionKind::absent:
                break;
        }
    } else if (*type == "core_input") {
        if (std::optional<CoreInputTime> input = parseCoreInput(record))
            out.coreInputs.push_back(std::move(*input));
    }
}

// Replaces every maximal ill-formed UTF-8 subsequence with U+FFFD, as a lenient UTF-8 decoder does.
std::string replacingInvalidUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 16);
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        size_t length = 1;
        bool complete = need > 0;
        for (size_t k = 1; k <= need; ++k) {
            if (i + k >= bytes.size()) {
                complete = false;
                break;
            }
            unsigned char next = byte(i + k);
            unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
            if (next < low || next > high) {
                complete = false;
                break;
            }
            ++length;
        }
        if (complete) {
            out.append(bytes.substr(i, length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        i += length;
    }
    return out;
}

// Reads one journal file into its usage rows and core inputs. The file lands in a buffer that is
// reused from file to file and always has simdjson's padding behind its content, so every line is
// parsed where it lies, without a copy.
class JournalReader {
  public:
    void read(const fs::path& file, FileRecords& out) {
        std::optional<std::string> failure = load(file);
        if (failure) {
            logger().error("Vibe journal file unreadable: {}: {}", file.filename().string(), *failure);
            out.malformed = saturatingAdd(out.malformed, 1);
            return;
        }
        takeBuffer(out);
    }

    void read(std::string_view bytes, FileRecords& out) {
        reserve(bytes.size());
        if (!bytes.empty()) std::memcpy(buffer_.get(), bytes.data(), bytes.size());
        size_ = bytes.size();
        takeBuffer(out);
    }

  private:
    void takeBuffer(FileRecords& out) {
        if (!simdjson::validate_utf8(buffer_.get(), size_)) {
            std::string replaced = replacingInvalidUTF8(std::string_view(buffer_.get(), size_));
            reserve(replaced.size());
            std::memcpy(buffer_.get(), replaced.data(), replaced.size());
            size_ = replaced.size();
        }
        std::string_view text(buffer_.get(), size_);

        // Every line feed ends a line; a carriage return before it is trimmed with the other white
        // space, so journals written with CRLF line ends read like any other.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = trimWhiteSpaceAndNewlines(text.substr(start, end - start));
            start = end + 1;
            if (!line.empty()) parseLine(line, out);
        }
    }

    // Room for `size` bytes of content plus the padding, which the parser may read past a line.
    void reserve(size_t size) {
        size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed <= capacity_) return;
        capacity_ = std::max(needed, capacity_ * 2);
        buffer_ = std::make_unique<char[]>(capacity_);
    }

    // The whole file into the buffer; a failure's description otherwise. Only a regular file is
    // read: a device would never end and a named pipe would stall the scan.
    std::optional<std::string> load(const fs::path& file) {
        size_ = 0;
        auto read = readRegularFile(file, [this](size_t capacity, size_t filled) -> char* {
            if (capacity + simdjson::SIMDJSON_PADDING > capacity_) {
                std::unique_ptr<char[]> old = std::move(buffer_);
                reserve(capacity);
                if (filled > 0) std::memcpy(buffer_.get(), old.get(), filled);
            }
            return buffer_.get();
        });
        if (const auto* error = std::get_if<FileError>(&read)) return error->message;
        size_ = std::get<size_t>(read);
        return std::nullopt;
    }

    void parseLine(std::string_view line, FileRecords& out) {
        dom::element root;
        simdjson::error_code error = parser_.parse(line.data(), line.size(), false).get(root);
        if (error == simdjson::SUCCESS) {
            DomNode node(root);
            if (!node.isObject()) {
                out.malformed = saturatingAdd(out.malformed, 1);
                return;
            }
            takeRecord(node, out);
            return;
        }
        if (error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) {
            // The DOM holds no integer beyond 64 bits; such a line is still valid JSON, and only the
            // field holding the number is refused.
            std::optional<JsonValue> value = JsonValue::parse(line);
            if (value && value->isObject()) {
                takeRecord(TreeNode(&*value), out);
                return;
            }
        }
        out.malformed = saturatingAdd(out.malformed, 1);
    }

    dom::parser parser_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// Time of a usage record from the core input whose sequence is nearest; ties go to the core input
// earlier in the file.
class SequenceIndex {
  public:
    explicit SequenceIndex(const std::vector<CoreInputTime>& inputs) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].sequence) entries_.push_back({*inputs[i].sequence, i, inputs[i].time});
        }
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
        // Of equal sequences only the first line can ever win.
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.sequence == b.sequence; }),
                       entries_.end());
    }

    bool empty() const { return entries_.empty(); }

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

struct ParsedSession {
    VibeSessionUsage session;
    std::vector<VibeSessionTimeline::TimestampedRow> timestampedRows;
    VibeTokenTotals remainder;
    bool usedSnapshotFallback = false;
};

std::optional<JsonValue> metaObject(const fs::path& folder) {
    FileReadResult file = readWholeFile(folder / "meta.json");
    if (!file.ok()) {
        if (!file.error.isNotFound()) {
            logger().error("Vibe meta.json unreadable for {}: {}", folder.filename().string(),
                           file.error.message);
        }
        return std::nullopt;
    }
    std::optional<JsonValue> value = JsonValue::parse(*file.data);
    if (!value || !value->isObject()) return std::nullopt;
    return value;
}

std::optional<Date> isoDateValue(const JsonValue* value) {
    const std::string* text = value ? value->asString() : nullptr;
    if (text == nullptr) return std::nullopt;
    return VibeJournalAggregator::isoDate(*text);
}

std::optional<std::pair<Date, Date>> sessionMetadata(const fs::path& folder) {
    std::optional<JsonValue> meta = metaObject(folder);
    if (!meta) return std::nullopt;
    std::optional<Date> start = isoDateValue(meta->find("start_time"));
    std::optional<Date> end = isoDateValue(meta->find("end_time"));
    if (!start || !end) return std::nullopt;
    return std::make_pair(*start, *end);
}

bool acceptsStoreFormat(const fs::path& folder) {
    FileReadResult file = readWholeFile(folder / "CURRENT");
    if (!file.ok()) {
        logger().notice("Vibe CURRENT unreadable for {}: {}", folder.filename().string(), file.error.message);
        return false;
    }
    std::optional<JsonValue> value = JsonValue::parse(*file.data);
    if (!value) {
        logger().notice("Vibe CURRENT unreadable for {}: {}", folder.filename().string(),
                        "the content is not valid JSON");
        return false;
    }
    const JsonValue* format = value->find("store_format");
    const std::string* text = format ? format->asString() : nullptr;
    return text != nullptr && *text == kStoreFormat;
}

std::vector<fs::path> journalFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder / "journal", ec);
    if (ec == std::errc::no_such_file_or_directory) return files;  // a session without journals
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".jsonl") files.push_back(it->path());
    }
    if (ec) {
        logger().error("Vibe journal listing failed for {}: {}", folder.filename().string(), ec.message());
        return {};
    }
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

ParsedSession parseSession(const fs::path& folder,
                           const VibeJournalAggregator::ModelNameSource& modelNameSource,
                           const VibeJournalAggregator::ModificationDateSource& modificationDateSource,
                           JournalReader& reader, int64_t& malformedRecords) {
    std::string name = folder.filename().string();
    std::optional<std::pair<Date, Date>> metadata = sessionMetadata(folder);

    ParsedSession parsed;
    VibeTokenTotals journalSums;
    int64_t usageRows = 0;

    for (const fs::path& file : journalFiles(folder)) {
        FileRecords records;
        reader.read(file, records);
        malformedRecords = saturatingAdd(malformedRecords, records.malformed);

        std::unordered_map<std::string_view, Date> actionTimes;
        for (const CoreInputTime& input : records.coreInputs) {
            if (input.actionID) actionTimes.emplace(*input.actionID, input.time);  // the first time stays
        }
        SequenceIndex sequences(records.coreInputs);
        std::optional<std::optional<Date>> fileDate;  // asked for at most once per file

        for (const UsageRow& row : records.rows) {
            journalSums += row.totals;
            usageRows = saturatingAdd(usageRows, 1);
            std::optional<Date> time;
            if (row.actionID) {
                if (auto it = actionTimes.find(*row.actionID); it != actionTimes.end()) time = it->second;
            }
            if (!time && row.sequence && !sequences.empty()) time = sequences.nearest(*row.sequence);
            if (!time) {
                if (!fileDate)
                    fileDate = modificationDateSource ? modificationDateSource(file) : std::nullopt;
                time = *fileDate;
            }
            if (time) {
                parsed.timestampedRows.push_back({*time, row.totals});
            } else {
                parsed.remainder += row.totals;
            }
        }
    }

    std::optional<VibeSessionSnapshot> snapshot;
    VibeSessionSnapshot::ReadResult read = VibeSessionSnapshot::read(folder);
    if (auto* error = std::get_if<VibeSnapshotError>(&read)) {
        logger().debug("Vibe snapshot for {} not used, falling back to journal sums: {}", name,
                       error->description());
    } else {
        snapshot = std::get<VibeSessionSnapshot>(std::move(read));
    }

    VibeSessionUsage& session = parsed.session;
    session.id = name;
    session.modelName = modelNameSource ? modelNameSource(name, folder) : std::nullopt;
    if (metadata) {
        session.startedAt = metadata->first;
        session.endedAt = metadata->second;
    }
    session.usageRows = usageRows;
    session.totals = snapshot && snapshot->tokenUsage ? *snapshot->tokenUsage : journalSums;
    if (snapshot) session.rootSessionID = snapshot->rootSessionID;
    parsed.usedSnapshotFallback = !snapshot.has_value();
    return parsed;
}

// A sub-session without a priced model of its own takes its root's.
void resolveModels(std::vector<ParsedSession>& sessions) {
    std::map<std::string, std::optional<std::string>, std::less<>> models;
    for (const ParsedSession& parsed : sessions)
        models.emplace(parsed.session.id, parsed.session.modelName);
    for (ParsedSession& parsed : sessions) {
        VibeSessionUsage& session = parsed.session;
        std::vector<const std::string*> candidates;
        if (session.modelName) candidates.push_back(&*session.modelName);
        if (session.rootSessionID && *session.rootSessionID != session.id) {
            auto it = models.find(*session.rootSessionID);
            if (it != models.end() && it->second) candidates.push_back(&*it->second);
        }
        if (candidates.empty()) {
            session.modelName = std::nullopt;
            continue;
        }
        const std::string* picked = candidates.front();
        for (const std::string* candidate : candidates) {
            if (VibeRateCard::lookup(*candidate)) {
                picked = candidate;
                break;
            }
        }
        std::string value = *picked;  // may point into `models`, which outlives this
        session.modelName = std::move(value);
    }
}

VibeWindowTotals window(Date cutoff, const std::vector<VibeSessionTimeline>& timelines) {
    VibeWindowTotals result;
    for (const VibeSessionTimeline& timeline : timelines) {
        VibeTokenTotals share;
        for (const VibeSessionTimeline::TimestampedRow& row : timeline.timestampedRows) {
            if (row.timestamp >= cutoff) {
                result.attributed += row.totals;
                share += row.totals;
            }
        }
        if (!timeline.remainder.isZero()) {
            if (!timeline.endedAt) {
                result.unattributed += timeline.remainder;
                share += timeline.remainder;
            } else if (*timeline.endedAt >= cutoff) {
                result.attributed += timeline.remainder;
                share += timeline.remainder;
            }
        }
        if (!share.isZero()) result.sessionTotals.push_back({timeline.sessionID, timeline.modelName, share});
    }
    return result;
}

bool parseTwoDigits(std::string_view text, int& value) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return false;
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// \A[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(?:\.[0-9]+)?(?:Z|[+-][0-9]{2}:[0-9]{2})\z
bool matchesTimestampPattern(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !isDigit(text[i]) : text[i] != shape[i]) return false;
    }
    size_t i = shape.size();
    if (i < text.size() && text[i] == '.') {
        size_t digits = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i == digits) return false;
    }
    std::string_view zone = text.substr(i);
    if (zone == "Z") return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && isDigit(zone[1]) && isDigit(zone[2]) &&
           zone[3] == ':' && isDigit(zone[4]) && isDigit(zone[5]);
}

}  // namespace

vibe_detail::JournalTally vibe_detail::tallyJournal(std::string_view bytes) {
    FileRecords records;
    JournalReader reader;
    reader.read(bytes, records);
    JournalTally tally;
    tally.malformed = records.malformed;
    tally.coreInputs = static_cast<int64_t>(records.coreInputs.size());
    for (const UsageRow& row : records.rows) {
        tally.totals += row.totals;
        tally.usageRows = saturatingAdd(tally.usageRows, 1);
    }
    return tally;
}

// ---------------------------------------------------------------------------------------------

int64_t VibeUsageReport::rootSessionCount() const {
    std::set<std::string_view> ids;
    for (const VibeSessionUsage& session : sessions)
        ids.insert(session.id);
    int64_t count = 0;
    for (const VibeSessionUsage& session : sessions) {
        if (!session.rootSessionID || *session.rootSessionID == session.id ||
            !ids.contains(*session.rootSessionID)) {
            ++count;
        }
    }
    return count;
}

VibeWindowTotals VibeUsageReport::window(Date cutoff) const {
    return meterlark::window(cutoff, timelines);
}

VibeJournalAggregator::VibeJournalAggregator() : VibeJournalAggregator(defaultStoreRoot()) {}

VibeJournalAggregator::VibeJournalAggregator(std::filesystem::path storeRoot, ModelNameSource modelNameSource,
                                             ModificationDateSource modificationDateSource, Clock now)
    : storeRoot_(std::move(storeRoot)),
      modelNameSource_(std::move(modelNameSource)),
      modificationDateSource_(std::move(modificationDateSource)),
      now_(std::move(now)) {}

const std::filesystem::path& VibeJournalAggregator::defaultStoreRoot() {
    static const fs::path root = [] {
        std::optional<fs::path> home = paths::homeDirectory();
        return home ? *home / ".vibe" / "logs" / "session" / "unified" : fs::path();
    }();
    return root;
}

VibeUsageReport VibeJournalAggregator::scan(std::stop_token stop) const {
    VibeUsageReport report;
    report.scannedAt = now_ ? now_() : Date::now();

    std::error_code ec;
    if (storeRoot_.empty() || !fs::is_directory(storeRoot_, ec)) {
        logger().notice("Vibe session store not detected");
        return report;
    }
    report.detected = true;

    std::vector<fs::path> folders;
    fs::directory_iterator it(storeRoot_, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statusError;
        // A link is not a session folder: the store keeps its sessions as real folders, and
        // following links would read outside it.
        fs::file_status status = it->symlink_status(statusError);
        if (statusError) {
            logger().error("Vibe store entry unreadable: {}", it->path().filename().string());
            continue;
        }
        if (fs::is_directory(status)) folders.push_back(it->path());
    }
    if (ec) {
        logger().error("Vibe session store listing failed: {}", ec.message());
        folders.clear();
    }
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });

    std::vector<ParsedSession> parsed;
    int64_t fallbacks = 0;
    JournalReader reader;
    for (const fs::path& folder : folders) {
        if (stop.stop_requested()) break;
        if (!acceptsStoreFormat(folder)) {
            report.skippedSessions = saturatingAdd(report.skippedSessions, 1);
            continue;
        }
        int64_t malformed = 0;
        parsed.push_back(parseSession(folder, modelNameSource_, modificationDateSource_, reader, malformed));
        report.malformedRecords = saturatingAdd(report.malformedRecords, malformed);
        if (parsed.back().usedSnapshotFallback) ++fallbacks;
    }
    resolveModels(parsed);

    logger().notice("Vibe scan: sessions {}, skipped {}, malformed {}, snapshot fallbacks {}", parsed.size(),
                    report.skippedSessions, report.malformedRecords, fallbacks);

    report.sessions.reserve(parsed.size());
    report.timelines.reserve(parsed.size());
    for (ParsedSession& session : parsed) {
        report.totals += session.session.totals;
        report.timelines.push_back(
            VibeSessionTimeline{session.session.id, session.session.modelName, session.session.endedAt,
                                std::move(session.timestampedRows), session.remainder});
        report.sessions.push_back(std::move(session.session));
    }
    report.last24Hours = report.window(report.scannedAt.adding(-86'400));
    report.last7Days = report.window(report.scannedAt.adding(-604'800));
    return report;
}

std::optional<std::string> VibeJournalAggregator::readModelName(const std::string&,
                                                                const std::filesystem::path& folder) {
    std::optional<JsonValue> meta = metaObject(folder);
    if (!meta) return std::nullopt;
    std::vector<const JsonValue*> candidates{meta->find("model_name")};
    if (const JsonValue* config = meta->find("config"); config && config->isObject()) {
        candidates.push_back(config->find("model_name"));
        // Where Vibe 3.x names the model.
        candidates.push_back(config->find("active_model"));
    }
    for (const JsonValue* candidate : candidates) {
        const std::string* text = candidate ? candidate->asString() : nullptr;
        if (text != nullptr && !trimWhiteSpaceAndNewlines(*text).empty()) return *text;
    }
    return std::nullopt;
}

std::optional<Date> VibeJournalAggregator::fileModificationDate(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        logger().error("Vibe file date unreadable: {}", file.filename().string());
        return std::nullopt;
    }
    double seconds =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return Date::fromUnix(seconds);
}

std::optional<int64_t> VibeJournalAggregator::nonnegativeInt(const JsonValue* value) {
    return vibe_detail::nonnegativeInt(value);
}

std::optional<int> VibeJournalAggregator::parseTimeZone(std::string_view text) {
    if (!text.empty() && text.back() == 'Z') return 0;
    if (text.size() < 6) return std::nullopt;
    std::string_view zone = text.substr(text.size() - 6);
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    int hours = 0, minutes = 0;
    if (!parseTwoDigits(zone.substr(1, 2), hours) || !parseTwoDigits(zone.substr(4, 2), minutes))
        return std::nullopt;
    if (minutes >= 60) return std::nullopt;
    int offset = hours * 3600 + minutes * 60;
    if (offset > 18 * 3600) return std::nullopt;  // no time zone lies further from UTC
    return zone[0] == '-' ? -offset : offset;
}

std::optional<Date> VibeJournalAggregator::isoDate(std::string_view text) {
    if (!matchesTimestampPattern(text)) return std::nullopt;
    auto number = [&](size_t at, size_t length) {
        int value = 0;
        std::from_chars(text.data() + at, text.data() + at + length, value);
        return value;
    };
    CivilDateTime fields{number(0, 4),  number(5, 2),  number(8, 2),
                         number(11, 2), number(14, 2), number(17, 2)};
    std::optional<int> offset = parseTimeZone(text);
    if (!offset) return std::nullopt;
    // Only a real civil time passes: 30 February, hour 24 or second 60 do not.
    std::optional<int64_t> local = unixSecondsFromValidCivil(fields);
    if (!local) return std::nullopt;
    double seconds = static_cast<double>(*local - *offset);
    if (text.size() > 19 && text[19] == '.') {
        size_t end = 20;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        std::string fraction = "0.";
        fraction.append(text.substr(20, end - 20));
        double value = 0;
        std::from_chars(fraction.data(), fraction.data() + fraction.size(), value);
        seconds += value;
    }
    return Date::fromUnix(seconds);
}

}  // namespace meterlark
