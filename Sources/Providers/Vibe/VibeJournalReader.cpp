#include "Providers/Vibe/VibeJournalReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <simdjson.h>

#include "Core/FileIO.h"
#include "Core/JsonValue.h"
#include "Core/Saturating.h"
#include "Core/TextLines.h"
#include "Core/UnicodeText.h"
#include "Providers/Vibe/VibeJournalTally.h"
#include "Providers/Vibe/VibeText.h"
#include "System/Logger.h"

namespace meterlark::vibe_detail {
namespace {

namespace fs = std::filesystem;
namespace dom = simdjson::dom;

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

template <typename Node>
void takeRecord(const Node& record, JournalRecords& out) {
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

}  // namespace

// The file lands in a buffer that is reused from file to file and always has simdjson's padding
// behind its content, so every line is parsed where it lies, without a copy.
struct JournalReader::State {
    void read(const fs::path& file, JournalRecords& out) {
        std::optional<std::string> failure = load(file);
        if (failure) {
            journalLogger().error("Vibe journal file unreadable: {}: {}", file.filename().string(), *failure);
            out.malformed = saturatingAdd(out.malformed, 1);
            return;
        }
        takeBuffer(out);
    }

    void read(std::string_view bytes, JournalRecords& out) {
        reserve(bytes.size());
        if (!bytes.empty()) std::memcpy(buffer_.get(), bytes.data(), bytes.size());
        size_ = bytes.size();
        takeBuffer(out);
    }

    void takeBuffer(JournalRecords& out) {
        if (!isValidUTF8(std::string_view(buffer_.get(), size_))) {
            std::string replaced = replacingInvalidUTF8(std::string_view(buffer_.get(), size_));
            reserve(replaced.size());
            std::memcpy(buffer_.get(), replaced.data(), replaced.size());
            size_ = replaced.size();
        }
        std::string_view text(buffer_.get(), size_);

        // Every line feed ends a line; a carriage return before it is trimmed with the other white
        // space, so journals written with CRLF line ends read like any other.
        for (std::string_view raw : TextLines(text)) {
            std::string_view line = trimWhiteSpaceAndNewlines(raw);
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

    void parseLine(std::string_view line, JournalRecords& out) {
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

const Logger& journalLogger() {
    static const Logger instance("VibeJournal");
    return instance;
}

JournalReader::JournalReader() : state_(std::make_unique<State>()) {}

JournalReader::~JournalReader() = default;

void JournalReader::read(const std::filesystem::path& file, JournalRecords& out) {
    state_->read(file, out);
}

void JournalReader::read(std::string_view bytes, JournalRecords& out) {
    state_->read(bytes, out);
}

JournalTally tallyJournal(std::string_view bytes) {
    JournalRecords records;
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

}  // namespace meterlark::vibe_detail
