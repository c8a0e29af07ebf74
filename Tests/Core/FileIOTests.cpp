#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Core/FileIO.h"
#include "TempDir.h"

namespace meterlark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Names in `folder` other than `keep`: leftovers such as temporary files.
std::vector<std::string> entriesBesides(const fs::path& folder, const std::vector<std::string>& keep) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) out.push_back(name);
    }
    return out;
}

TEST(ReadWholeFile, ReadsContentIncludingBinaryBytes) {
    TempDir dir;
    const std::string content("a\0b\xff\n", 5);
    const auto path = dir.write("data.bin", content);
    const FileReadResult result = readWholeFile(path);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.data, content);

    const FileReadResult empty = readWholeFile(dir.write("empty", ""));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty.data, "");
}

TEST(ReadWholeFile, TellsAMissingFileFromOtherFailures) {
    TempDir dir;
    const FileReadResult missing = readWholeFile(dir / "missing.json");
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.isNotFound());
    EXPECT_FALSE(missing.error.message.empty());

    const FileReadResult missingFolder = readWholeFile(dir / "no-such-folder" / "file.json");
    EXPECT_FALSE(missingFolder.ok());
    EXPECT_TRUE(missingFolder.error.isNotFound());

    fs::create_directory(dir / "folder");
    const FileReadResult folder = readWholeFile(dir / "folder");
    EXPECT_FALSE(folder.ok());
    EXPECT_FALSE(folder.error.isNotFound());
    EXPECT_EQ(folder.error.code, EISDIR);

    // A file standing where a folder should be is a fault, not an absence.
    const auto file = dir.write("plain", "x");
    const FileReadResult underFile = readWholeFile(file / "child");
    EXPECT_FALSE(underFile.ok());
    EXPECT_FALSE(underFile.error.isNotFound());
}

// Things that may stand where a file is expected. None is read: a pipe would block the reader
// until a writer comes, a device may never end.
TEST(ReadWholeFile, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink("/dev/null", dir / "null");
    for (const char* name : {"fifo", "zero", "null"}) {
        SCOPED_TRACE(name);
        const FileReadResult result = readWholeFile(dir / name);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.isNotFound());
        EXPECT_NE(result.error.message.find("not a regular file"), std::string::npos) << result.error.message;
    }
}

// The kernel gives such files a size of 0 however much they hold, as a file that grows while it
// is read would look: the reader must ask for more room and keep what it has read.
TEST(ReadRegularFile, ReadsPastTheSizeSeenAtOpening) {
    const fs::path status = "/proc/self/status";
    // Each room a fresh buffer that takes over only the bytes it is told to keep.
    std::vector<std::unique_ptr<char[]>> buffers;
    const auto read = readRegularFile(status, [&](size_t capacity, size_t filled) {
        auto fresh = std::make_unique<char[]>(capacity);
        if (!buffers.empty()) std::memcpy(fresh.get(), buffers.back().get(), filled);
        buffers.push_back(std::move(fresh));
        return buffers.back().get();
    });
    ASSERT_TRUE(std::holds_alternative<size_t>(read));
    EXPECT_GT(buffers.size(), 1u);
    const std::string_view content(buffers.back().get(), std::get<size_t>(read));
    EXPECT_TRUE(content.starts_with("Name:")) << content;
    EXPECT_NE(content.find("\nPid:"), std::string_view::npos);

    const FileReadResult whole = readWholeFile(status);
    ASSERT_TRUE(whole.ok()) << whole.error.message;
    EXPECT_TRUE(whole.data->starts_with("Name:"));
    EXPECT_NE(whole.data->find("\nPid:"), std::string::npos);
}

TEST(ReadRegularFile, FailsWhenNoRoomIsGiven) {
    TempDir dir;
    const auto noRoom =
        readRegularFile(dir.write("data", "content"), [](size_t, size_t) -> char* { return nullptr; });
    ASSERT_TRUE(std::holds_alternative<FileError>(noRoom));
    EXPECT_EQ(std::get<FileError>(noRoom).code, ENOMEM);
}

TEST(ReadWholeFile, LinkLoopIsNotMissing) {
    // A failure that holds for every user, root included (a permission test would not).
    TempDir dir;
    fs::create_symlink("loop", dir / "loop");
    const FileReadResult result = readWholeFile(dir / "loop");
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.isNotFound());
    EXPECT_EQ(result.error.code, ELOOP);
}

TEST(CreateDirectories, CreatesParentsAndAcceptsExistingFolder) {
    TempDir dir;
    const auto nested = dir / "a" / "b" / "c";
    EXPECT_FALSE(createDirectories(nested).has_value());
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_FALSE(createDirectories(nested).has_value());

    const auto file = dir.write("file", "x");
    EXPECT_TRUE(createDirectories(file).has_value());
    EXPECT_TRUE(createDirectories(file / "sub").has_value());
}

// The usual umask for the life of a test, so new files would be readable by all unless made private.
class UsualUmask {
  public:
    UsualUmask() : previous_(::umask(022)) {}
    ~UsualUmask() { ::umask(previous_); }

  private:
    mode_t previous_;
};

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(CreateDirectories, NewFoldersArePrivateAndExistingOnesKeepTheirMode) {
    TempDir dir;
    UsualUmask umask;
    ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
    ASSERT_FALSE(createDirectories(dir / "shared" / "a" / "b").has_value());
    EXPECT_EQ(modeOf(dir / "shared"), 0755u);
    EXPECT_EQ(modeOf(dir / "shared" / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "shared" / "a" / "b"), 0700u);
}

TEST(WriteFileAtomically, NewAndReplacedFilesArePrivate) {
    TempDir dir;
    UsualUmask umask;
    ASSERT_FALSE(writeFileAtomically(dir / "new.json", "x").has_value());
    EXPECT_EQ(modeOf(dir / "new.json"), 0600u);

    for (const mode_t wider : {0644u, 0666u, 0400u}) {
        SCOPED_TRACE(wider);
        const auto existing = dir.write("existing.json", "old");
        ASSERT_EQ(::chmod(existing.c_str(), wider), 0);
        ASSERT_FALSE(writeFileAtomically(existing, "new").has_value());
        EXPECT_EQ(modeOf(existing), 0600u);
        EXPECT_EQ(dir.read("existing.json"), "new");
    }
}

// Leftovers of writes cut short beside a file: only this function's own temporaries of that
// file, and only old ones, go.
TEST(WriteFileAtomically, RemovesOnlyItsOwnStaleTemporariesOfTheFile) {
    TempDir dir;
    const auto age = [](const fs::path& path, int seconds, bool followLink = true) {
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, followLink ? 0 : AT_SYMLINK_NOFOLLOW), 0);
    };
    struct Leftover {
        std::string name;
        int ageSeconds;
        bool removed;
    };
    const std::vector<Leftover> files = {
        {"state.json.tmp-0123456789ab", 120, true},
        {"state.json.tmp-fedcba987654", 3600 * 24 * 30, true},
        {"state.json.tmp-00000000000f", 10, false},   // may be a write going on now
        {"state.json.tmp-0123456789AB", 120, false},  // not a name this code makes
        {"state.json.tmp-0123456789a", 120, false},
        {"state.json.tmp-0123456789abc", 120, false},
        {"state.json.tmp-0123456789ab.keep", 120, false},
        {"state.json.tmp-0123456789a-", 120, false},
        {"other.json.tmp-0123456789ab", 120, false},  // another file's
        {"xstate.json.tmp-0123456789ab", 120, false},
        {"state.json.tmp-", 120, false},
        {"state.json", 120, false},
    };
    for (const auto& file : files) {
        dir.write(file.name, "leftover");
        age(dir / file.name, file.ageSeconds);
    }
    // Not regular files, though named like leftovers.
    fs::create_directory(dir / "state.json.tmp-aaaaaaaaaaaa");
    age(dir / "state.json.tmp-aaaaaaaaaaaa", 120);
    const auto target = dir.write("elsewhere/kept", "kept");
    fs::create_symlink(target, dir / "state.json.tmp-bbbbbbbbbbbb");
    age(dir / "state.json.tmp-bbbbbbbbbbbb", 120, false);

    ASSERT_FALSE(writeFileAtomically(dir / "state.json", "new").has_value());

    for (const auto& file : files) {
        EXPECT_EQ(fs::exists(dir / file.name), !file.removed) << file.name;
    }
    EXPECT_EQ(dir.read("state.json"), "new");
    EXPECT_TRUE(fs::is_directory(dir / "state.json.tmp-aaaaaaaaaaaa"));
    EXPECT_TRUE(fs::is_symlink(dir / "state.json.tmp-bbbbbbbbbbbb"));
    EXPECT_EQ(dir.read("elsewhere/kept"), "kept");
}

TEST(WriteFileAtomically, ReplacesContentAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir / "state.json";
    ASSERT_FALSE(writeFileAtomically(path, "first").has_value());
    EXPECT_EQ(dir.read("state.json"), "first");
    ASSERT_FALSE(writeFileAtomically(path, std::string("second\0", 7)).has_value());
    EXPECT_EQ(dir.read("state.json"), std::string("second\0", 7));
    ASSERT_FALSE(writeFileAtomically(path, "").has_value());
    EXPECT_EQ(dir.read("state.json"), "");
    EXPECT_TRUE(entriesBesides(dir.path(), {"state.json"}).empty());
}

TEST(WriteFileAtomically, FailedRenameKeepsOldContentAndRemovesTemporary) {
    TempDir dir;
    // A non-empty folder in the target's place makes the final rename fail after the temporary
    // file has been written in full.
    const auto target = dir / "state.json";
    dir.write("state.json/old", "old content");
    const auto error = writeFileAtomically(target, "new content");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isNotFound());
    EXPECT_FALSE(error->message.empty());
    EXPECT_EQ(dir.read("state.json/old"), "old content");
    EXPECT_TRUE(entriesBesides(dir.path(), {"state.json"}).empty());
    EXPECT_TRUE(entriesBesides(target, {"old"}).empty());
}

TEST(WriteFileAtomically, MissingFolderFails) {
    TempDir dir;
    const auto error = writeFileAtomically(dir / "missing" / "state.json", "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->isNotFound());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace meterlark

namespace meterlark {
namespace {

TEST(WriteFileAtomically, ReplacedPrivateFileStaysPrivate) {
    testing::TempDir dir;
    const auto path = dir.write("private.json", "old");
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_FALSE(writeFileAtomically(path, "new").has_value());
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(dir.read("private.json"), "new");
}

}  // namespace
}  // namespace meterlark

namespace meterlark {
namespace {

TEST(WriteFileAtomically, PiecesAreWrittenInOrder) {
    testing::TempDir dir;
    std::vector<std::string> owned;
    std::vector<std::string_view> pieces;
    std::string expected;
    for (int i = 0; i < 3000; ++i)
        owned.push_back(std::to_string(i) + (i % 7 ? "," : ""));
    for (const auto& p : owned) {
        pieces.push_back(p);
        expected += p;
    }
    pieces.insert(pieces.begin() + 5, std::string_view());  // empty pieces are fine
    ASSERT_FALSE(writeFileAtomically(dir / "joined.txt", pieces).has_value());
    EXPECT_EQ(dir.read("joined.txt"), expected);
}

}  // namespace
}  // namespace meterlark
