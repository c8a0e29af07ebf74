// Layout translation on keymaps compiled from XKB names: no X server needed.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include "System/X11/KeyCodes.h"
#include "System/X11/KeyboardLayout.h"

namespace meterlark {
namespace {

KeymapGroup layout(const char* names, const char* variant = nullptr, uint32_t group = 0) {
    std::shared_ptr<xkb_keymap> keymap = keymapFromNames(names, variant);
    EXPECT_TRUE(keymap) << names;
    return KeymapGroup{keymap, group};
}

struct CharacterCase {
    const char* layout;
    const char* variant;
    uint32_t keyCode;
    std::optional<char32_t> typed;
};

TEST(LayoutTranslator, TypesTheFirstLevelCharacterOfTheLayout) {
    const CharacterCase cases[] = {
        {"us", nullptr, 0, U'a'},  // A position
        {"us", nullptr, 43, U','},
        {"us", nullptr, 18, U'1'},  // digits type digits, not their
                                    // shifted symbols
        {"de", nullptr, 6, U'y'},   // Y and Z trade places
        {"de", nullptr, 16, U'z'},
        {"de", nullptr, 41, U'\u00F6'},     // ö where US has ;
        {"de", nullptr, 50, std::nullopt},  // a dead circumflex types nothing by itself
        {"fr", nullptr, 0, U'q'},
        {"fr", nullptr, 18, U'&'},
        {"us", "dvorak", 13, U','},
        {"us", nullptr, 49, U' '},
        {"us", nullptr, 63, std::nullopt},   // Fn has no X key code
        {"us", nullptr, 102, std::nullopt},  // not a key code of the table
    };
    for (const CharacterCase& c : cases) {
        const LayoutTranslator translator = LayoutTranslator::forKeymap(layout(c.layout, c.variant));
        EXPECT_EQ(translator.character(c.keyCode), c.typed) << c.layout << " " << c.keyCode;
    }
}

struct KeyCodeCase {
    const char* layout;
    const char* variant;
    char32_t character;
    std::optional<uint32_t> keyCode;
};

TEST(LayoutTranslator, FindsTheLowestVirtualKeyCodeTypingACharacter) {
    const KeyCodeCase cases[] = {
        {"us", nullptr, U',', 43},
        {"de", nullptr, U',', 43},
        {"fr", nullptr, U',', 46},  // AZERTY: comma on the M position
        {"us", "dvorak", U',', 13},
        {"us", nullptr, U'A', 0},   // compared lower-cased
        {"us", nullptr, U'/', 44},  // the slash key (44), not keypad slash (75)
        {"us", nullptr, U'*', 67},  // only the keypad types it on a first level
        {"us", nullptr, U'\u00F6', std::nullopt},
        {"de", nullptr, U'\u00D6', 41},
    };
    for (const KeyCodeCase& c : cases) {
        const LayoutTranslator translator = LayoutTranslator::forKeymap(layout(c.layout, c.variant));
        EXPECT_EQ(translator.keyCode(c.character), c.keyCode)
            << c.layout << " U+" << std::hex << uint32_t(c.character);
    }
}

TEST(LayoutTranslator, UnavailableAnswersNothing) {
    const LayoutTranslator translator = LayoutTranslator::unavailable();
    EXPECT_EQ(translator.character(0), std::nullopt);
    EXPECT_EQ(translator.keyCode(U','), std::nullopt);
}

TEST(AsciiCapableGroup, PrefersTheCurrentGroupAndElseTheFirstLatinOne) {
    const std::shared_ptr<xkb_keymap> ruUs = keymapFromNames("ru,us");
    const std::shared_ptr<xkb_keymap> usRu = keymapFromNames("us,ru");
    const std::shared_ptr<xkb_keymap> deUs = keymapFromNames("de,us");
    const std::shared_ptr<xkb_keymap> ru = keymapFromNames("ru");
    EXPECT_EQ(asciiCapableGroup(ruUs.get(), 0), 1u);
    EXPECT_EQ(asciiCapableGroup(ruUs.get(), 1), 1u);
    EXPECT_EQ(asciiCapableGroup(usRu.get(), 1), 0u);
    EXPECT_EQ(asciiCapableGroup(deUs.get(), 1), 1u);  // the current group wins when it is Latin
    EXPECT_EQ(asciiCapableGroup(keymapFromNames("fr").get(), 0), 0u);
    EXPECT_EQ(asciiCapableGroup(ru.get(), 0), std::nullopt);
    EXPECT_EQ(asciiCapableGroup(ruUs.get(), 7), 1u);  // out of range
}

TEST(KeyboardLayoutNames, NameIsTheTextTheKeyShows) {
    EXPECT_EQ(KeyboardLayoutNames::name(layout("us"), 37), QStringLiteral("l"));
    EXPECT_EQ(KeyboardLayoutNames::name(layout("de"), 6), QStringLiteral("y"));
    EXPECT_EQ(KeyboardLayoutNames::name(layout("ru,us", nullptr, 0), 37), QStringLiteral("\u0434"));
    EXPECT_EQ(KeyboardLayoutNames::name(layout("de"), 50), std::nullopt);  // dead key
    EXPECT_EQ(KeyboardLayoutNames::name(KeymapGroup{}, 37), std::nullopt);
}

TEST(KeyCodes, MapVirtualKeyCodesToX11KeyCodesAndBack) {
    struct Case {
        uint32_t virtualCode;
        std::optional<uint8_t> x11;
    };
    const Case cases[] = {{0, 38},   {37, 46},           {43, 59},           {49, 65},
                          {53, 9},   {122, 67},          {90, 198},          {10, 94},
                          {55, 133}, {71, std::nullopt}, {63, std::nullopt}, {102, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(keys::x11KeyCode(c.virtualCode), c.x11) << c.virtualCode;
        if (c.x11) EXPECT_EQ(keys::virtualKeyCode(*c.x11), c.virtualCode);
    }
    EXPECT_EQ(keys::virtualKeyCode(77), std::nullopt);  // Num Lock
}

}  // namespace
}  // namespace meterlark
