/*
 * Gives the app its file primitives: reading a whole regular file, creating private folders and
 * replacing a file atomically. Reads go through readRegularFile, which checks the file type before
 * and after opening and grows its buffer through the caller's ReadRoom callback; readWholeFile
 * backs that room with a std::string. An atomic write tidies old temporaries first, writes the
 * pieces into a fresh temporary with writeAll, syncs it, renames it over the target and then syncs
 * the folder. Temporary names are the target name plus ".tmp-" and twelve hex digits, which
 * temporarySuffix produces and isTemporaryNameOf recognises.
 */
#include "FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <random>

namespace meterlark {

namespace {

// The message reads as `what`, a colon, then the system's text for the errno value.
FileError errnoError(int code, const std::string& what) {
    return FileError{code, what + ": " + std::strerror(code)};
}

// Empty pieces are dropped, so every iovec handed to writev has a nonzero length. A failure
// returns false with errno left as writev set it, which the caller then reports.
bool writeAll(int fd, const std::vector<std::string_view>& pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (std::string_view p : pieces) {
        if (!p.empty()) vectors.push_back({const_cast<char*>(p.data()), p.size()});
    }
    size_t next = 0;
    while (next < vectors.size()) {
        // One writev call takes at most IOV_MAX vectors, so a longer list goes out in batches.
        const int count = static_cast<int>(std::min<size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t n = ::writev(fd, vectors.data() + next, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Skip what was written; a short write leaves the rest of a piece for the next call.
        size_t written = static_cast<size_t>(n);
        // Example: pieces of 3 and 5 bytes and a write of 4 skip the first vector with 1 byte left
        // over, which then moves the second to start 1 byte in with 4 bytes to go.
        while (next < vectors.size() && written >= vectors[next].iov_len) {
            written -= vectors[next].iov_len;
            ++next;
        }
        if (written > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + written;
            vectors[next].iov_len -= written;
        }
    }
    return true;
}

// Closes its descriptor on every return path of readRegularFile; a negative descriptor from a
// failed open is left alone.
struct OpenFile {
    explicit OpenFile(int fd) : fd(fd) {}
    const int fd;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr size_t kTemporaryRandomDigits = 12;
// A write takes far less than this; a temporary older than that is a leftover.
constexpr time_t kStaleTemporarySeconds = 60;

// The low nibble of one 64-bit draw comes first, so 12 digits use 48 of its bits. Each thread has
// its own generator, so calls need no locking.
std::string temporarySuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s(kTemporaryMarker);
    uint64_t r = rng();
    for (size_t i = 0; i < kTemporaryRandomDigits; ++i, r >>= 4)
        s += hex[r & 15];
    return s;
}

bool isTemporaryNameOf(std::string_view name, std::string_view target) {
    // Example: a target of "usage.json" (10 bytes) only matches names of exactly 27 bytes.
    if (name.size() != target.size() + kTemporaryMarker.size() + kTemporaryRandomDigits) return false;
    if (!name.starts_with(target) ||
        name.substr(target.size(), kTemporaryMarker.size()) != kTemporaryMarker) {
        return false;
    }
    const std::string_view digits = name.substr(target.size() + kTemporaryMarker.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Best effort: a folder that cannot be listed only means nothing is tidied this time.
void removeStaleTemporaries(const std::filesystem::path& path) {
    // Only names derived from this target are touched, so other files' temporaries in the same
    // folder are never removed.
    const std::string target = path.filename().string();
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const time_t now = ::time(nullptr);
    const uid_t user = ::geteuid();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (!isTemporaryNameOf(it->path().filename().native(), target)) continue;
        struct stat st {};
        // lstat does not follow a symbolic link, so a link with a matching name is skipped rather
        // than judged by what it points to.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user) continue;
        if (now - st.st_mtim.tv_sec <= kStaleTemporarySeconds) continue;
        ::unlink(it->path().c_str());
    }
}

}  // namespace

bool FileError::isNotFound() const {
    return code == ENOENT;
}

std::variant<size_t, FileError> readRegularFile(const std::filesystem::path& path, const ReadRoom& room) {
    const std::string name = path.filename().string();
    auto notRegular = [&](mode_t mode) {
        return S_ISDIR(mode) ? FileError{EISDIR, "Could not read " + name + ": it is a folder"}
                             : FileError{EINVAL, "Could not read " + name + ": it is not a regular file"};
    };
    // Looked at before opening: opening a device may itself do something.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errnoError(errno, "Could not open " + name);
    if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);

    // Non-blocking, in case a named pipe took the file's place since.
    const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    const int fd = file.fd;
    if (fd < 0) return errnoError(errno, "Could not open " + name);
    if (::fstat(fd, &st) != 0) return errnoError(errno, "Could not read " + name);
    if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);

    // Room for one read more than the size seen now: that read finds the end, or shows that the
    // file grew and the rest must be read too.
    size_t capacity = static_cast<size_t>(st.st_size) + 1;
    size_t size = 0;
    char* buffer = room(capacity, size);
    for (;;) {
        // Also catches a null from the room handed out when the capacity grew.
        if (!buffer) return errnoError(ENOMEM, "Could not read " + name);
        if (size == capacity) {
            capacity += capacity / 2 + 4096;
            buffer = room(capacity, size);
            continue;
        }
        const ssize_t n = ::read(fd, buffer + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError(errno, "Could not read " + name);
        }
        // Only a read of zero ends the loop; a short read just comes round again.
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    return size;
}

FileReadResult readWholeFile(const std::filesystem::path& path) {
    FileReadResult result;
    std::string data;
    // The filled count can be ignored because resizing a string keeps its existing bytes.
    auto read = readRegularFile(path, [&data](size_t capacity, size_t) -> char* {
        try {
            data.resize(capacity);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return data.data();
    });
    if (auto* error = std::get_if<FileError>(&read)) {
        result.error = std::move(*error);
        return result;
    }
    // Shrinks the spare room down to the bytes that were actually read.
    data.resize(std::get<size_t>(read));
    result.data = std::move(data);
    return result;
}

std::optional<FileError> createDirectories(const std::filesystem::path& folder) {
    auto failure = [&](int code) {
        return FileError{code, "Could not create folder " + folder.string() + ": " + std::strerror(code)};
    };
    // The missing folders, innermost first.
    std::vector<std::filesystem::path> missing;
    // Walking up stops at the first path that exists or that fails stat for a reason other than
    // ENOENT, or at a root. Creation then runs outermost first, so each folder's parent is there
    // before it.
    for (std::filesystem::path p = folder; !p.empty();) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 || errno != ENOENT) break;
        missing.push_back(p);
        if (!p.has_relative_path()) break;
        p = p.parent_path();
    }
    // Usage data is nobody else's business, whatever the umask.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is tolerated so that a folder made by someone else in the meantime still counts
        // as created.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return failure(errno);
    }
    struct stat st {};
    // The final check also rejects an existing file of another type at `folder`.
    if (::stat(folder.c_str(), &st) != 0) return failure(errno);
    if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR);
    return std::nullopt;
}

std::optional<FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view data) {
    return writeFileAtomically(path, std::vector<std::string_view>{data});
}

std::optional<FileError> writeFileAtomically(const std::filesystem::path& path,
                                             const std::vector<std::string_view>& pieces) {
    removeStaleTemporaries(path);
    const std::filesystem::path temporary = path.string() + temporarySuffix();
    // O_EXCL makes sure the temporary is a new file, never one that already sits at that name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errnoError(errno, "Could not create a temporary file for " + path.filename().string());

    // Only the app writes these files and they hold the user's own data: readable by the user
    // alone whatever the umask, also where an older copy was left readable by others.
    ::fchmod(fd, 0600);

    auto fail = [&](const std::string& what) {
        // errno is copied before close and unlink, which could overwrite it.
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return errnoError(code, what + " " + path.filename().string());
    };
    if (!writeAll(fd, pieces)) return fail("Could not write");
    // The content is on disk before the rename lets the target name point at it.
    if (::fsync(fd) != 0) return fail("Could not flush");
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoError(code, "Could not close " + path.filename().string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoError(code, "Could not replace " + path.filename().string());
    }
    // Make the rename itself durable.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // Once the rename has succeeded the call succeeds, even when the folder cannot be opened or
    // synced.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

}  // namespace meterlark
