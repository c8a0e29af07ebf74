#include "Providers/Claude/ClaudeLogAggregator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Core/UnicodeText.h"
#include "Providers/Claude/ClaudeLogLines.h"
#include "System/Paths.h"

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

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A key whose byte order is the code-point order of the canonically (NFC) normalised text.
std::string orderKey(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_FAILURE(status)) return replacingInvalidUTF8(text);
    icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) return replacingInvalidUTF8(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool hasJsonlExtension(std::string_view name) {
    constexpr std::string_view extension = ".jsonl";
    return name.size() > extension.size() && name.ends_with(extension);
}

// Lists one folder: "*.jsonl" entries that are not folders into `files`, folders into `folders`.
// Links to folders are not entered (so a link cycle cannot trap the walk); an unreadable folder
// is passed over.
void listFolder(const std::string& folder, std::vector<std::string>& files,
                std::vector<std::string>& folders) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            folders.push_back(std::move(path));
        } else if (hasJsonlExtension(name)) {
            files.push_back(std::move(path));
        }
    }
    ::closedir(dir);
}

// Every "*.jsonl" entry below `root` that is not a folder, in no particular order. Log folders
// hold thousands of folders, and listing them is most of a repeat scan: `threads` list them.
std::vector<std::string> jsonlFiles(const std::string& root, unsigned threads) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> pending{root};
    size_t listing = 0;
    std::vector<std::string> files;
    auto work = [&] {
        std::vector<std::string> found, folders;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !pending.empty() || listing == 0; });
            if (pending.empty()) break;  // and no folder is being listed: the walk is over
            std::string folder = std::move(pending.back());
            pending.pop_back();
            ++listing;
            lock.unlock();
            listFolder(folder, found, folders);
            lock.lock();
            --listing;
            std::move(folders.begin(), folders.end(), std::back_inserter(pending));
            folders.clear();
            changed.notify_all();
        }
        std::move(found.begin(), found.end(), std::back_inserter(files));
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned w = 1; w < threads; ++w)
            workers.emplace_back(work);
        work();
    }
    return files;
}

std::string physicalPath(const std::string& path) {
    // realpath allocates the result itself: Linux paths reach PATH_MAX (4,096 bytes) and beyond.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

std::string sessionId(const std::string& file, const std::string& physicalRoot) {
    if (file.starts_with(physicalRoot)) {
        std::string_view rest = std::string_view(file).substr(physicalRoot.size());
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        return replacingInvalidUTF8(rest);
    }
    size_t slash = file.find_last_of('/');
    return replacingInvalidUTF8(slash == std::string::npos ? std::string_view(file)
                                                           : std::string_view(file).substr(slash + 1));
}

unsigned defaultThreadCount() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
}

using claude_log::FileTally;
using claude_log::KeyTable;
using claude_log::LineBuffer;
using claude_log::LineTallier;

// What identifies a file's content without reading it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;

    static FileIdentity of(const struct stat& info) {
        return {info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
                info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What an earlier scan learnt of a file.
struct FileRecord {
    FileIdentity identity;
    int64_t malformedLines = 0;
    std::optional<int64_t> latestTimestamp;
};

using FileRecords = std::unordered_map<std::string, FileRecord>;

// Files changed this recently may still change within the file system's time-stamp granularity
// without their identity showing it; they are not remembered.
constexpr int64_t kSettledSeconds = 2;

// Reads and tallies one file. Other kinds than regular files (a FIFO or device named "*.jsonl")
// are refused rather than read, since reading them could block the refresh forever. The file may
// still grow while Claude Code writes to it: it is read to its end, not to the size seen at open.
// `record` is filled when the file stayed the same throughout and had settled before the scan.
void readFile(const char* path, LineBuffer& buffer, LineTallier& tallier, int64_t scanSeconds,
              FileTally& file, std::optional<FileRecord>& record, int64_t& bytesRead) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return;
    }
    int64_t total = 0;
    bool ok = buffer.readLines(
        [&](char* target, size_t capacity) -> long {
            for (;;) {
                ssize_t count = ::read(fd, target, capacity);
                if (count >= 0 || errno != EINTR) {
                    if (count > 0) total += count;
                    return count;
                }
            }
        },
        [&](const char* data, size_t size) { tallier.tally(data, size, file); });
    struct stat after {};
    bool unchanged = ::fstat(fd, &after) == 0 && FileIdentity::of(before) == FileIdentity::of(after) &&
                     total == before.st_size;
    ::close(fd);
    bytesRead = saturatingAdd(bytesRead, total);
    if (!ok) {
        file = FileTally{};
        return;
    }
    file.readable = true;
    if (unchanged && before.st_ctim.tv_sec < scanSeconds - kSettledSeconds) {
        record = FileRecord{FileIdentity::of(before), file.malformedLines, file.latestTimestamp};
    }
}

// A file known from an earlier scan that cannot count now: unchanged, and its latest line is
// before the window (which only moves forward, so nothing in it can count again, and its lines
// take no part in the de-duplication). Only its malformed lines still add up.
const FileRecord* skippableRecord(const std::string& path, const FileRecords& records, Date windowStart) {
    auto found = records.find(path);
    if (found == records.end()) return nullptr;
    const FileRecord& record = found->second;
    if (record.latestTimestamp && claude_log::insideWindow(*record.latestTimestamp, windowStart))
        return nullptr;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    return FileIdentity::of(info) == record.identity ? &record : nullptr;
}

// One file's share of the summary while files are merged.
struct SessionTally {
    ClaudeTokenTotals totals;
    std::optional<int64_t> lastActivity;  // set once the file holds a counted line of its own
};

void raiseActivity(std::optional<int64_t>& activity, int64_t timestamp) {
    activity = std::max(activity.value_or(INT64_MIN), timestamp);
}

// Merges file results in processing order, so the result is that of reading the files one after
// the other, whichever worker finished first. One record per key stays: its counts' maxima and
// the index of the file that owns it.
class OrderedMerge {
  public:
    explicit OrderedMerge(size_t files) : sessions_(files), pending_(files) {}

    // Safe from any worker; merges every file whose predecessors are all merged.
    void deliver(size_t index, FileTally tally) {
        std::lock_guard lock(mutex_);
        pending_[index] = std::make_unique<FileTally>(std::move(tally));
        while (next_ < pending_.size() && pending_[next_]) {
            merge(next_, *pending_[next_]);
            pending_[next_].reset();
            ++next_;
        }
    }

    const std::vector<SessionTally>& sessions() const { return sessions_; }
    int64_t malformedLines() const { return malformedLines_; }

  private:
    void merge(size_t index, const FileTally& file) {
        if (!file.readable) return;
        malformedLines_ = saturatingAdd(malformedLines_, file.malformedLines);
        SessionTally& own = sessions_[index];
        if (file.plainLastActivity) {
            own.totals.add(file.plainTotals);
            raiseActivity(own.lastActivity, *file.plainLastActivity);
        }
        file.keyed.forEach([&](const KeyTable::Slot& line) {
            auto [record, added] = owners_.insert(line.key);
            if (added) {
                record->counts = line.counts;
                record->value = static_cast<int64_t>(index);
                own.totals.add(line.counts);
                raiseActivity(own.lastActivity, line.value);
                return;
            }
            // A later copy of a counted message: its owner gains what the maxima grew by.
            SessionTally& owner = sessions_[static_cast<size_t>(record->value)];
            ClaudeTokenTotals raised = record->counts;
            claude_log::raiseToMaximum(raised, line.counts);
            owner.totals.add({raised.inputTokens - record->counts.inputTokens,
                              raised.outputTokens - record->counts.outputTokens,
                              raised.cacheCreationInputTokens - record->counts.cacheCreationInputTokens,
                              raised.cacheReadInputTokens - record->counts.cacheReadInputTokens});
            record->counts = raised;
            raiseActivity(owner.lastActivity, line.value);
        });
    }

    std::mutex mutex_;
    KeyTable owners_;
    std::vector<SessionTally> sessions_;
    std::vector<std::unique_ptr<FileTally>> pending_;
    size_t next_ = 0;
    int64_t malformedLines_ = 0;
};

// A log file and the key it is ordered by.
struct LogFile {
    std::string path;
    std::string order;
};

// Every log file below `root`, in one fixed order whatever the walk's: by the normalised path,
// then (for paths equal once normalised) by their bytes.
std::vector<LogFile> orderedLogFiles(const std::string& root, unsigned threads) {
    std::vector<LogFile> files;
    for (auto& path : jsonlFiles(root, threads)) {
        std::string order = orderKey(path);
        files.push_back({std::move(path), std::move(order)});
    }
    std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
        return a.order != b.order ? a.order < b.order : a.path < b.path;
    });
    return files;
}

// Reads every file not known to be skippable and delivers each result to `merge`, in parallel on
// up to `threads` workers, each with its own buffer; a result is merged as soon as the files
// before it are, and then dropped. `records` gets what is worth remembering of each file.
ClaudeLogScanCounts readLogFiles(const std::vector<LogFile>& files, const FileRecords* known,
                                 Date windowStart, int64_t scanSeconds, unsigned threads,
                                 std::stop_token stop, OrderedMerge& merge,
                                 std::vector<std::optional<FileRecord>>& records) {
    std::atomic<size_t> next{0};
    std::atomic<int64_t> filesRead{0}, filesSkipped{0}, bytesRead{0};
    auto work = [&] {
        LineBuffer buffer;
        LineTallier tallier(windowStart);
        int64_t bytes = 0;
        for (size_t i = next++; i < files.size(); i = next++) {
            if (stop.stop_requested()) break;
            FileTally file;
            const FileRecord* record = known ? skippableRecord(files[i].path, *known, windowStart) : nullptr;
            if (record != nullptr) {
                file.readable = true;
                file.malformedLines = record->malformedLines;
                records[i] = *record;
                ++filesSkipped;
            } else {
                readFile(files[i].path.c_str(), buffer, tallier, scanSeconds, file, records[i], bytes);
                if (file.readable) ++filesRead;
            }
            merge.deliver(i, std::move(file));
        }
        bytesRead += bytes;
    };
    size_t workerCount = std::min<size_t>(threads, files.size());
    if (workerCount <= 1) {
        work();
    } else {
        std::vector<std::jthread> workers;
        for (size_t w = 1; w < workerCount; ++w)
            workers.emplace_back(work);
        work();
    }
    return {filesRead.load(), filesSkipped.load(), bytesRead.load()};
}

// What the next scan may take from this one: the records of the files that settled.
std::shared_ptr<const FileRecords> rememberedRecords(const std::vector<LogFile>& files,
                                                     const std::vector<std::optional<FileRecord>>& records) {
    auto remembered = std::make_shared<FileRecords>();
    for (size_t i = 0; i < files.size(); ++i) {
        if (records[i]) remembered->emplace(files[i].path, *records[i]);
    }
    return remembered;
}

// The merged files into the summary: one session per file with a counted line, the most recent
// first, then by the normalised session id.
void summarizeSessions(const std::vector<LogFile>& files, const OrderedMerge& merge, const std::string& root,
                       ClaudeLogSummary& summary) {
    std::string physicalRoot = physicalPath(root);
    struct Session {
        ClaudeSessionUsage usage;
        std::string order;
    };
    std::vector<Session> sessions;
    summary.malformedLines = merge.malformedLines();
    for (size_t i = 0; i < files.size(); ++i) {
        const SessionTally& tally = merge.sessions()[i];
        if (!tally.lastActivity) continue;
        std::string id = sessionId(files[i].path, physicalRoot);
        std::string order = orderKey(id);
        sessions.push_back(
            {{std::move(id), Date::fromUnix(static_cast<double>(*tally.lastActivity)), tally.totals},
             std::move(order)});
        summary.totals.add(tally.totals);
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
        if (a.usage.lastActivity != b.usage.lastActivity) return a.usage.lastActivity > b.usage.lastActivity;
        return a.order < b.order;
    });
    summary.sessions.reserve(sessions.size());
    for (auto& session : sessions)
        summary.sessions.push_back(std::move(session.usage));
}

}  // namespace

// Shared by the copies of an aggregator: each scan starts from the records of the last scan that
// finished, and replaces them with its own.
struct ClaudeLogAggregator::FileMemory {
    std::mutex mutex;
    std::shared_ptr<const FileRecords> records;
};

ClaudeLogAggregator::ClaudeLogAggregator(std::optional<std::filesystem::path> root, std::function<Date()> now,
                                         unsigned threads)
    : root_(root ? std::move(*root) : defaultRoot()),
      now_(now ? std::move(now) : [] { return Date::now(); }),
      threads_(threads == 0 ? defaultThreadCount() : threads),
      memory_(std::make_shared<FileMemory>()) {}

std::filesystem::path ClaudeLogAggregator::defaultRoot() {
    auto home = paths::homeDirectory();
    if (!home) return {};
    return *home / ".claude" / "projects";
}

ClaudeLogContentTally ClaudeLogAggregator::tallyContent(std::string_view content, Date windowStart,
                                                        size_t chunkBytes) {
    LineBuffer buffer(chunkBytes == 0 ? LineBuffer::kDefaultChunk : chunkBytes);
    LineTallier tallier(windowStart);
    FileTally file;
    size_t offset = 0;
    bool ok = buffer.readLines(
        [&](char* target, size_t capacity) -> long {
            size_t count = std::min(capacity, content.size() - offset);
            std::memcpy(target, content.data() + offset, count);
            offset += count;
            return static_cast<long>(count);
        },
        [&](const char* data, size_t size) { tallier.tally(data, size, file); });
    ClaudeLogContentTally result;
    if (!ok) return result;
    file.readable = true;
    OrderedMerge merge(1);
    merge.deliver(0, std::move(file));
    const SessionTally& session = merge.sessions()[0];
    if (session.lastActivity)
        result.lastActivity = Date::fromUnix(static_cast<double>(*session.lastActivity));
    result.totals = session.totals;
    result.malformedLines = merge.malformedLines();
    return result;
}

ClaudeLogResult ClaudeLogAggregator::aggregate(std::stop_token stop, ClaudeLogScanCounts* counts) const {
    Date now = now_();
    ClaudeLogSummary summary;
    summary.windowStart = now.adding(-kWindowSeconds);

    struct stat info {};
    if (root_.empty() || ::stat(root_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ClaudeLogResult::notDetected();
    }
    std::vector<LogFile> files = orderedLogFiles(root_.string(), threads_);

    std::shared_ptr<const FileRecords> known;
    {
        std::lock_guard lock(memory_->mutex);
        known = memory_->records;
    }
    const auto scanSeconds = static_cast<int64_t>(std::floor(now.unixSeconds()));
    OrderedMerge merge(files.size());
    std::vector<std::optional<FileRecord>> records(files.size());
    ClaudeLogScanCounts scanCounts =
        readLogFiles(files, known.get(), summary.windowStart, scanSeconds, threads_, stop, merge, records);
    if (counts != nullptr) *counts = scanCounts;
    if (stop.stop_requested()) return ClaudeLogResult::summarized(std::move(summary));

    std::shared_ptr<const FileRecords> remembered = rememberedRecords(files, records);
    {
        std::lock_guard lock(memory_->mutex);
        memory_->records = std::move(remembered);
    }
    summarizeSessions(files, merge, root_.string(), summary);
    return ClaudeLogResult::summarized(std::move(summary));
}

}  // namespace meterlark
