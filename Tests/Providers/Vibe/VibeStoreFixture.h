/*
 * Builds session store layouts under a temporary folder, and journal record lines, for the store
 * tests. Every write goes through write(), relative to the "unified" folder of the TempDir.
 * writeSnapshot chains writeCurrent, a manifest and a projection state under the gen-1 generation.
 * writeJournal and writeMeta add the files read beside them. The free functions build single-line
 * journal records to hand to writeJournal.
 */
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"

namespace meterlark::testing {

// Written as store_format in CURRENT by writeCurrent unless a test passes another value.
inline constexpr std::string_view kVibeStoreFormat = "mistral.vibe.unified-session-store/v1";

// Builds a Mistral Vibe session store under a temporary folder, as the tool lays it out.
class VibeStoreFixture {
  public:
    std::filesystem::path root() const { return temp_.path() / "unified"; }
    std::filesystem::path session(std::string_view id) const { return root() / std::string(id); }
    const TempDir& temp() const { return temp_; }

    // Any file, relative to the store root.
    std::filesystem::path write(std::string_view relative, std::string_view content) const {
        // Paths are relative to the store root. The returned path is whatever TempDir::write gives
        // back.
        return temp_.write("unified/" + std::string(relative), content);
    }

    // The default generation "gen-1" is the one writeSnapshot writes its manifest and state under.
    void writeCurrent(std::string_view id, std::string_view generation = "gen-1",
                      std::string_view format = kVibeStoreFormat) const {
        write(std::string(id) + "/CURRENT", "{\"store_format\":\"" + std::string(format) +
                                                "\",\"generation\":\"" + std::string(generation) + "\"}");
    }

    // CURRENT, a manifest and a projection state whose snapshot session is `sessionJson`.
    void writeSnapshot(std::string_view id, std::string_view sessionJson,
                       std::string_view recoveryPath = "") const {
        // writeCurrent is called with its default generation, so CURRENT and the files below agree
        // on gen-1.
        writeCurrent(id);
        std::string manifest = "{\"projection_state\":{\"path\":\"projection-state.json\"}";
        if (!recoveryPath.empty()) {
            // The recovery path is placed verbatim inside a JSON string.
            manifest += ",\"recovery_journal_segment\":{\"path\":\"" + std::string(recoveryPath) + "\"}";
        }
        manifest += "}";
        write(std::string(id) + "/generations/gen-1/manifest.json", manifest);
        write(std::string(id) + "/generations/gen-1/projection-state.json",
              "{\"snapshot\":{\"session\":" + std::string(sessionJson) + "}}");
    }

    // A journal file of the given lines, each ended by a line feed.
    std::filesystem::path writeJournal(std::string_view id, std::string_view file,
                                       const std::vector<std::string>& lines) const {
        // Every line, including the last, gets a line feed, so replay does not treat the last
        // record as unfinished.
        std::string content;
        for (const std::string& line : lines)
            content += line + "\n";
        return write(std::string(id) + "/journal/" + std::string(file), content);
    }

    void writeMeta(std::string_view id, std::string_view json) const {
        write(std::string(id) + "/meta.json", json);
    }

  private:
    TempDir temp_;
};

// Journal records as Mistral Vibe writes them.
inline std::string coreInput(std::string_view actionID, long long timeMs, long long sequence = -1) {
    std::string line = "{\"type\":\"core_input\"";
    // A negative sequence leaves the field out, and an empty action ID leaves action_id out.
    if (sequence >= 0) line += ",\"sequence\":" + std::to_string(sequence);
    line += ",\"payload\":{";
    if (!actionID.empty()) line += "\"action_id\":\"" + std::string(actionID) + "\",";
    line += "\"input\":{\"determinism\":{\"time_unix_ms\":" + std::to_string(timeMs) + "}}}}";
    return line;
}

inline std::string actionResult(std::string_view actionID, std::string_view usage, long long sequence = -1) {
    std::string line = "{\"type\":\"action_result\"";
    if (sequence >= 0) line += ",\"sequence\":" + std::to_string(sequence);
    line += ",\"payload\":{";
    if (!actionID.empty()) line += "\"action_id\":\"" + std::string(actionID) + "\",";
    // The usage is placed under payload.result.usage.
    line += "\"result\":{\"usage\":" + std::string(usage) + "}}}";
    return line;
}

inline std::string usageJson(long long input, long long output, long long cached = 0,
                             long long reasoning = 0) {
    // Parameters come in the order input, output, cached, reasoning, but the keys are snake_case
    // with cached written before output.
    return "{\"input_tokens\":" + std::to_string(input) +
           ",\"cached_input_tokens\":" + std::to_string(cached) +
           ",\"output_tokens\":" + std::to_string(output) +
           ",\"reasoning_tokens\":" + std::to_string(reasoning) + "}";
}

}  // namespace meterlark::testing
