#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Date.h"
#include "Core/Saturating.h"

namespace meterlark {

// Token counts of assistant messages. Sums saturate at the largest 64-bit value: absurd or
// corrupted counts must neither wrap to a negative number nor stop the tally.
struct ClaudeTokenTotals {
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    int64_t cacheCreationInputTokens = 0;
    int64_t cacheReadInputTokens = 0;

    void add(const ClaudeTokenTotals& other);
    // The four counts added up, saturating.
    int64_t sum() const;

    friend bool operator==(const ClaudeTokenTotals&, const ClaudeTokenTotals&) = default;
};

// One session file's share of the tally.
struct ClaudeSessionUsage {
    std::string id;  // the file's path relative to the log folder
    Date lastActivity;
    ClaudeTokenTotals totals;

    friend bool operator==(const ClaudeSessionUsage&, const ClaudeSessionUsage&) = default;
};

struct ClaudeLogSummary {
    Date windowStart;
    std::vector<ClaudeSessionUsage> sessions;  // latest activity first, then by id
    ClaudeTokenTotals totals;
    int64_t malformedLines = 0;  // non-blank lines that were not JSON objects

    friend bool operator==(const ClaudeLogSummary&, const ClaudeLogSummary&) = default;
};

// Either a summary, or notDetected when the log folder is missing or not a folder.
class ClaudeLogResult {
  public:
    static ClaudeLogResult summarized(ClaudeLogSummary summary) {
        return ClaudeLogResult(std::move(summary));
    }
    static ClaudeLogResult notDetected() { return ClaudeLogResult(std::nullopt); }

    bool isNotDetected() const { return !summary_; }
    const ClaudeLogSummary* summary() const { return summary_ ? &*summary_ : nullptr; }

    friend bool operator==(const ClaudeLogResult&, const ClaudeLogResult&) = default;

  private:
    explicit ClaudeLogResult(std::optional<ClaudeLogSummary> summary) : summary_(std::move(summary)) {}
    std::optional<ClaudeLogSummary> summary_;
};

// The tally of one file's content, for tests and fuzzing.
struct ClaudeLogContentTally {
    std::optional<Date> lastActivity;  // absent when no line counted
    ClaudeTokenTotals totals;
    int64_t malformedLines = 0;

    friend bool operator==(const ClaudeLogContentTally&, const ClaudeLogContentTally&) = default;
};

// What one aggregate() call did, for benchmarks and tests.
struct ClaudeLogScanCounts {
    int64_t filesRead = 0;
    int64_t filesSkipped = 0;  // unchanged, and too old to count: known from an earlier scan
    int64_t bytesRead = 0;
};

// The 7-day tally of Claude Code's JSON Lines session logs: every "*.jsonl" file under the
// folder (recursively) is one session. Reads files only, never writes, never logs.
//
// Claude Code writes one assistant message several times while it streams (once per content
// block), and the copies differ: the output count grows, and only the last copy holds the final
// one. Lines are therefore keyed by "message"."id" together with "requestId" (or the message id
// alone when the line has no request id); a key counts the per-field maximum of its lines' counts
// once, in the session of its first counted line. Its later lines, in any file, only move that
// session's last activity. Lines without a message id count each.
//
// Copies of an aggregator share a memory of the files already read (in this process only), so a
// repeat refresh does not read again a file that is unchanged and holds no line recent enough to
// count.
class ClaudeLogAggregator {
  public:
    static constexpr double kWindowSeconds = 604800;  // 7 days

    // `root` defaults to ~/.claude/projects ("CLAUDE_CONFIG_DIR" does not move it); `now` to the
    // system clock. `threads` 0 picks a small number from the machine; any count gives the same
    // result as reading the files one after the other.
    explicit ClaudeLogAggregator(std::optional<std::filesystem::path> root = std::nullopt,
                                 std::function<Date()> now = {}, unsigned threads = 0);

    // Never fails. A stop request ends the work early; the result is then incomplete and is to
    // be dropped.
    ClaudeLogResult aggregate(std::stop_token stop = {}, ClaudeLogScanCounts* counts = nullptr) const;

    const std::filesystem::path& root() const { return root_; }

    static std::filesystem::path defaultRoot();
    // One file's content alone, read in pieces of `chunkBytes` (0: as files are read), so tests
    // and the fuzzer can put piece boundaries anywhere.
    static ClaudeLogContentTally tallyContent(std::string_view content, Date windowStart,
                                              size_t chunkBytes = 0);

  private:
    struct FileMemory;

    std::filesystem::path root_;
    std::function<Date()> now_;
    unsigned threads_;
    std::shared_ptr<FileMemory> memory_;
};

}  // namespace meterlark
