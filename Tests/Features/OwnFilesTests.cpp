// What the app writes about the user's usage is theirs alone: every own file it writes and every
// folder it creates is private whatever the umask, also a file left readable by others before;
// a folder the app did not create keeps its mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/Decimal.h"
#include "Core/FileIO.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Providers/Codex/CodexCreditHistory.h"
#include "System/UserDefaults.h"
#include "TempDir.h"
#include "TestSections.h"

namespace meterlark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Writer {
    const char* name;
    fs::path file;                                          // below <temp>/data/Meterlark
    std::function<void(const fs::path&, int round)> write;  // writes `file` in full, differently each round
};

TEST(OwnFiles, AreWrittenPrivateInPrivateFoldersAndLeaveOtherFoldersAlone) {
    const std::vector<Writer> writers = {
        {"settings", "defaults.json",
         [](const fs::path& file, int round) { UserDefaults(file).set("codex.enabled", round % 2 == 1); }},
        {"cache", "last-sections.json",
         [](const fs::path& file, int round) {
             SectionStateCache(file).store(testing::sampleSection(), round == 0 ? "codex" : "claude");
         }},
        {"history", "history/codex.json",
         [](const fs::path& file, int round) {
             UsageHistory(file.parent_path())
                 .record("codex", ProviderSectionState::unavailable(), UsageRefreshTrigger::panelOpen,
                         Date::fromReference(790000000 + 3600.0 * round));
         }},
        {"credit history", "codex-credit-history.json",
         [](const fs::path& file, int round) {
             UsageSnapshot snapshot;
             snapshot.credits = CreditBalance::available(*Decimal::parse(round == 0 ? "12.5" : "11.5"));
             snapshot.fetchedAt = Date::fromReference(790000000 + 3600.0 * round);
             CodexCreditHistory(file).record(snapshot, "account");
         }},
    };
    const mode_t previous = ::umask(022);
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        // The data folder is the desktop's, made before the app ran.
        ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
        const fs::path file = dir / "data" / "Meterlark" / writer.file;
        writer.write(file, 0);
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(modeOf(file), 0600u);
        for (fs::path folder = file.parent_path(); folder != dir / "data"; folder = folder.parent_path()) {
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
        }
        EXPECT_EQ(modeOf(dir / "data"), 0755u);

        // A file left readable by others, by an older copy or by hand, is private once rewritten.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        const std::string before = readWholeFile(file).data.value_or("");
        writer.write(file, 1);
        ASSERT_NE(readWholeFile(file).data.value_or(""), before) << "rewritten";
        EXPECT_EQ(modeOf(file), 0600u);
    }
    ::umask(previous);
}

}  // namespace
}  // namespace meterlark
