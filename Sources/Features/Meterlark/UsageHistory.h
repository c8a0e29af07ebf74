#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Providers/Model/ProviderModels.h"
#include "Providers/Model/UsageHistoryContext.h"

namespace meterlark {

// A per-provider, append-only archive of every refresh outcome with the discontinuities that
// separate it from earlier data. Calls are serialised: a read-prune-append-write of one file
// never interleaves with another.
class UsageHistory {
  public:
    enum class Outcome { success, unavailable, notDetected };
    enum class Boundary {
        sourceChanged,
        accountChanged,
        identityUnknown,
        windowReset,
        balanceIncreased,
        counterDecreased,
        configurationChanged,
        clockMovedBackwards,
        refreshFailed,
    };

    struct Entry {
        Date observedAt;
        UsageRefreshTrigger trigger = UsageRefreshTrigger::panelOpen;
        Outcome outcome = Outcome::success;
        std::optional<ProviderSection> section;
        std::vector<Boundary> boundaries;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr double kRetentionSeconds = 2592000;  // 30 days
    static constexpr size_t kMaxEntries = 10000;

    // Without a folder, <data folder>/history; when the data folder cannot be formed, nothing is
    // recorded.
    explicit UsageHistory(std::optional<std::filesystem::path> directory = std::nullopt);

    const std::optional<std::filesystem::path>& directory() const { return directory_; }

    // Appends one entry to <directory>/<providerID>.json. True when written; false when skipped
    // (unknown provider, non-finite date, an archive of another version) or failed (logged; the
    // existing archive is left intact).
    bool record(const std::string& providerID, const ProviderSectionState& state, UsageRefreshTrigger trigger,
                Date observedAt);

    // Discontinuities between two successive successful sections, free of duplicates and
    // sorted by raw text.
    static std::vector<Boundary> boundaries(const ProviderSection& previous, const ProviderSection& current);

    // The entries of an archive file's content; nothing when it is not a version-1 archive.
    static std::optional<std::vector<Entry>> decodeArchive(std::string_view data);
    static std::string encodeArchive(const std::vector<Entry>& entries, bool* failed = nullptr);

  private:
    // What an append needs of a stored entry: its time and outcome for pruning, and its JSON text
    // to write back (and to decode when it is the newest success).
    struct StoredEntry {
        Date observedAt;
        Outcome outcome = Outcome::success;
        std::string json;
    };
    // The identity of the file as this object last wrote it. While the file still matches, its
    // entries are taken from memory instead of being read and decoded again.
    struct FileStamp {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNanoseconds = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct KnownArchive {
        FileStamp stamp;
        std::vector<StoredEntry> entries;
    };

    static std::optional<FileStamp> stampOf(const std::filesystem::path& file);

    // The steps of record(), taken under the lock. The archive's entries: from memory while the
    // file is as this object wrote it, else read and decoded. Nothing when the archive is another
    // version's or cannot be read (logged).
    std::optional<std::vector<StoredEntry>> storedEntries(const std::string& providerID,
                                                          const std::filesystem::path& file);
    // The boundaries a successful section has against the stored entries before it.
    static void addSectionBoundaries(const ProviderSection& section, const std::vector<StoredEntry>& entries,
                                     std::vector<Boundary>& boundaries);
    // Appends `entry`, keeps the newest kMaxEntries and writes the file atomically; false (logged)
    // when it cannot be written.
    bool append(const std::string& providerID, const std::filesystem::path& file,
                std::vector<StoredEntry> entries, const Entry& entry);

    std::optional<std::filesystem::path> directory_;
    std::mutex mutex_;
    std::map<std::string, KnownArchive> known_;
};

std::string_view rawText(UsageHistory::Outcome outcome);
std::string_view rawText(UsageHistory::Boundary boundary);

}  // namespace meterlark
