/*
 * Checks the file helpers against a real temporary folder. readWholeFile must return exact bytes
 * and tell a missing path apart from other failures by errno. createDirectories and
 * writeFileAtomically return a value that holds an error only on failure. writeFileAtomically must
 * replace content whole, keep the file's mode and leave no temporary behind, even when the final
 * rename fails. Each test builds its own TempDir and inspects results with std::filesystem, so
 * tests share no state.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

#include "Support/FileIO.h"
#include "TempDir.h"

namespace meterlark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Names in `folder` other than `keep`: leftovers such as temporary files.
std::vector<std::string> entriesBesides(const fs::path& folder, const std::vector<std::string>& keep) {
    // Order follows directory_iterator and is unspecified, so callers only test whether the result
    // is empty.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) out.push_back(name);
    }
    return out;
}

TEST(ReadWholeFile, ReadsContentIncludingBinaryBytes) {
    TempDir dir;
    // The explicit length of 5 keeps the embedded NUL, so reading must not stop at a zero byte or
    // alter the 0xff byte.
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

    // A missing parent folder must also read as not found, as the OS reports ENOENT for it too.
    const FileReadResult missingFolder = readWholeFile(dir / "no-such-folder" / "file.json");
    EXPECT_FALSE(missingFolder.ok());
    EXPECT_TRUE(missingFolder.error.isNotFound());

    fs::create_directory(dir / "folder");
    // A folder does exist, so failing on it must carry EISDIR and not count as absence.
    const FileReadResult folder = readWholeFile(dir / "folder");
    EXPECT_FALSE(folder.ok());
    EXPECT_FALSE(folder.error.isNotFound());
    EXPECT_EQ(folder.error.code, EISDIR);

    // A file standing where a folder should be is a fault, not an absence.
    const auto file = dir.write("plain", "x");
    // The OS reports ENOTDIR for a path under a regular file, which must not map to not found.
    const FileReadResult underFile = readWholeFile(file / "child");
    EXPECT_FALSE(underFile.ok());
    EXPECT_FALSE(underFile.error.isNotFound());
}

TEST(ReadWholeFile, NamedPipeFailsAtOnceInsteadOfWaiting) {
    TempDir dir;
    // Under POSIX, opening a FIFO for reading with no writer blocks, so this passes only if
    // readWholeFile refuses the pipe rather than waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const FileReadResult result = readWholeFile(dir / "fifo");
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.isNotFound());
}

TEST(ReadWholeFile, LinkLoopIsNotMissing) {
    // A failure that holds for every user, root included (a permission test would not).
    TempDir dir;
    // The link points at its own name, so resolving it fails with ELOOP.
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
    // A regular file at the path, or standing in as a parent, must produce an error.
    EXPECT_TRUE(createDirectories(file).has_value());
    EXPECT_TRUE(createDirectories(file / "sub").has_value());
}

TEST(WriteFileAtomically, ReplacesContentAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir / "state.json";
    ASSERT_FALSE(writeFileAtomically(path, "first").has_value());
    EXPECT_EQ(dir.read("state.json"), "first");
    // Seven bytes with a trailing NUL check that the write uses the full length.
    ASSERT_FALSE(writeFileAtomically(path, std::string("second\0", 7)).has_value());
    EXPECT_EQ(dir.read("state.json"), std::string("second\0", 7));
    ASSERT_FALSE(writeFileAtomically(path, "").has_value());
    EXPECT_EQ(dir.read("state.json"), "");
    // Only the target may remain after three writes, so no temporary file survives.
    EXPECT_TRUE(entriesBesides(dir.path(), {"state.json"}).empty());
}

TEST(WriteFileAtomically, FailedRenameKeepsOldContentAndRemovesTemporary) {
    TempDir dir;
    // A non-empty folder in the target's place makes the final rename fail after the temporary
    // file has been written in full.
    const auto target = dir / "state.json";
    // Writing state.json/old makes state.json a folder holding one file, which the rename cannot
    // replace.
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
    // writeFileAtomically does not create parent folders, so the missing folder must still be
    // absent afterward.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace meterlark

namespace meterlark {
namespace {

TEST(WriteFileAtomically, ReplacedFileKeepsItsPermissions) {
    testing::TempDir dir;
    const auto path = dir.write("private.json", "old");
    // With the mode cut to owner read and write, the test expects this mode to survive the
    // replacement.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_FALSE(writeFileAtomically(path, "new").has_value());
    // Masking with perms::all keeps the nine read, write and execute bits and leaves set-id and
    // sticky bits out of the comparison.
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
    // Each i with i % 7 == 0 gets no comma, so the text starts 01,2,3,4,5,6,78, and any dropped,
    // doubled or reordered piece changes the joined result.
    for (int i = 0; i < 3000; ++i) owned.push_back(std::to_string(i) + (i % 7 ? "," : ""));
    for (const auto& p : owned) {
        pieces.push_back(p);
        expected += p;
    }
    // The empty view at index 5 adds nothing, so expected stays the plain concatenation.
    pieces.insert(pieces.begin() + 5, std::string_view());  // empty pieces are fine
    ASSERT_FALSE(writeFileAtomically(dir / "joined.txt", pieces).has_value());
    EXPECT_EQ(dir.read("joined.txt"), expected);
}

}  // namespace
}  // namespace meterlark
