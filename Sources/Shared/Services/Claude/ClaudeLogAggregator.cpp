/*
 * Totals Claude Code token usage from the "*.jsonl" session logs under a root folder, over a
 * window that ends at the injected clock's now. aggregate walks the tree and orders the files by a
 * normalised path key. Up to threads_ workers then claim files through an atomic index, and each
 * worker reuses one PaddedBuffer and one LineTallier, so simdjson always reads padded input. The
 * per-file FileTally results are merged afterwards in that order with one shared set of
 * message/request keys, so a keyed line repeated across files counts once, at its first place.
 * Sessions with counted activity are sorted newest first; tallyContent applies the same line rules
 * to a single text.
 */
#include "Services/Claude/ClaudeLogAggregator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_set>

#include <simdjson.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Platform/Paths.h"
#include "Services/Claude/ClaudeTimestamps.h"
#include "Support/JsonValue.h"

namespace meterlark {

void ClaudeTokenTotals::add(const ClaudeTokenTotals& other) {
    inputTokens = saturatingAdd(inputTokens, other.inputTokens);
    outputTokens = saturatingAdd(outputTokens, other.outputTokens);
    cacheCreationInputTokens = saturatingAdd(cacheCreationInputTokens, other.cacheCreationInputTokens);
    cacheReadInputTokens = saturatingAdd(cacheReadInputTokens, other.cacheReadInputTokens);
}

int64_t ClaudeTokenTotals::sum() const {
    return saturatingAdd(saturatingAdd(inputTokens, outputTokens),
                         saturatingAdd(cacheCreationInputTokens, cacheReadInputTokens));
}

namespace {

namespace dom = simdjson::dom;

// A growable byte buffer that is never zero-filled and always keeps simdjson's padding readable
// after the content.
class PaddedBuffer {
  public:
    ~PaddedBuffer() { std::free(data_); }

    char* data() { return data_; }
    size_t size() const { return size_; }

    // Capacity always covers the content plus SIMDJSON_PADDING, and the first check rejects sizes
    // whose padded total would overflow size_t. Growth is at least half the current capacity, so
    // repeated small increases stay amortised: with 1,000 bytes held and 1,100 needed, 1,500 are
    // allocated. A failed realloc leaves the old block and capacity in place and returns false.
    bool reserve(size_t bytes) {
        if (bytes > SIZE_MAX - simdjson::SIMDJSON_PADDING) return false;
        size_t needed = bytes + simdjson::SIMDJSON_PADDING;
        if (needed <= capacity_) return true;
        size_t grown = std::max(needed, capacity_ + capacity_ / 2);
        void* fresh = std::realloc(data_, grown);
        if (fresh == nullptr) return false;
        data_ = static_cast<char*>(fresh);
        capacity_ = grown;
        return true;
    }
    // Zeroes the padding after the content so simdjson reads defined bytes; the caller must have
    // reserved at least `size` bytes beforehand.
    void setSize(size_t size) {
        size_ = size;
        std::memset(data_ + size_, 0, simdjson::SIMDJSON_PADDING);
    }
    // Leaves the buffer at its largest size: one per worker, reused for every file.
    bool assign(std::string_view content) {
        // A failed reserve returns false with the previous content and size left as they were.
        if (!reserve(content.size())) return false;
        std::memcpy(data_, content.data(), content.size());
        setSize(content.size());
        return true;
    }

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Reads a whole regular file. Other kinds (a FIFO or device named "*.jsonl") are refused rather
// than read, since reading them could block the refresh forever.
bool readRegularFile(const char* path, PaddedBuffer& buffer) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the S_ISREG check after
    // fstat then refuses it, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    size_t size = 0;
    if (ok) {
        // The file may still grow while Claude Code writes to it: read until the end, not just
        // the size seen at open.
        size_t expected = static_cast<size_t>(info.st_size) + 1;
        // Reserving one byte past the size seen at open lets an unchanged file end with a
        // zero-byte read and no extra allocation: a 10-byte file reserves 11, reads 10, then reads
        // 0.
        ok = buffer.reserve(expected);
        while (ok) {
            // When the buffer is full the file has grown, so the target grows by half plus 4,096
            // bytes (11 becomes 4,112) and reading continues.
            if (size == expected) {
                expected = expected + expected / 2 + 4096;
                if (!buffer.reserve(expected)) {
                    ok = false;
                    break;
                }
            }
            ssize_t count = ::read(fd, buffer.data() + size, expected - size);
            if (count == 0) break;
            if (count < 0) {
                // A read interrupted by a signal is retried; any other error refuses the whole
                // file.
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            size += static_cast<size_t>(count);
        }
    }
    ::close(fd);
    // Only a successful read sets the size and zeroes the padding; on failure callers skip the
    // file and never use the buffer's contents.
    if (ok) buffer.setSize(size);
    return ok;
}

// A line with both ids, kept for the cross-file merge: its length-prefixed key, its counts and its
// Unix-second timestamp.
struct KeyedLine {
    std::string key;
    ClaudeTokenTotals counts;
    int64_t timestamp = 0;
};

// What one file contributes before lines repeated across the tally are removed. Lines carrying a
// message id and a request id are kept apart, in file order, so that the sequential merge can
// skip the ones already counted in an earlier line or file.
struct FileTally {
    // Set only when the file was actually read, so the merge skips files that could not be opened
    // or were not reached before a stop.
    bool readable = false;
    // Lines that are not a JSON object; blank lines and lines skipped by the count rules are not
    // included.
    int64_t malformedLines = 0;
    ClaudeTokenTotals plainTotals;
    std::optional<int64_t> plainLastActivity;  // Unix seconds
    std::vector<KeyedLine> keyedLines;
};

// Only space, tab, CR and LF count as blank, so a line of other whitespace goes to the parser.
bool isBlankLine(const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    }
    return true;
}

// A token count: an integer literal that fits a signed 64-bit integer and is not negative.
int64_t tokenCount(const dom::element* value) {
    // Only simdjson's INT64 type counts: a float such as 5.0, an integer above INT64_MAX (stored
    // as UINT64) or a negative number all give 0.
    if (value == nullptr || value->type() != dom::element_type::INT64) return 0;
    int64_t count = 0;
    if (value->get_int64().get(count) != simdjson::SUCCESS || count < 0) return 0;
    return count;
}

// true, the integer 1 and the floating 1.0 read as true; strings such as "true" and every other
// value read as false.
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

// The view points into the parser's storage, so it stays valid only until that parser handles
// another line.
std::optional<std::string_view> stringValue(const dom::element* value) {
    if (value == nullptr || value->type() != dom::element_type::STRING) return std::nullopt;
    return value->get_string().value_unsafe();
}

// The parts of a message that the tally reads.
struct MessageFields {
    bool assistantWithUsage = false;
    ClaudeTokenTotals counts;
    std::optional<std::string_view> id;
};

// A JsonValue token count, by the same rule as tokenCount.
int64_t tokenCount(const JsonValue* value) {
    // The slow path keeps the same rule: only a non-negative integer literal that fits int64
    // counts, anything else is 0.
    if (value == nullptr || !value->isIntegerLiteral()) return 0;
    auto count = value->asInt64();
    return count && *count >= 0 ? *count : 0;
}

// Mirrors the simdjson version: an integer literal outside int64 is false, and another value is
// true only if it reads as the double 1.0.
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

// Holds one simdjson parser, reused across every line and file it tallies, and the window start on
// the Date reference scale. Each worker has its own instance, so the parser is never shared
// between threads.
class LineTallier {
  public:
    explicit LineTallier(Date windowStart) : windowStartReference_(windowStart.secondsSinceReferenceDate) {}

    // `data` must be followed by simdjson's padding.
    void tally(const char* data, size_t size, FileTally& file) {
        const char* end = data + size;
        const char* line = data;
        // Lines are split on LF only; a CR left before it is JSON whitespace. A last line without
        // a newline is still tallied, and blank lines are skipped without counting as malformed.
        while (line < end) {
            const char* newline = static_cast<const char*>(std::memchr(line, '\n', end - line));
            const char* lineEnd = newline != nullptr ? newline : end;
            if (lineEnd > line && !isBlankLine(line, lineEnd)) tallyLine(line, lineEnd - line, file);
            line = lineEnd + 1;
        }
    }

  private:
    void tallyLine(const char* line, size_t length, FileTally& file) {
        dom::element root;
        // Parsing without reallocation relies on readable bytes after each line; inside the buffer
        // those are the rest of the file or the zeroed padding after its end.
        auto error = parser_.parse(line, length, false).get(root);
        if (error == simdjson::NUMBER_ERROR) {
            // Valid JSON can hold numbers beyond what the fast parser stores (integers past 64
            // bits, 1e400); the slower tree reads those, so such a line is not miscounted.
            tallyTreeLine(std::string_view(line, length), file);
            return;
        }
        dom::object object;
        // Invalid JSON, or a root that is not an object, counts as one malformed line and
        // contributes nothing else.
        if (error != simdjson::SUCCESS || root.get_object().get(object) != simdjson::SUCCESS) {
            file.malformedLines = saturatingAdd(file.malformedLines, 1);
            return;
        }
        // With a repeated key the last one counts, as in a dictionary built from the object.
        std::optional<dom::element> timestampValue, sidechainValue, messageValue, requestIdValue;
        for (dom::key_value_pair field : object) {
            std::string_view key = field.key;
            if (key == "timestamp") {
                timestampValue = field.value;
            } else if (key == "isSidechain") {
                sidechainValue = field.value;
            } else if (key == "message") {
                messageValue = field.value;
            } else if (key == "requestId") {
                requestIdValue = field.value;
            }
        }
        // The message lambda runs only after the timestamp, sidechain and window checks pass, so
        // lines outside the window are never read past the top level.
        count(file, stringValue(timestampValue ? &*timestampValue : nullptr),
              sidechainValue && readsAsTrue(*sidechainValue),
              stringValue(requestIdValue ? &*requestIdValue : nullptr), [&] {
                  MessageFields fields;
                  dom::object message;
                  if (!messageValue || messageValue->get_object().get(message) != simdjson::SUCCESS)
                      return fields;
                  std::optional<dom::element> roleValue, usageValue, idValue;
                  for (dom::key_value_pair field : message) {
                      std::string_view key = field.key;
                      if (key == "role") {
                          roleValue = field.value;
                      } else if (key == "usage") {
                          usageValue = field.value;
                      } else if (key == "id") {
                          idValue = field.value;
                      }
                  }
                  auto role = stringValue(roleValue ? &*roleValue : nullptr);
                  dom::object usage;
                  // A message counts only when role is the string "assistant" and usage is an
                  // object; an assistant message without usage is passed over, not counted as
                  // malformed.
                  if (!role || *role != "assistant" || !usageValue ||
                      usageValue->get_object().get(usage) != simdjson::SUCCESS) {
                      return fields;
                  }
                  std::optional<dom::element> input, output, cacheCreation, cacheRead;
                  for (dom::key_value_pair field : usage) {
                      std::string_view key = field.key;
                      if (key == "input_tokens") {
                          input = field.value;
                      } else if (key == "output_tokens") {
                          output = field.value;
                      } else if (key == "cache_creation_input_tokens") {
                          cacheCreation = field.value;
                      } else if (key == "cache_read_input_tokens") {
                          cacheRead = field.value;
                      }
                  }
                  // Absent or non-integer token fields give 0, so a usage object with none of the
                  // four keys still counts as a line with zero tokens and still sets last
                  // activity.
                  fields.assistantWithUsage = true;
                  fields.counts = {tokenCount(input ? &*input : nullptr),
                                   tokenCount(output ? &*output : nullptr),
                                   tokenCount(cacheCreation ? &*cacheCreation : nullptr),
                                   tokenCount(cacheRead ? &*cacheRead : nullptr)};
                  fields.id = stringValue(idValue ? &*idValue : nullptr);
                  return fields;
              });
    }

    // The slow path for lines that simdjson rejected over number range; it feeds the same count
    // rules through JsonValue, so both paths give equal results for a line.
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
        // A line without a string timestamp, one whose timestamp does not parse, and any sidechain
        // line are all dropped without counting as malformed.
        if (!timestampText) return;
        auto timestamp = claude_time::logTimestampUnixSeconds(*timestampText);
        if (!timestamp || sidechain) return;
        // The Unix seconds are moved onto the Date reference scale before the comparison; a line
        // exactly at the window start is kept.
        if (static_cast<double>(*timestamp) - Date::kUnixOffset < windowStartReference_) return;
        MessageFields message = readMessage();
        if (!message.assistantWithUsage) return;
        // Lines with both ids go to the cross-file merge, and lines missing either id are summed
        // directly with no deduplication. Message id "abc" with request id "r1" gives "3:abcr1",
        // while "ab" with "cr1" gives "2:abcr1".
        if (message.id && requestId) {
            // Length-prefixed, so no pair of ids can collide with another by where they split.
            std::string key = std::to_string(message.id->size());
            key += ':';
            key += *message.id;
            key += *requestId;
            file.keyedLines.push_back({std::move(key), message.counts, *timestamp});
            return;
        }
        file.plainTotals.add(message.counts);
        // value_or(INT64_MIN) makes the first counted timestamp win the max.
        file.plainLastActivity = std::max(file.plainLastActivity.value_or(INT64_MIN), *timestamp);
    }

    dom::parser parser_;
    double windowStartReference_;
};

// Merges one file into the tally in processing order, skipping lines already counted.
struct FileMerge {
    std::optional<int64_t> lastActivity;
    ClaudeTokenTotals totals;
    int64_t malformedLines = 0;
};

// The counted set is shared across calls, so the first file in processing order to hold a key
// claims its counts and timestamp; later copies in the same or later files add nothing. Keys are
// moved into the set and the keyed lines are released, since the tally is not read again.
FileMerge merge(FileTally& file, std::unordered_set<std::string>& counted) {
    FileMerge merged{file.plainLastActivity, file.plainTotals, file.malformedLines};
    for (auto& line : file.keyedLines) {
        if (!counted.insert(std::move(line.key)).second) continue;
        merged.totals.add(line.counts);
        merged.lastActivity = std::max(merged.lastActivity.value_or(INT64_MIN), line.timestamp);
    }
    file.keyedLines.clear();
    file.keyedLines.shrink_to_fit();
    return merged;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text as valid UTF-8, invalid bytes replaced by U+FFFD.
std::string validUtf8(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

// A key whose byte order is the code-point order of the canonically (NFC) normalised text.
std::string orderKey(std::string_view text) {
    // ASCII text is already in NFC and its bytes already follow code-point order, so it is
    // returned unchanged.
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // If ICU cannot supply the normaliser or normalising fails, the key falls back to the
    // unnormalised text, which is still valid UTF-8.
    if (U_FAILURE(status)) return validUtf8(text);
    icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) return validUtf8(text);
    std::string out;
    // UTF-8 byte order equals code-point order, so comparing these strings with < orders them by
    // code point.
    normalized.toUTF8String(out);
    return out;
}

bool hasJsonlExtension(std::string_view name) {
    constexpr std::string_view extension = ".jsonl";
    // The name must be longer than the extension, so an entry called exactly ".jsonl" is left out.
    return name.size() > extension.size() && name.ends_with(extension);
}

// Every "*.jsonl" entry below `root` that is not a folder. Folders are entered, links to folders
// are not (so a link cycle cannot trap the walk); unreadable folders are passed over.
std::vector<std::string> jsonlFiles(const std::string& root) {
    // The walk uses an explicit stack of folders rather than recursion, and it returns files in no
    // set order; aggregate sorts them afterwards.
    std::vector<std::string> files;
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        // A folder that cannot be opened is skipped together with everything below it.
        if (dir == nullptr) continue;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string path = folder;
            if (path.empty() || path.back() != '/') path += '/';
            path += name;
            unsigned char type = entry->d_type;
            // Some file systems report no d_type. lstat, which does not follow links, then
            // decides, and anything that is neither a folder nor a link is treated as a file.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::lstat(path.c_str(), &info) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
            }
            // Only real folders are entered; a link, even one to a folder, falls through to the
            // extension check and is listed if its name ends in ".jsonl".
            if (type == DT_DIR) {
                pending.push_back(std::move(path));
            } else if (hasJsonlExtension(name)) {
                files.push_back(std::move(path));
            }
        }
        ::closedir(dir);
    }
    return files;
}

std::string physicalPath(const std::string& path) {
    // realpath allocates the result itself: Linux paths reach PATH_MAX (4,096 bytes) and beyond.
    char* resolved = ::realpath(path.c_str(), nullptr);
    // When the path cannot be resolved it is returned as given.
    if (resolved == nullptr) return path;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// For a file below the root, the id is its path relative to the root with leading slashes removed:
// root "/r" and file "/r/app/s.jsonl" give "app/s.jsonl". Otherwise the id is the file's base
// name; either way it is valid UTF-8.
std::string sessionId(const std::string& file, const std::string& physicalRoot) {
    if (file.starts_with(physicalRoot)) {
        std::string_view rest = std::string_view(file).substr(physicalRoot.size());
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        return validUtf8(rest);
    }
    size_t slash = file.find_last_of('/');
    return validUtf8(slash == std::string::npos ? std::string_view(file)
                                                : std::string_view(file).substr(slash + 1));
}

unsigned defaultThreadCount() {
    // hardware_concurrency may report 0; the clamp turns that into 1 and caps the workers at 4.
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
}

}  // namespace

// A missing root falls back to defaultRoot, an empty clock to Date::now, and a thread count of 0
// to defaultThreadCount.
ClaudeLogAggregator::ClaudeLogAggregator(std::optional<std::filesystem::path> root, std::function<Date()> now,
                                         unsigned threads)
    : root_(root ? std::move(*root) : defaultRoot()),
      now_(now ? std::move(now) : [] { return Date::now(); }),
      threads_(threads == 0 ? defaultThreadCount() : threads) {}

std::filesystem::path ClaudeLogAggregator::defaultRoot() {
    auto home = paths::homeDirectory();
    // With no home directory the root is empty, and aggregate reports an empty root as not
    // detected.
    if (!home) return {};
    return *home / ".claude" / "projects";
}

// Applies the file rules to one text on its own, with a fresh tally and counted set, so keyed
// lines repeated inside the text count once. If the padded copy cannot be allocated, an empty
// result is returned.
ClaudeLogContentTally ClaudeLogAggregator::tallyContent(std::string_view content, Date windowStart) {
    PaddedBuffer buffer;
    ClaudeLogContentTally result;
    if (!buffer.assign(content)) return result;
    FileTally file;
    LineTallier(windowStart).tally(buffer.data(), buffer.size(), file);
    std::unordered_set<std::string> counted;
    FileMerge merged = merge(file, counted);
    if (merged.lastActivity) result.lastActivity = Date::fromUnix(static_cast<double>(*merged.lastActivity));
    result.totals = merged.totals;
    result.malformedLines = merged.malformedLines;
    return result;
}

ClaudeLogResult ClaudeLogAggregator::aggregate(std::stop_token stop) const {
    Date now = now_();
    ClaudeLogSummary summary;
    // The window start is fixed once here and shared by every worker, so all files use the same
    // cutoff.
    summary.windowStart = now.adding(-kWindowSeconds);

    struct stat info {};
    // A missing, empty or non-folder root is reported as not detected before any walking starts.
    if (root_.empty() || ::stat(root_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ClaudeLogResult::notDetected();
    }

    struct Entry {
        std::string path;
        std::string order;
    };
    std::vector<Entry> entries;
    for (auto& path : jsonlFiles(root_.string())) {
        // Each path gets its order key once rather than on every comparison; stable_sort keeps
        // walk order for paths whose keys are equal.
        std::string order = orderKey(path);
        entries.push_back({std::move(path), std::move(order)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.order < b.order; });

    // Files are read in parallel, each into its worker's buffer; only the small per-file results
    // stay. They are merged in processing order below, so the result equals a sequential pass.
    std::vector<FileTally> tallies(entries.size());
    // Each worker claims the next index by atomic increment, so each file is tallied by exactly
    // one worker and tallies[i] needs no lock.
    std::atomic<size_t> next{0};
    auto work = [&] {
        PaddedBuffer buffer;
        LineTallier tallier(summary.windowStart);
        for (size_t i = next++; i < entries.size(); i = next++) {
            // On stop a worker abandons its claim; unread files keep readable false and are
            // skipped in the merge, so the summary covers only files already read.
            if (stop.stop_requested()) return;
            // An unopenable, non-regular or unreadable file is skipped; its tally stays
            // unreadable, so it adds no malformed lines either.
            if (!readRegularFile(entries[i].path.c_str(), buffer)) continue;
            tallies[i].readable = true;
            tallier.tally(buffer.data(), buffer.size(), tallies[i]);
        }
    };
    // The calling thread is one of the workers, so workerCount - 1 threads are started. With no
    // entries, work runs once and returns at once.
    size_t workerCount = std::min<size_t>(threads_, entries.size());
    if (workerCount <= 1) {
        work();
    } else {
        // The jthreads join when the vector leaves this block, so every tally is complete before
        // the merge below reads it.
        std::vector<std::jthread> workers;
        for (size_t w = 1; w < workerCount; ++w)
            workers.emplace_back(work);
        work();
    }

    // Resolved once so that sessionId can strip the root prefix from each file path.
    std::string physicalRoot = physicalPath(root_.string());
    std::unordered_set<std::string> counted;
    struct Session {
        ClaudeSessionUsage usage;
        std::string order;
    };
    std::vector<Session> sessions;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!tallies[i].readable) continue;
        FileMerge merged = merge(tallies[i], counted);
        summary.malformedLines = saturatingAdd(summary.malformedLines, merged.malformedLines);
        // A file with no counted line in the window still adds its malformed lines but gives no
        // session, and its totals are zero in that case.
        if (!merged.lastActivity) continue;
        std::string id = sessionId(entries[i].path, physicalRoot);
        std::string order = orderKey(id);
        sessions.push_back(
            {{std::move(id), Date::fromUnix(static_cast<double>(*merged.lastActivity)), merged.totals},
             std::move(order)});
        summary.totals.add(merged.totals);
    }
    // Newest activity comes first; two sessions last active in the same second are ordered by
    // their normalised ids.
    std::stable_sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
        if (a.usage.lastActivity != b.usage.lastActivity) return a.usage.lastActivity > b.usage.lastActivity;
        return a.order < b.order;
    });
    summary.sessions.reserve(sessions.size());
    for (auto& session : sessions)
        summary.sessions.push_back(std::move(session.usage));
    return ClaudeLogResult::summarized(std::move(summary));
}

}  // namespace meterlark
