#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Core/JsonValue.h"
#include "Providers/Vibe/VibeJournalAggregator.h"
#include "Providers/Vibe/VibeTokenTotals.h"

namespace meterlark::vibe_detail {

class JournalReader;

// One session folder as the scan reads it: its usage, its timeline and whether its totals had to
// come from the journals because the snapshot could not be used.
struct ParsedSession {
    VibeSessionUsage session;
    std::vector<VibeSessionTimeline::TimestampedRow> timestampedRows;
    VibeTokenTotals remainder;
    bool usedSnapshotFallback = false;
};

// Whether the folder's CURRENT names the store format this reader understands.
bool acceptsStoreFormat(const std::filesystem::path& folder);

// Reads one accepted session folder: its metadata, every journal file (in name order) and its
// snapshot. Malformed journal records are added to `malformedRecords`.
ParsedSession parseSession(const std::filesystem::path& folder,
                           const VibeJournalAggregator::ModelNameSource& modelNameSource,
                           const VibeJournalAggregator::ModificationDateSource& modificationDateSource,
                           JournalReader& reader, int64_t& malformedRecords);

// The folder's meta.json when it holds a JSON object; a read failure other than a missing file is
// logged.
std::optional<JsonValue> metaObject(const std::filesystem::path& folder);

}  // namespace meterlark::vibe_detail
