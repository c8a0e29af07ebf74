/*
 * Checks HotKeyShortcut: validation against a keyboard layout, display names, building a shortcut
 * from a Qt key event, and the JSON round trip. Layouts are XKB keymaps built from layout names.
 * LayoutTranslator reads them for validation and KeyboardLayoutNames reads them for naming, so one
 * key code can be checked as the character it types on US, French, Dvorak, German and Russian
 * layouts. Each test loops over a table of inputs and expected results, printing the failing row's
 * values.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <xkbcommon/xkbcommon.h>

#include "App/Shortcuts/HotKeyShortcut.h"

namespace meterlark {
namespace {

using Rejection = HotKeyShortcut::Rejection;

// Short names for the modifier bits, so each table row fits on one line.
constexpr uint32_t kCmd = keys::kCommand;
constexpr uint32_t kShift = keys::kShift;
constexpr uint32_t kOpt = keys::kOption;
constexpr uint32_t kCtrl = keys::kControl;

// A layout by XKB names, read in `group`; "-" for a translator that cannot read any layout.
LayoutTranslator translator(const std::string& names, const char* variant = nullptr, uint32_t group = 0) {
    if (names == "-") return LayoutTranslator::unavailable();
    return LayoutTranslator::forKeymap(KeymapGroup{keymapFromNames(names.c_str(), variant), group});
}

// Returns a name source that looks each key code up in the named layout and group. The KeymapGroup
// is captured by value, so the lambda stays usable after this call returns.
HotKeyShortcut::KeyNameSource names(const char* layout, uint32_t group = 0) {
    KeymapGroup keymap{keymapFromNames(layout), group};
    return [keymap](uint32_t keyCode) { return KeyboardLayoutNames::name(keymap, keyCode); };
}

struct ValidateCase {
    const char* layout;
    const char* variant;
    HotKeyShortcut shortcut;
    // nullopt when the shortcut is accepted.
    std::optional<Rejection> expected;
};

TEST(HotKeyShortcutValidate, AppliesTheRulesInOrderOnEachLayout) {
    // Reserved and system refusals follow the character the key types, not its code. Comma is 43
    // on US but 46 on French, and Q is 12 on US but 0 on French. A group that types no Latin
    // character, like the Cyrillic row, escapes those checks. With no translator, US positions are
    // assumed.
    const ValidateCase cases[] = {
        {"us", nullptr, {0, kCmd | kShift}, Rejection::systemShortcut},  // Super-Shift-A
        {"us", nullptr, {0, kCtrl | kShift}, std::nullopt},
        {"us", nullptr, {0, kCmd | kOpt}, std::nullopt},  // Alt takes it out of the Super family
        {"us", nullptr, {43, kCmd}, Rejection::reserved},
        {"us", nullptr, {43, kCmd | kShift}, std::nullopt},
        {"us", nullptr, {37, kOpt}, Rejection::needsCommandOrControl},
        {"us", nullptr, {96, 0}, Rejection::needsCommandOrControl},  // F5 is in the table
        {"us", nullptr, {102, kCmd}, Rejection::unsupportedKey},
        {"us", nullptr, {102, 0}, Rejection::unsupportedKey},             // the key test comes first
        {"us", nullptr, {49, kCmd}, Rejection::systemShortcut},           // Space, by position
        {"us", nullptr, {48, kCmd | kShift}, Rejection::systemShortcut},  // Tab
        {"us", nullptr, {12, kCmd}, Rejection::systemShortcut},           // Q
        {"us", nullptr, {53, kCmd}, std::nullopt},                        // Escape with Super is a shortcut
        {"us", nullptr, {37, kCtrl | kOpt | kCmd}, std::nullopt},
        {"fr", nullptr, {46, kCmd}, Rejection::reserved},        // AZERTY comma
        {"fr", nullptr, {43, kCmd}, std::nullopt},               // types ";" there
        {"fr", nullptr, {12, kCmd}, Rejection::systemShortcut},  // types "a"
        {"fr", nullptr, {0, kCmd}, Rejection::systemShortcut},   // types "q"
        {"us", "dvorak", {13, kCmd}, Rejection::reserved},
        {"us", "dvorak", {43, kCmd}, Rejection::systemShortcut},  // 43 types "w" in Dvorak
        {"de", nullptr, {6, kCmd}, std::nullopt},                 // types "y"
        {"de", nullptr, {16, kCmd}, Rejection::systemShortcut},   // types "z"
        {"de", nullptr, {41, kCmd}, std::nullopt},                // types "ö"
        {"ru,us", nullptr, {12, kCmd}, std::nullopt},             // Cyrillic "й": no system character
        {"-", nullptr, {43, kCmd}, Rejection::reserved},          // no layout: comma is 43
        {"-", nullptr, {12, kCmd}, Rejection::systemShortcut},    // no layout: US positions
        {"-", nullptr, {16, kCmd}, std::nullopt},
    };
    for (const ValidateCase& c : cases) {
        EXPECT_EQ(c.shortcut.validate(translator(c.layout, c.variant)), c.expected)
            << c.layout << (c.variant ? c.variant : "") << " key " << c.shortcut.keyCode << " mods "
            << c.shortcut.carbonModifiers;
    }
}

struct NameCase {
    HotKeyShortcut shortcut;
    // May be null. The row with nullptr still names key 76, from a fixed table.
    HotKeyShortcut::KeyNameSource keyName;
    const char* expected;
};

TEST(HotKeyShortcutDisplayName, NamesModifiersInOrderAndKeysAsTheLayoutShowsThem) {
    // A source that returns only a blank. displayName then ignores it and uses its own name for
    // the key, so 37 shows as L.
    const auto blank = [](uint32_t) -> std::optional<QString> { return QStringLiteral(" "); };
    // Modifiers print in the order Control, Alt, Shift, Super, joined by en dashes. The key shows
    // as the layout's character in upper case, so y becomes Y. Space, dead keys and unknown codes
    // use fixed names instead, such as "Key 102".
    const NameCase cases[] = {
        {HotKeyShortcut::defaultToggle(), names("us"), "Control–Alt–Super–L"},
        {{37, kCtrl | kOpt | kShift | kCmd}, names("us"), "Control–Alt–Shift–Super–L"},
        {{6, kCmd}, names("de"), "Super–Y"},
        {{50, kCtrl}, names("de"), "Control–`"},  // dead key: the table's name
        {{18, kCtrl}, names("fr"), "Control–&"},
        {{37, kCtrl}, names("ru,us", 0), "Control–Д"},
        {{37, kCtrl}, blank, "Control–L"},
        {{49, kCtrl}, names("us"), "Control–Space"},  // not named through the layout
        {{76, kCtrl}, nullptr, "Control–Keypad Enter"},
        {{102, kCmd}, names("us"), "Super–Key 102"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(c.shortcut.displayName(c.keyName), QString::fromUtf8(c.expected));
}

TEST(HotKeyShortcutFromKeyEvent, ReadsTheXKeyCodeAndTheModifiers) {
    // The native scan code carries the X key code, and fromKeyEvent reads the key from it: 46
    // gives 37, 38 gives 0 and 59 gives 43, whatever the Qt key is.
    const auto press = [](int key, Qt::KeyboardModifiers modifiers, quint32 scanCode) {
        return QKeyEvent(QEvent::KeyPress, key, modifiers, scanCode, 0, 0);
    };
    EXPECT_EQ(HotKeyShortcut::fromKeyEvent(
                  press(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, 46)),
              HotKeyShortcut::defaultToggle());
    // KeypadModifier is dropped, so only Shift remains.
    EXPECT_EQ(HotKeyShortcut::fromKeyEvent(press(Qt::Key_A, Qt::ShiftModifier | Qt::KeypadModifier, 38)),
              (HotKeyShortcut{0, kShift}));
    // Key releases are read as well; only the ShortcutOverride event below gives nothing.
    EXPECT_EQ(HotKeyShortcut::fromKeyEvent(
                  QKeyEvent(QEvent::KeyRelease, Qt::Key_Comma, Qt::MetaModifier, 59, 0, 0)),
              (HotKeyShortcut{43, kCmd}));
    // Modifier and lock keys alone are never a shortcut.
    EXPECT_EQ(HotKeyShortcut::fromKeyEvent(press(Qt::Key_Shift, Qt::ShiftModifier, 50)), std::nullopt);
    EXPECT_EQ(HotKeyShortcut::fromKeyEvent(press(Qt::Key_Super_L, Qt::NoModifier, 133)), std::nullopt);
    EXPECT_EQ(HotKeyShortcut::fromKeyEvent(press(Qt::Key_NumLock, Qt::NoModifier, 77)), std::nullopt);
    EXPECT_EQ(HotKeyShortcut::fromKeyEvent(
                  QKeyEvent(QEvent::ShortcutOverride, Qt::Key_L, Qt::NoModifier, 46, 0, 0)),
              std::nullopt);
    // A key without a virtual key code cannot be chosen.
    const std::optional<HotKeyShortcut> media =
        HotKeyShortcut::fromKeyEvent(press(Qt::Key_VolumeUp, Qt::ControlModifier, 123));
    // The event still yields a shortcut; the refusal comes later from validate, even with no
    // layout.
    ASSERT_TRUE(media);
    EXPECT_EQ(media->validate(LayoutTranslator::unavailable()), Rejection::unsupportedKey);
}

TEST(HotKeyShortcutJson, WritesBothKeysAndReadsOnlyUnsignedIntegers) {
    // keyCode is written before carbonModifiers, and 6400 is 0x1900 written in decimal.
    EXPECT_EQ(HotKeyShortcut::defaultToggle().json(), R"({"keyCode":37,"carbonModifiers":6400})");
    struct Case {
        const char* text;
        std::optional<HotKeyShortcut> decoded;
    };
    // Key order does not matter when reading. Each value must be a JSON integer from 0 to
    // 4294967295, so 4294967296, -1, 37.0, a string and true are refused. A missing key, an array,
    // empty text and unclosed JSON are refused too.
    const Case cases[] = {
        {R"({"keyCode":37,"carbonModifiers":6400})", HotKeyShortcut{37, 6400}},
        {R"({"carbonModifiers":256,"keyCode":0})", HotKeyShortcut{0, 256}},
        {R"({"keyCode":4294967295,"carbonModifiers":0})", HotKeyShortcut{0xFFFFFFFF, 0}},
        {R"({"keyCode":4294967296,"carbonModifiers":0})", std::nullopt},
        {R"({"keyCode":-1,"carbonModifiers":256})", std::nullopt},
        {R"({"keyCode":37.0,"carbonModifiers":256})", std::nullopt},
        {R"({"keyCode":"37","carbonModifiers":256})", std::nullopt},
        {R"({"keyCode":true,"carbonModifiers":256})", std::nullopt},
        {R"({"keyCode":37})", std::nullopt},
        {R"([37,256])", std::nullopt},
        {"", std::nullopt},
        {R"({"keyCode":37,"carbonModifiers":256)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotKeyShortcut::fromJson(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace meterlark
