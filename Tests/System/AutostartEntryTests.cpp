#include <gtest/gtest.h>

#include <filesystem>

#include "DesktopFileValidate.h"
#include "System/AutostartEntry.h"
#include "TempDir.h"

namespace meterlark::autostart {
namespace {

using testing::TempDir;
using testing::validateDesktopFile;

std::string textOf(const std::filesystem::path& executable) {
    auto text = entryText(executable);
    if (const auto* refusal = std::get_if<EntryRefusal>(&text)) {
        ADD_FAILURE() << refusal->message;
        return {};
    }
    return std::get<std::string>(text);
}

// Every character that the Exec rules reserve, or that the string or field-code escapes touch,
// must come back out exactly, and the desktop's checker must accept the entry.
TEST(AutostartEntry, ExecPathsRoundTripAndValidate) {
    const char* paths[] = {
        "/usr/bin/meterlark",
        "/opt/Meter Lark/bin/meterlark",
        "/opt/a\"b/meterlark",
        "/opt/a'b/meterlark",
        "/opt/back\\slash/meterlark",
        "/opt/$HOME/`id`/meterlark",
        "/opt/100%/%U/meterlark",
        "/opt/a;b&c|d<e>f~g*h?i#j(k)/meterlark",
        "/opt/caf\xc3\xa9/\xe2\x86\x92/meterlark",
    };
    TempDir dir;
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const std::string text = textOf(path);
        EXPECT_EQ(statusOfEntry(text, path), EntryStatus::enabled);
        const auto entry = parseDesktopEntry(text);
        ASSERT_TRUE(entry);
        EXPECT_EQ(execArguments(entry->at("Exec")), std::vector<std::string>{path});

        const auto file = dir.write("meterlark.desktop", text);
        const auto validation = validateDesktopFile(file);
        EXPECT_EQ(validation.status, 0) << validation.output << "\n" << text;
    }
}

// A line break in the path would end the Exec line and let the rest of the path add keys of its
// own (Hidden=, a second Exec=); no control character or broken UTF-8 gets into an entry.
TEST(AutostartEntry, RefusesPathsThatCouldInjectKeys) {
    const char* paths[] = {
        "/opt/x\nExec=/tmp/evil\n/meterlark",
        "/opt/x\r/meterlark",
        "/opt/x\t/meterlark",
        "/opt/x\x01/meterlark",
        "/opt/x\x7f/meterlark",
        "/opt/\xff\xfe/meterlark",
    };
    TempDir dir;
    const AutostartFolder folder(dir / "autostart");
    for (const char* path : paths) {
        SCOPED_TRACE(::testing::PrintToString(std::string(path)));
        EXPECT_EQ(quotedExecArgument(path), std::nullopt);
        EXPECT_TRUE(std::holds_alternative<EntryRefusal>(entryText(path)));
        EXPECT_TRUE(folder.install(path).has_value());
        EXPECT_FALSE(std::filesystem::exists(folder.entryFile()));
    }
    EXPECT_TRUE(std::holds_alternative<EntryRefusal>(entryText("relative/meterlark")));
}

struct StatusCase {
    const char* name;
    std::string text;
    EntryStatus expected;
};

TEST(AutostartEntry, StatusOfAnEntry) {
    const std::string head = "[Desktop Entry]\nType=Application\nName=Meterlark\n";
    const std::string ours = "Exec=\"/usr/bin/meterlark\"\n";
    const StatusCase cases[] = {
        {"ours", head + ours, EntryStatus::enabled},
        {"ours, unquoted, with a field code", head + "Exec=/usr/bin/meterlark %U\n", EntryStatus::enabled},
        {"ours, CRLF lines and spaces around =", "[Desktop Entry]\r\nExec = /usr/bin/meterlark\r\n",
         EntryStatus::enabled},
        {"switched on explicitly", head + ours + "X-GNOME-Autostart-enabled=true\n", EntryStatus::enabled},
        {"hidden", head + ours + "Hidden=true\n", EntryStatus::requiresApproval},
        {"switched off", head + ours + "X-GNOME-Autostart-enabled=false\n", EntryStatus::requiresApproval},
        {"last of two values counts", head + ours + "Hidden=true\nHidden=false\n", EntryStatus::enabled},
        {"hidden in another group only", head + ours + "[Desktop Action x]\nHidden=true\n",
         EntryStatus::enabled},
        {"another executable", head + "Exec=/opt/other/meterlark\n", EntryStatus::notFound},
        {"a prefix of ours", head + "Exec=/usr/bin/meterlark-old\n", EntryStatus::notFound},
        {"no Exec", head, EntryStatus::notFound},
        {"empty", "", EntryStatus::unreadable},
        {"no Desktop Entry group", "[Other]\nExec=/usr/bin/meterlark\n", EntryStatus::unreadable},
        {"group given twice", head + ours + "[Desktop Entry]\nHidden=true\n", EntryStatus::unreadable},
        {"key before any group", "Exec=/usr/bin/meterlark\n" + head, EntryStatus::unreadable},
        {"line without =", head + ours + "garbage\n", EntryStatus::unreadable},
        {"unknown escape", head + "Exec=/usr/bin/meter\\qlark\n", EntryStatus::unreadable},
        {"unterminated quote", head + "Exec=\"/usr/bin/meterlark\n", EntryStatus::unreadable},
        {"unquoted reserved character", head + "Exec=/usr/bin/meter$lark\n", EntryStatus::unreadable},
        {"broken UTF-8", head + ours + "Comment=\xc3\n", EntryStatus::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusOfEntry(c.text, "/usr/bin/meterlark"), c.expected);
    }
}

TEST(AutostartFolder, InstallsReadsAndRemovesItsEntry) {
    TempDir dir;
    const AutostartFolder folder(dir / "config" / "autostart");
    const std::filesystem::path executable = "/opt/meterlark/bin/meterlark";
    EXPECT_EQ(folder.status(executable), EntryStatus::notRegistered);
    EXPECT_EQ(folder.remove(), std::nullopt);  // nothing to remove is no failure

    ASSERT_EQ(folder.install(executable), std::nullopt);  // creates the missing folders
    EXPECT_EQ(folder.entryFile(), dir / "config" / "autostart" / "meterlark.desktop");
    EXPECT_EQ(folder.status(executable), EntryStatus::enabled);
    EXPECT_EQ(folder.status("/usr/bin/meterlark"), EntryStatus::notFound);
    EXPECT_EQ(validateDesktopFile(folder.entryFile()).status, 0);

    ASSERT_EQ(folder.remove(), std::nullopt);
    EXPECT_EQ(folder.status(executable), EntryStatus::notRegistered);
}

TEST(AutostartFolder, AnEntryThatCannotBeReadOrRemovedSaysSo) {
    TempDir dir;
    const AutostartFolder folder(dir / "autostart");
    // A folder where the entry should be: neither readable as an entry nor removable as a file.
    dir.write("autostart/meterlark.desktop/inside", "x");
    EXPECT_EQ(folder.status("/usr/bin/meterlark"), EntryStatus::unreadable);
    EXPECT_TRUE(folder.remove().has_value());
    EXPECT_TRUE(folder.install("/usr/bin/meterlark").has_value());
}

}  // namespace
}  // namespace meterlark::autostart
