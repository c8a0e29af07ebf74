/*
 * File helpers over POSIX calls that report a FileError carrying errno and a message instead of
 * throwing. readWholeFile opens without blocking, refuses anything but a regular file and reads in
 * 64 KiB chunks until end of file. writeFileAtomically writes the pieces with writeAll into a
 * fresh temporary beside the target, named with temporarySuffix, syncs it, renames it over the
 * target and syncs the folder; every failure before the rename removes the temporary.
 */
#include "FileIO.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/uio.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace meterlark {

namespace {

FileError errnoError(int code, const std::string& what) {
    return FileError{code, what + ": " + std::strerror(code)};
}

bool writeAll(int fd, const std::vector<std::string_view>& pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (std::string_view p : pieces) {
        if (!p.empty()) vectors.push_back({const_cast<char*>(p.data()), p.size()});
    }
    size_t next = 0;
    while (next < vectors.size()) {
        // writev takes at most IOV_MAX vectors per call, so longer lists go out in batches; empty
        // pieces were dropped above, and a list of only empty pieces writes nothing and succeeds.
        const int count = static_cast<int>(std::min<size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t n = ::writev(fd, vectors.data() + next, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Skip what was written; a short write leaves the rest of a piece for the next call.
        size_t written = static_cast<size_t>(n);
        // Example: pieces of 5 and 10 bytes and a write of 8 skip the first vector and leave the
        // second starting at its offset 3 with 7 bytes left.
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

std::string temporarySuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s = ".tmp-";
    uint64_t r = rng();
    // Twelve hex digits from the low 48 bits of one random draw, lowest nibble first.
    for (int i = 0; i < 12; ++i, r >>= 4) s += hex[r & 15];
    return s;
}

}  // namespace

bool FileError::isNotFound() const { return code == ENOENT; }

FileReadResult readWholeFile(const std::filesystem::path& path) {
    FileReadResult result;
    // Non-blocking open: a named pipe in place of a file must not stall the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = errnoError(errno, "Could not open " + path.filename().string());
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st stays zero-filled when fstat fails, so that case reports EINVAL rather than EISDIR.
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        result.error = errnoError(code, "Could not read " + path.filename().string() + " (not a regular file)");
        return result;
    }
    std::string data;
    // The size is only a capacity hint; the loop reads until read returns 0, so the result does
    // not depend on it.
    if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            result.error = errnoError(code, "Could not read " + path.filename().string());
            return result;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    result.data = std::move(data);
    return result;
}

std::optional<FileError> createDirectories(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return FileError{ec.value(), "Could not create folder " + folder.string() + ": " + ec.message()};
    if (!std::filesystem::is_directory(folder, ec)) {
        return FileError{ENOTDIR, "Could not create folder " + folder.string() + ": " + std::strerror(ENOTDIR)};
    }
    return std::nullopt;
}

std::optional<FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view data) {
    return writeFileAtomically(path, std::vector<std::string_view>{data});
}

std::optional<FileError> writeFileAtomically(const std::filesystem::path& path,
                                             const std::vector<std::string_view>& pieces) {
    const std::filesystem::path temporary = path.string() + temporarySuffix();
    // O_EXCL makes open fail rather than reuse a file that already has this temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errnoError(errno, "Could not create a temporary file for " + path.filename().string());

    // A replaced file keeps its access rights (a private file stays private).
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    }

    auto fail = [&](const std::string& what) {
        // errno is taken before close and unlink can overwrite it, so the message names the
        // original cause.
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return errnoError(code, what + " " + path.filename().string());
    };
    if (!writeAll(fd, pieces)) return fail("Could not write");
    if (::fsync(fd) != 0) return fail("Could not flush");
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoError(code, "Could not close " + path.filename().string());
    }
    // rename replaces the target in one step on the same file system, which is why the temporary
    // sits beside the target.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoError(code, "Could not replace " + path.filename().string());
    }
    // Make the rename itself durable.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened does not turn the finished replace into a failure, and the
    // folder's fsync result is not checked.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

}  // namespace meterlark
