#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Date.h"
#include "Providers/Vibe/VibeTokenTotals.h"

namespace meterlark {

class Logger;

namespace vibe_detail {

// The log of the journal scan, shared by its reader, session parser and aggregation.
const Logger& journalLogger();

// An "action_result" record that carries usage.
struct UsageRow {
    std::optional<std::string> actionID;
    std::optional<int64_t> sequence;
    VibeTokenTotals totals;
};

// A "core_input" record that carries a time.
struct CoreInputTime {
    std::optional<std::string> actionID;
    std::optional<int64_t> sequence;
    Date time;
};

// What one journal file holds for the scan, in file order.
struct JournalRecords {
    std::vector<UsageRow> rows;
    std::vector<CoreInputTime> coreInputs;
    int64_t malformed = 0;
};

// Reads journal files (JSON Lines) into their usage rows and core inputs. One reader serves file
// after file: its buffer and parser are reused, so reading a store costs no allocation per file.
class JournalReader {
  public:
    JournalReader();
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // An unreadable file is logged and counts as one malformed record.
    void read(const std::filesystem::path& file, JournalRecords& out);
    void read(std::string_view bytes, JournalRecords& out);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vibe_detail
}  // namespace meterlark
