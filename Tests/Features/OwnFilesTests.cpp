// What the app writes about the user's usage is theirs alone: every own file and folder it
// creates is private whatever the umask, and a file that exists keeps its mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Platform/UserDefaults.h"
#include "Services/CodexCreditHistory.h"
#include "Support/Decimal.h"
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
    fs::path file;                                  // below <temp>/data/Meterlark
    std::function<void(const fs::path&)> write;     // writes `file` in full
};

TEST(OwnFiles, AreCreatedPrivateInPrivateFoldersAndKeepAnExistingMode) {
    const std::vector<Writer> writers = {
        {"settings", "defaults.json",
         [](const fs::path& file) { UserDefaults(file).set("codex.enabled", false); }},
        {"cache", "last-sections.json",
         [](const fs::path& file) { SectionStateCache(file).store(testing::sampleSection(), "codex"); }},
        {"history", "history/codex.json",
         [](const fs::path& file) {
             UsageHistory(file.parent_path())
                 .record("codex", ProviderSectionState::unavailable(), UsageRefreshTrigger::panelOpen,
                         Date::fromReference(790000000));
         }},
        {"credit history", "codex-credit-history.json",
         [](const fs::path& file) {
             UsageSnapshot snapshot;
             snapshot.credits = CreditBalance::available(*Decimal::parse("12.5"));
             snapshot.fetchedAt = Date::fromReference(790000000);
             CodexCreditHistory(file).record(snapshot, "account");
         }},
    };
    const mode_t previous = ::umask(022);
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        const fs::path file = dir / "data" / "Meterlark" / writer.file;
        writer.write(file);
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(modeOf(file), 0600u);
        for (fs::path folder = file.parent_path(); folder != dir.path(); folder = folder.parent_path()) {
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
        }

        // A mode the user chose stays.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        writer.write(file);
        EXPECT_EQ(modeOf(file), 0640u);
    }
    ::umask(previous);
}

}  // namespace
}  // namespace meterlark
