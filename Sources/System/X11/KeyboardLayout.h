#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct xkb_keymap;

namespace meterlark {

// A keymap (from the server or compiled from names) and the group (layout) to read it in.
struct KeymapGroup {
    std::shared_ptr<xkb_keymap> keymap;
    uint32_t group = 0;
};

// Key codes to characters and back, as shortcuts see them: the character a key types on its
// first level in one layout. Key codes are the stored virtual key codes (Platform/X11/KeyCodes.h).
struct LayoutTranslator {
    // The one character the key types, or nothing (dead keys, keys typing no character).
    std::function<std::optional<char32_t>(uint32_t keyCode)> character;
    // The lowest virtual key code from 0 to 127 whose character equals `c`, compared lower-cased.
    std::function<std::optional<uint32_t>(char32_t c)> keyCode;

    // Reads the current layout of the display at the moment it is asked; `unavailable()` off
    // X11 or when the keyboard has no layout that types Latin letters.
    static LayoutTranslator current();
    static LayoutTranslator unavailable();
    static LayoutTranslator forKeymap(const KeymapGroup& layout);
};

namespace KeyboardLayoutNames {
// The text a key shows in the current layout (not limited to one character); nothing when the
// layout cannot be read or the key types no text.
std::optional<QString> current(uint32_t keyCode);
std::optional<QString> name(const KeymapGroup& layout, uint32_t keyCode);
}  // namespace KeyboardLayoutNames

// Compiles a keymap from XKB rule names ("us", "de", "us" + variant "dvorak", "ru,us"); nothing
// when the names do not compile.
std::shared_ptr<xkb_keymap> keymapFromNames(const char* layout, const char* variant = nullptr);

// The group standing for the "ASCII-capable" layout: `current` when it types every Latin letter
// a-z on a first level, else the first group that does; nothing when none does.
std::optional<uint32_t> asciiCapableGroup(const xkb_keymap* keymap, uint32_t current);

// The display's keymap read at the moment it is asked, in its ASCII-capable group; nothing off
// X11 or without such a group.
std::optional<KeymapGroup> currentAsciiCapableLayout();

// Posts `changed()` when the keyboard's layout changes: another group is selected, or a new
// keymap is loaded (setxkbmap, a keyboard plugged in). Several X events of one change give one
// notice, on the main thread after the events are handled.
class KeyboardLayoutNotice : public QObject {
    Q_OBJECT

  public:
    // Watches the display from the first call on; off X11 it never posts.
    static KeyboardLayoutNotice& shared();

  signals:
    void changed();

  private:
    KeyboardLayoutNotice();
};

}  // namespace meterlark
