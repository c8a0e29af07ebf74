#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace meterlark {

// Why a file operation failed: the errno value and a readable description.
struct FileError {
    int code = 0;
    std::string message;

    // The file (or a folder on its path) does not exist.
    bool isNotFound() const;
};

// The whole content of a file, or why it could not be read.
struct FileReadResult {
    std::optional<std::string> data;
    FileError error;

    bool ok() const { return data.has_value(); }
};

// Only regular files are read: a folder, a named pipe or a device is a read failure.
FileReadResult readWholeFile(const std::filesystem::path& path);

// Creates `folder` and its missing parents; an existing folder is fine.
std::optional<FileError> createDirectories(const std::filesystem::path& folder);

// Writes `data` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a reader sees either the old or the new content, never a part. The containing
// folder must exist. A replaced file keeps its permissions. On any failure the old file stays as it was and the temporary is removed.
std::optional<FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view data);
// The same for content given in pieces, written in order without joining them first.
std::optional<FileError> writeFileAtomically(const std::filesystem::path& path,
                                             const std::vector<std::string_view>& pieces);

}  // namespace meterlark
