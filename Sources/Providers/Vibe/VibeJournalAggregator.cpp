/*
 * Scans the Vibe session store on disk into a usage report. scan lists the store's session
 * folders, sorts them by name and parses each one. It then fills in model names from root sessions
 * and adds up totals, per-session timelines and the 24-hour and 7-day windows. The model name,
 * modification date and clock sources are injected, and the report keeps its timelines so
 * VibeUsageReport::window can be asked again later for another cutoff.
 */
#include "Providers/Vibe/VibeJournalAggregator.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "Providers/Vibe/VibeJournalReader.h"
#include "Providers/Vibe/VibeRateCard.h"
#include "Providers/Vibe/VibeSessionParser.h"
#include "Providers/Vibe/VibeText.h"
#include "System/Logger.h"
#include "System/Paths.h"

namespace meterlark {
namespace {

namespace fs = std::filesystem;
using vibe_detail::journalLogger;
using vibe_detail::ParsedSession;

// A sub-session without a priced model of its own takes its root's.
void resolveModels(std::vector<ParsedSession>& sessions) {
    // Records each session's own model name before any is changed, so a sub-session reads its
    // root's original name, not one already resolved in this pass. With duplicate ids, emplace
    // keeps the first.
    std::map<std::string, std::optional<std::string>, std::less<>> models;
    for (const ParsedSession& parsed : sessions)
        models.emplace(parsed.session.id, parsed.session.modelName);
    for (ParsedSession& parsed : sessions) {
        VibeSessionUsage& session = parsed.session;
        std::vector<const std::string*> candidates;
        if (session.modelName) candidates.push_back(&*session.modelName);
        // A session that names itself as its root is treated as a root.
        if (session.rootSessionID && *session.rootSessionID != session.id) {
            auto it = models.find(*session.rootSessionID);
            if (it != models.end() && it->second) candidates.push_back(&*it->second);
        }
        if (candidates.empty()) {
            session.modelName = std::nullopt;
            continue;
        }
        // The session's own name is tried first, then its root's, and the first one the rate card
        // knows wins. If neither is known, the session keeps its own name, or its root's when it
        // has none.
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
            // A row stamped exactly at the cutoff is included.
            if (row.timestamp >= cutoff) {
                result.attributed += row.totals;
                share += row.totals;
            }
        }
        // The remainder is token use not tied to a timestamped row. With no end date it cannot be
        // placed, so it counts as unattributed but still joins the session's share. With an end
        // date it counts only when the session ended at or after the cutoff.
        if (!timeline.remainder.isZero()) {
            if (!timeline.endedAt) {
                result.unattributed += timeline.remainder;
                share += timeline.remainder;
            } else if (*timeline.endedAt >= cutoff) {
                result.attributed += timeline.remainder;
                share += timeline.remainder;
            }
        }
        // A session with nothing inside the window gets no share entry.
        if (!share.isZero()) result.sessionTotals.push_back({timeline.sessionID, timeline.modelName, share});
    }
    return result;
}

}  // namespace

// Counts roots: sessions with no root id, with their own id as root, or with a root id that is not
// among the scanned sessions. Duplicate ids are counted once per session.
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

std::filesystem::path VibeJournalAggregator::defaultStoreRoot() {
    // Read from the home folder each time an aggregator is made, as every other default location is.
    std::optional<fs::path> home = paths::homeDirectory();
    return home ? *home / ".vibe" / "logs" / "session" / "unified" : fs::path();
}

VibeUsageReport VibeJournalAggregator::scan(std::stop_token stop) const {
    VibeUsageReport report;
    // Without an injected clock, the current system time is used.
    report.scannedAt = now_ ? now_() : Date::now();

    std::error_code ec;
    // A missing or unreadable store gives an empty report with detected still false, not an error.
    if (storeRoot_.empty() || !fs::is_directory(storeRoot_, ec)) {
        journalLogger().notice("Vibe session store not detected");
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
            journalLogger().error("Vibe store entry unreadable: {}", it->path().filename().string());
            continue;
        }
        if (fs::is_directory(status)) folders.push_back(it->path());
    }
    // A listing error midway discards every folder gathered so far, so partial totals are never
    // reported. The report still counts as detected.
    if (ec) {
        journalLogger().error("Vibe session store listing failed: {}", ec.message());
        folders.clear();
    }
    // Sorting by name makes the parse order, and so the report's order, independent of the
    // directory listing order.
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });

    std::vector<ParsedSession> parsed;
    int64_t fallbacks = 0;
    vibe_detail::JournalReader reader;
    for (const fs::path& folder : folders) {
        // A stop request ends the loop early, but the sessions parsed so far still go through
        // model resolution and totalling.
        if (stop.stop_requested()) break;
        if (!vibe_detail::acceptsStoreFormat(folder)) {
            report.skippedSessions = saturatingAdd(report.skippedSessions, 1);
            continue;
        }
        int64_t malformed = 0;
        parsed.push_back(
            vibe_detail::parseSession(folder, modelNameSource_, modificationDateSource_, reader, malformed));
        report.malformedRecords = saturatingAdd(report.malformedRecords, malformed);
        if (parsed.back().usedSnapshotFallback) ++fallbacks;
    }
    // Runs only after every folder is parsed, so a sub-session can also see a root that sorts
    // after it.
    resolveModels(parsed);

    journalLogger().notice("Vibe scan: sessions {}, skipped {}, malformed {}, snapshot fallbacks {}",
                           parsed.size(), report.skippedSessions, report.malformedRecords, fallbacks);

    report.sessions.reserve(parsed.size());
    report.timelines.reserve(parsed.size());
    // Each parsed session is moved from here, so `parsed` must not be read after this loop.
    for (ParsedSession& session : parsed) {
        report.totals += session.session.totals;
        // The timeline carries the resolved model name, which the window shares, and any cost
        // estimate made from them, then use.
        report.timelines.push_back(
            VibeSessionTimeline{session.session.id, session.session.modelName, session.session.endedAt,
                                std::move(session.timestampedRows), session.remainder});
        report.sessions.push_back(std::move(session.session));
    }
    // The windows reach back 86,400 s (24 hours) and 604,800 s (7 days) from scannedAt.
    report.last24Hours = report.window(report.scannedAt.adding(-86'400));
    report.last7Days = report.window(report.scannedAt.adding(-604'800));
    return report;
}

std::optional<int64_t> VibeJournalAggregator::nonnegativeInt(const JsonValue* value) {
    return vibe_detail::nonnegativeInt(value);
}

}  // namespace meterlark
