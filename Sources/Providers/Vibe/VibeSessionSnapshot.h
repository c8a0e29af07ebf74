#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "Providers/Vibe/VibeTokenTotals.h"

namespace meterlark {

// Why a session's projected state could not be used.
struct VibeSnapshotError {
    enum class Kind { unreadable, malformed };

    Kind kind = Kind::malformed;
    // unreadable: the file's name; malformed: a message.
    std::string payload;

    static VibeSnapshotError unreadable(std::string fileName) {
        return {Kind::unreadable, std::move(fileName)};
    }
    static VibeSnapshotError malformed(std::string message) { return {Kind::malformed, std::move(message)}; }

    // "unreadable: CURRENT", "malformed: CURRENT names no generation".
    std::string description() const;

    friend bool operator==(const VibeSnapshotError&, const VibeSnapshotError&) = default;
};

// A session's identity and cumulative usage as Mistral Vibe projected them: CURRENT names the
// generation, its manifest names the projection state, and the recovery journal segment the
// manifest names is replayed over the snapshot.
struct VibeSessionSnapshot {
    std::optional<std::string> sessionID;
    std::optional<std::string> rootSessionID;
    std::optional<std::string> parentSessionID;
    std::optional<VibeTokenTotals> tokenUsage;

    friend bool operator==(const VibeSessionSnapshot&, const VibeSessionSnapshot&) = default;

    using ReadResult = std::variant<VibeSessionSnapshot, VibeSnapshotError>;

    // Reads only files inside `sessionDirectory`: every name taken from the store's own files is
    // checked to be a plain name (or the fixed recovery-journal form) before it is joined.
    static ReadResult read(const std::filesystem::path& sessionDirectory);
};

}  // namespace meterlark
