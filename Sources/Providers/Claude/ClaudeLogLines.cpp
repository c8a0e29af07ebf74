/*
 * Tallies Claude Code log lines. LineTallier splits a piece of text into lines and parses each as
 * JSON, using simdjson and falling back to the slower JsonValue tree for numbers simdjson cannot
 * store. Each counted line goes into a FileTally: lines without a message id add to plain totals,
 * and lines with one go into a KeyTable entry keyed by a 128-bit digest of the message and request
 * ids. KeyTable is an open-addressing table that keeps per-field maxima and the latest timestamp
 * for each key. LineBuffer owns the memory that lines are read into: an anonymous mapping that
 * doubles as it grows, followed by page-rounded padding so the parser may read past a line's end.
 */
#include "Providers/Claude/ClaudeLogLines.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <climits>

#include <simdjson.h>
#include <xxhash.h>

#include "Core/JsonValue.h"
#include "Providers/Claude/ClaudeTimestamps.h"

namespace meterlark::claude_log {

namespace dom = simdjson::dom;

// --- KeyTable

std::pair<KeyTable::Slot*, bool> KeyTable::insert(KeyDigest key) {
    // The all-zero key marks a free slot, so a zero digest is moved to low 1 rather than being
    // taken for free space; such a key then shares a slot with a real digest of low 1, high 0.
    if (key == KeyDigest{}) key.low = 1;  // the empty mark; a real digest of zero is as rare as a collision
    // Grows before the table passes three quarters full. An empty table grows to 16 slots at once,
    // and at 16 slots the 13th key gives (12 + 1) * 4 = 52 > 48, so the table doubles to 32. The
    // free slots this keeps are what end the probe loop below.
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    size_t mask = slots_.size() - 1;
    // Linear probing that starts at the low 64 bits masked to the power-of-two size; the loop ends
    // on a match or on the first free slot.
    for (size_t i = key.low & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.key == key) return {&slot, false};
        if (slot.key == KeyDigest{}) {
            slot.key = key;
            ++used_;
            return {&slot, true};
        }
    }
}

void KeyTable::grow() {
    std::vector<Slot> old = std::move(slots_);
    // Sizes stay powers of two, so `size - 1` works as the mask; every key is placed again because
    // its start slot depends on the size.
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.key == KeyDigest{}) continue;
        size_t i = slot.key.low & mask;
        while (!(slots_[i].key == KeyDigest{}))
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

// Per-field maximum, not a sum: copies of one streamed message must count once, with their largest
// counts.
void raiseToMaximum(ClaudeTokenTotals& counts, const ClaudeTokenTotals& other) {
    counts.inputTokens = std::max(counts.inputTokens, other.inputTokens);
    counts.outputTokens = std::max(counts.outputTokens, other.outputTokens);
    counts.cacheCreationInputTokens =
        std::max(counts.cacheCreationInputTokens, other.cacheCreationInputTokens);
    counts.cacheReadInputTokens = std::max(counts.cacheReadInputTokens, other.cacheReadInputTokens);
}

bool insideWindow(int64_t unixSeconds, Date windowStart) {
    // Moves Unix seconds onto Date's own scale through kUnixOffset; a line exactly at the window
    // start is inside.
    return static_cast<double>(unixSeconds) - Date::kUnixOffset >= windowStart.secondsSinceReferenceDate;
}

// --- LineBuffer

namespace {

constexpr size_t kPage = 4096;

// For example, 5000 bytes rounds to 8192 and 4096 stays 4096.
size_t roundUpToPages(size_t bytes) {
    return (bytes + kPage - 1) / kPage * kPage;
}

// Anonymous mappings, not the heap: the memory goes back to the system as soon as a scan ends,
// instead of staying in a worker thread's malloc arena.
char* mapBytes(size_t bytes) {
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
}

}  // namespace

LineBuffer::LineBuffer(size_t chunkBytes)
    : chunk_(std::max<size_t>(chunkBytes, 1)), headroom_(roundUpToPages(chunk_)) {}

LineBuffer::~LineBuffer() {
    // Nothing is mapped until the first makeRoom, so a buffer that was never used holds no memory.
    if (base_ != nullptr) ::munmap(base_, mapped_);
}

bool LineBuffer::makeRoom(char*& begin, char*& end) {
    // simdjson may read up to SIMDJSON_PADDING bytes past its input, and the parse below is told
    // not to copy. Mapped bytes must therefore follow the area.
    const size_t padding = roundUpToPages(simdjson::SIMDJSON_PADDING);
    if (base_ == nullptr) {
        // The first mapping is the headroom, an area of the same size, and the padding.
        areaSize_ = headroom_;
        mapped_ = headroom_ + areaSize_ + padding;
        base_ = mapBytes(mapped_);
        if (base_ == nullptr) return false;
        begin = end = area();
        return true;
    }
    // There is still room for one more chunk after `end`, so nothing needs to move.
    if (static_cast<size_t>(area() + areaSize_ - end) >= chunk_) return true;
    // Refuses to grow when headroom + 2 × area + padding would overflow size_t.
    if (areaSize_ > (SIZE_MAX - headroom_ - padding) / 2) return false;
    size_t grown = headroom_ + areaSize_ * 2 + padding;
    // mremap may move the mapping. `begin` and `end` are rebased by their offsets from the old
    // base, because their old addresses no longer hold the data.
    void* moved = ::mremap(base_, mapped_, grown, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;
    auto* fresh = static_cast<char*>(moved);
    begin = fresh + (begin - base_);
    end = fresh + (end - base_);
    base_ = fresh;
    areaSize_ *= 2;
    mapped_ = grown;
    return true;
}

// --- LineTallier

namespace {

bool isBlankLine(const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    }
    return true;
}

// A token count: an integer literal that fits a signed 64-bit integer and is not negative.
int64_t tokenCount(const dom::element* value) {
    // Only INT64 counts: a count above the int64 range, a double such as 5.0, a string or a
    // negative number all give 0.
    if (value == nullptr || value->type() != dom::element_type::INT64) return 0;
    int64_t count = 0;
    if (value->get_int64().get(count) != simdjson::SUCCESS || count < 0) return 0;
    return count;
}

// true, 1 and 1.0 read as true; a string such as "true" does not.
bool readsAsTrue(const dom::element& value) {
    switch (value.type()) {
        case dom::element_type::BOOL:
            return value.get_bool().value_unsafe();
        case dom::element_type::INT64:
            return value.get_int64().value_unsafe() == 1;
        case dom::element_type::UINT64:
            return value.get_uint64().value_unsafe() == 1;
        case dom::element_type::DOUBLE:
            return value.get_double().value_unsafe() == 1.0;
        default:
            return false;
    }
}

std::optional<std::string_view> stringValue(const dom::element* value) {
    if (value == nullptr || value->type() != dom::element_type::STRING) return std::nullopt;
    return value->get_string().value_unsafe();
}

// A field of an object, or null when the object lacks it.
class Field {
  public:
    void set(const dom::element& value) {
        value_ = value;
        present_ = true;
    }
    // The conversion makes an absent field test false and reach tokenCount and stringValue as
    // null.
    operator const dom::element*() const { return present_ ? &value_ : nullptr; }
    const dom::element* operator->() const { return &value_; }

  private:
    dom::element value_;
    bool present_ = false;
};

// The fields of `object` with the given names, in their order. With a repeated key the last one
// counts, as in a dictionary built from the object.
template <size_t N>
std::array<Field, N> fieldsNamed(dom::object object, const std::string_view (&names)[N]) {
    std::array<Field, N> fields;
    // One pass over the object. A repeated key is set again, so its last value wins.
    for (dom::key_value_pair field : object) {
        for (size_t i = 0; i < N; ++i) {
            if (field.key == names[i]) {
                fields[i].set(field.value);
                break;
            }
        }
    }
    return fields;
}

// The parts of a message that the tally reads.
struct MessageFields {
    bool assistantWithUsage = false;
    ClaudeTokenTotals counts;
    std::optional<std::string_view> id;
};

// A JsonValue token count, by the same rule as tokenCount.
int64_t tokenCount(const JsonValue* value) {
    if (value == nullptr || !value->isIntegerLiteral()) return 0;
    auto count = value->asInt64();
    return count && *count >= 0 ? *count : 0;
}

bool readsAsTrue(const JsonValue& value) {
    if (value.isBoolean()) return *value.asBoolean();
    if (value.isIntegerLiteral()) {
        if (auto signedValue = value.asInt64()) return *signedValue == 1;
        return false;
    }
    auto number = value.asDouble();
    return number && *number == 1.0;
}

std::optional<std::string_view> stringValue(const JsonValue* value) {
    if (value == nullptr || !value->isString()) return std::nullopt;
    return std::string_view(*value->asString());
}

}  // namespace

struct LineTallier::State {
    explicit State(Date start) : windowStart(start) {}

    void tallyLine(const char* line, size_t length, FileTally& file) {
        dom::element root;
        // `false` skips copying the line into the parser's own padded buffer; this relies on the
        // bytes after the line being readable, which LineBuffer's padding provides.
        auto error = parser.parse(line, length, false).get(root);
        if (error == simdjson::NUMBER_ERROR) {
            // Valid JSON can hold numbers beyond what the fast parser stores (integers past 64
            // bits, 1e400); the slower tree reads those, so such a line is not miscounted.
            tallyTreeLine(std::string_view(line, length), file);
            return;
        }
        dom::object object;
        // A line that failed to parse for any other reason, or valid JSON that is not an object
        // (an array or a number), counts as malformed.
        if (error != simdjson::SUCCESS || root.get_object().get(object) != simdjson::SUCCESS) {
            file.malformedLines = saturatingAdd(file.malformedLines, 1);
            return;
        }
        const auto top = fieldsNamed(object, {"timestamp", "isSidechain", "message", "requestId"});
        const Field& timestamp = top[0];
        const Field& sidechain = top[1];
        const Field& messageValue = top[2];
        const Field& requestId = top[3];
        // The message lambda runs only once the timestamp is valid and inside the window, so lines
        // outside it never have their message read.
        count(file, stringValue(timestamp), sidechain && readsAsTrue(*sidechain), stringValue(requestId),
              [&] {
                  MessageFields fields;
                  dom::object message;
                  if (!messageValue || messageValue->get_object().get(message) != simdjson::SUCCESS)
                      return fields;
                  const auto [role, usageValue, id] = fieldsNamed(message, {"role", "usage", "id"});
                  auto roleText = stringValue(role);
                  dom::object usage;
                  // A non-assistant message, or one without a usage object, counts nothing but is
                  // not malformed.
                  if (!roleText || *roleText != "assistant" || !usageValue ||
                      usageValue->get_object().get(usage) != simdjson::SUCCESS) {
                      return fields;
                  }
                  const auto [input, output, cacheCreation, cacheRead] =
                      fieldsNamed(usage, {"input_tokens", "output_tokens", "cache_creation_input_tokens",
                                          "cache_read_input_tokens"});
                  fields.assistantWithUsage = true;
                  fields.counts = {tokenCount(input), tokenCount(output), tokenCount(cacheCreation),
                                   tokenCount(cacheRead)};
                  fields.id = stringValue(id);
                  return fields;
              });
    }

    // The same rules as tallyLine, applied to the JsonValue tree.
    void tallyTreeLine(std::string_view line, FileTally& file) {
        auto root = JsonValue::parse(line);
        if (!root || !root->isObject()) {
            file.malformedLines = saturatingAdd(file.malformedLines, 1);
            return;
        }
        const JsonValue* sidechain = root->find("isSidechain");
        count(file, stringValue(root->find("timestamp")), sidechain != nullptr && readsAsTrue(*sidechain),
              stringValue(root->find("requestId")), [&] {
                  MessageFields fields;
                  const JsonValue* message = root->find("message");
                  if (message == nullptr || !message->isObject()) return fields;
                  auto role = stringValue(message->find("role"));
                  const JsonValue* usage = message->find("usage");
                  if (!role || *role != "assistant" || usage == nullptr || !usage->isObject()) return fields;
                  fields.assistantWithUsage = true;
                  fields.counts = {tokenCount(usage->find("input_tokens")),
                                   tokenCount(usage->find("output_tokens")),
                                   tokenCount(usage->find("cache_creation_input_tokens")),
                                   tokenCount(usage->find("cache_read_input_tokens"))};
                  fields.id = stringValue(message->find("id"));
                  return fields;
              });
    }

    // The rules of one well-formed line; the message is read only when the line gets that far.
    template <typename ReadMessage>
    void count(FileTally& file, std::optional<std::string_view> timestampText, bool sidechain,
               std::optional<std::string_view> requestId, ReadMessage&& readMessage) {
        // A line without a timestamp that parses is ignored entirely; it does not even move
        // latestTimestamp.
        if (!timestampText) return;
        auto timestamp = claude_time::logTimestampUnixSeconds(*timestampText);
        if (!timestamp) return;
        // This is raised before the sidechain and window checks. A file's remembered record relies
        // on this value to decide whether the file can be skipped, so it must see every dated
        // line.
        file.latestTimestamp = std::max(file.latestTimestamp.value_or(INT64_MIN), *timestamp);
        if (sidechain || !insideWindow(*timestamp, windowStart)) return;
        MessageFields message = readMessage();
        if (!message.assistantWithUsage) return;
        // Without an id, every line adds its counts, so two identical lines count twice.
        if (!message.id) {
            file.plainTotals.add(message.counts);
            file.plainLastActivity = std::max(file.plainLastActivity.value_or(INT64_MIN), *timestamp);
            return;
        }
        auto [slot, added] = file.keyed.insert(digest(*message.id, requestId));
        raiseToMaximum(slot->counts, message.counts);
        // Counts keep maxima: output 10 and then 250 gives 250, not 260. The slot's value is its
        // latest timestamp, set by the first line and raised by later ones.
        slot->value = added ? *timestamp : std::max(slot->value, *timestamp);
    }

    // The key's bytes say whether a request id is present, and the message id's length, so no two
    // keys share their bytes.
    KeyDigest digest(std::string_view messageId, std::optional<std::string_view> requestId) {
        // The string is reused for each line, so building a key allocates only when it outgrows
        // earlier keys.
        keyBytes.clear();
        keyBytes += requestId ? '\1' : '\0';
        keyBytes += std::to_string(messageId.size());
        keyBytes += ':';
        // The length prefix keeps message "a" with request "bc" (1:abc) apart from message "ab"
        // with request "c" (2:abc).
        keyBytes += messageId;
        if (requestId) keyBytes += *requestId;
        XXH128_hash_t hash = XXH3_128bits(keyBytes.data(), keyBytes.size());
        return {hash.low64, hash.high64};
    }

    // One parser per tallier is reused for every line, keeping its internal buffers between lines.
    dom::parser parser;
    Date windowStart;
    std::string keyBytes;
};

LineTallier::LineTallier(Date windowStart) : state_(std::make_unique<State>(windowStart)) {}
LineTallier::~LineTallier() = default;

// Splits on '\n'. A final piece without a newline is still a line; empty and whitespace-only lines
// are skipped and not counted as malformed.
void LineTallier::tally(const char* data, size_t size, FileTally& file) {
    const char* end = data + size;
    const char* line = data;
    while (line < end) {
        const char* newline =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* lineEnd = newline != nullptr ? newline : end;
        if (lineEnd > line && !isBlankLine(line, lineEnd))
            state_->tallyLine(line, static_cast<size_t>(lineEnd - line), file);
        // When the piece has no newline, this steps one past `end` and the loop stops.
        line = lineEnd + 1;
    }
}

}  // namespace meterlark::claude_log
