#pragma once

#include <filesystem>
#include <functional>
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

// Gives room for a file's content: a buffer of at least `capacity` bytes whose first `filled`
// bytes are those of the buffer given before (the bytes read so far), or null when there is no
// memory for it.
using ReadRoom = std::function<char*(size_t capacity, size_t filled)>;

// Reads the whole of the regular file at `path` into room that `room` gives, up to its end even
// when it grows meanwhile, and gives the number of bytes read. Only regular files are read: a
// folder, a named pipe, a socket or a device is a read failure, found without opening it, and
// opening never waits, so a pipe swapped in at the last moment cannot stall the reader either.
std::variant<size_t, FileError> readRegularFile(const std::filesystem::path& path, const ReadRoom& room);

// The same into a string.
FileReadResult readWholeFile(const std::filesystem::path& path);

// Creates `folder` and its missing parents, each readable by the user alone; an existing folder
// is fine and keeps its permissions.
std::optional<FileError> createDirectories(const std::filesystem::path& folder);

// Writes `data` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a reader sees either the old or the new content, never a part. The containing
// folder must exist. The file is readable and writable by the user alone afterwards, also when
// it replaces one with a wider mode. On any failure the old file stays as it was and the
// temporary is removed.
//
// A process killed mid-write leaves its temporary behind. Before writing, such leftovers of
// `path` are removed: regular files of this user named exactly as this function names its
// temporaries for `path`, last changed more than a minute ago (a younger one may belong to a
// write still going on in another copy of the app).
std::optional<FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view data);
// The same for content given in pieces, written in order without joining them first.
std::optional<FileError> writeFileAtomically(const std::filesystem::path& path,
                                             const std::vector<std::string_view>& pieces);

}  // namespace meterlark
