/*
 * Checks HotKeyShortcutStore, which keeps the toggle shortcut in UserDefaults under kKey as JSON
 * text. Each table row seeds a fresh UserDefaults, reads current() while a LogCapture is running,
 * and checks the result and the "HotKeyShortcut" log lines. Undecodable values, and values refused
 * as unsupportedKey or needsCommandOrControl, fall back to the default toggle with exactly one
 * error line and leave the stored value untouched. The last test saves a shortcut and reads it
 * back through a second store.
 */
#include <gtest/gtest.h>

#include "App/Shortcuts/HotKeyShortcutStore.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"

namespace meterlark {
namespace {

struct StoreCase {
    const char* name;
    // Absent means nothing is written. Otherwise it is any UserDefaults value type; the rows use a
    // string, an integer and a Boolean.
    std::optional<UserDefaults::Value> stored;
    HotKeyShortcut expected;
    const char* logLine;  // the one error line, or null for none
};

TEST(HotKeyShortcutStore, FallsBackToTheDefaultAndSaysWhy) {
    const HotKeyShortcut fallback = HotKeyShortcut::defaultToggle();
    const StoreCase cases[] = {
        {"nothing stored", std::nullopt, fallback, nullptr},
        {"stored", std::string(R"({"keyCode":40,"carbonModifiers":4352})"), {40, 0x1100}, nullptr},
        // Refused by validation as reserved or a system key, but returned as stored.
        {"Super-Space", std::string(R"({"keyCode":49,"carbonModifiers":256})"), {49, 0x100}, nullptr},
        {"Super-Comma", std::string(R"({"keyCode":43,"carbonModifiers":256})"), {43, 0x100}, nullptr},
        {"bad JSON", std::string("{"), fallback, "Stored toggle shortcut is undecodable; using default"},
        {"a number", int64_t{37}, fallback, "Stored toggle shortcut is undecodable; using default"},
        {"a Boolean", true, fallback, "Stored toggle shortcut is undecodable; using default"},
        {"missing key", std::string(R"({"keyCode":37})"), fallback,
         "Stored toggle shortcut is undecodable; using default"},
        {"unknown key", std::string(R"({"keyCode":102,"carbonModifiers":256})"), fallback,
         "Stored toggle shortcut is not allowed (unsupportedKey); using default"},
        {"Alt only", std::string(R"({"keyCode":37,"carbonModifiers":2048})"), fallback,
         "Stored toggle shortcut is not allowed (needsCommandOrControl); using default"},
        {"unknown key, no modifier", std::string(R"({"keyCode":102,"carbonModifiers":0})"), fallback,
         "Stored toggle shortcut is not allowed (unsupportedKey); using default"},
    };
    for (const StoreCase& c : cases) {
        // A fresh defaults object per row, so one row's stored value cannot leak into the next.
        auto defaults = std::make_shared<UserDefaults>();
        if (c.stored) defaults->set(HotKeyShortcutStore::kKey, *c.stored);
        // Started after the set and just before current(), so only the lines from reading are
        // counted.
        LogCapture capture;
        EXPECT_EQ(HotKeyShortcutStore(defaults).current(), c.expected) << c.name;
        const std::vector<LogRecord> lines = capture.records("HotKeyShortcut");
        // A row with no expected line passes only if the category logged nothing at all.
        if (!c.logLine) {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].message, c.logLine);
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        // Falling back writes nothing back: the stored value stays exactly as the row put it.
        EXPECT_EQ(defaults->value(HotKeyShortcutStore::kKey), c.stored) << "left as it was: " << c.name;
    }
}

TEST(HotKeyShortcutStore, SavesTheJsonTextThatCurrentReadsBack) {
    auto defaults = std::make_shared<UserDefaults>();
    HotKeyShortcutStore store(defaults);
    // 0x1100 is written as decimal 4352, with keyCode before carbonModifiers.
    store.save({40, 0x1100});
    EXPECT_EQ(defaults->string(HotKeyShortcutStore::kKey), R"({"keyCode":40,"carbonModifiers":4352})");
    // A second store over the same defaults object reads the saved text back.
    EXPECT_EQ(HotKeyShortcutStore(defaults).current(), (HotKeyShortcut{40, 0x1100}));
}

}  // namespace
}  // namespace meterlark
