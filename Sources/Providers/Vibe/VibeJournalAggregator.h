#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Date.h"
#include "Providers/Vibe/VibeTokenTotals.h"

namespace meterlark {

class JsonValue;

// One session folder of the store, all time.
struct VibeSessionUsage {
    std::string id;  // the folder's name
    std::optional<std::string> modelName;
    std::optional<Date> startedAt;
    std::optional<Date> endedAt;
    int64_t usageRows = 0;  // usage records read from the journals
    VibeTokenTotals totals;
    std::optional<std::string> rootSessionID;

    friend bool operator==(const VibeSessionUsage&, const VibeSessionUsage&) = default;
};

// One session's share of a window; never zero.
struct VibeWindowSessionTotals {
    std::string sessionID;
    std::optional<std::string> modelName;
    VibeTokenTotals totals;

    friend bool operator==(const VibeWindowSessionTotals&, const VibeWindowSessionTotals&) = default;
};

struct VibeWindowTotals {
    VibeTokenTotals attributed;    // usage known to fall inside the window
    VibeTokenTotals unattributed;  // untimed usage of sessions without an end time (an estimate)
    std::vector<VibeWindowSessionTotals> sessionTotals;

    friend bool operator==(const VibeWindowTotals&, const VibeWindowTotals&) = default;
};

// A session's journal usage in time: the timed rows and the untimed remainder. Windows are cut
// from these, even when the session's totals come from its snapshot.
struct VibeSessionTimeline {
    struct TimestampedRow {
        Date timestamp;
        VibeTokenTotals totals;
        friend bool operator==(const TimestampedRow&, const TimestampedRow&) = default;
    };

    std::string sessionID;
    std::optional<std::string> modelName;
    std::optional<Date> endedAt;
    std::vector<TimestampedRow> timestampedRows;
    VibeTokenTotals remainder;  // usage of records that got no time

    friend bool operator==(const VibeSessionTimeline&, const VibeSessionTimeline&) = default;
};

struct VibeUsageReport {
    bool detected = false;  // the store root exists and is a folder
    Date scannedAt;
    std::vector<VibeSessionUsage> sessions;  // in scan order
    VibeTokenTotals totals;
    VibeWindowTotals last24Hours;
    VibeWindowTotals last7Days;
    int64_t skippedSessions = 0;   // folders whose store format was not accepted
    int64_t malformedRecords = 0;  // over all sessions
    // Parallel to `sessions`: what any further window (the budget period) is cut from.
    std::vector<VibeSessionTimeline> timelines;

    // Sessions without a root, that are their own root, or whose root is not in the report.
    int64_t rootSessionCount() const;
    // The window of usage at or after `cutoff`, cut as the 24-hour and 7-day windows are.
    VibeWindowTotals window(Date cutoff) const;

    friend bool operator==(const VibeUsageReport&, const VibeUsageReport&) = default;
};

// Tallies the token usage Mistral Vibe records in its local session store
// (~/.vibe/logs/session/unified). Stateless: every scan re-reads the whole store.
class VibeJournalAggregator {
  public:
    using ModelNameSource = std::function<std::optional<std::string>(const std::string& folderName,
                                                                     const std::filesystem::path& folder)>;
    using ModificationDateSource = std::function<std::optional<Date>(const std::filesystem::path& file)>;
    using Clock = std::function<Date()>;

    // The default store root, the standard model-name reader and file dates, and the system clock.
    VibeJournalAggregator();
    VibeJournalAggregator(std::filesystem::path storeRoot, ModelNameSource modelNameSource = readModelName,
                          ModificationDateSource modificationDateSource = fileModificationDate,
                          Clock now = Date::now);

    // Never fails. A stop request ends the walk early; the partial report is then meaningless.
    VibeUsageReport scan(std::stop_token stop = {}) const;

    const std::filesystem::path& storeRoot() const { return storeRoot_; }

    // ~/.vibe/logs/session/unified, under the home folder of the moment; empty when there is none.
    static std::filesystem::path defaultStoreRoot();
    // "model_name" of meta.json, else "config"."model_name", else "config"."active_model": the
    // first text that is not blank, as stored.
    static std::optional<std::string> readModelName(const std::string& folderName,
                                                    const std::filesystem::path& folder);
    static std::optional<Date> fileModificationDate(const std::filesystem::path& file);
    static std::optional<int64_t> nonnegativeInt(const JsonValue* value);
    // "2025-03-01T12:00:00.5+02:00": a whole valid civil time with "Z" or a "+hh:mm" offset and
    // an optional fraction of a second.
    static std::optional<Date> isoDate(std::string_view text);
    // Seconds east of UTC for a timestamp's zone ("Z" or the last six characters "+hh:mm").
    static std::optional<int> parseTimeZone(std::string_view text);

  private:
    std::filesystem::path storeRoot_;
    ModelNameSource modelNameSource_;
    ModificationDateSource modificationDateSource_;
    Clock now_;
};

}  // namespace meterlark
