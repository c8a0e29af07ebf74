#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "System/X11/KeyCodes.h"
#include "System/X11/KeyboardLayout.h"

class QKeyEvent;

namespace meterlark {

// A system-wide keyboard shortcut: a virtual key code and a modifier mask, in the stored format
// (Platform/X11/KeyCodes.h), so a saved shortcut names the same key on every machine.
struct HotKeyShortcut {
    uint32_t keyCode = 0;
    uint32_t carbonModifiers = 0;

    // Why a shortcut may not be chosen.
    enum class Rejection { needsCommandOrControl, unsupportedKey, reserved, systemShortcut };

    // Gives the text a key shows, or nothing.
    using KeyNameSource = std::function<std::optional<QString>(uint32_t keyCode)>;

    // Control-Alt-Super-L.
    static HotKeyShortcut defaultToggle() { return {37, keys::kControl | keys::kOption | keys::kCommand}; }

    // The shortcut a key press or release stands for, read from the event's X key code and its
    // modifiers; nothing for other events and for modifier and lock keys. A key without a
    // virtual key code gives a code outside the key table, so validation refuses it.
    static std::optional<HotKeyShortcut> fromKeyEvent(const QKeyEvent& event);

    // Nothing when the shortcut may be chosen.
    std::optional<Rejection> validate(const LayoutTranslator& translator) const;

    // "Control–Alt–Shift–Super–L": modifier words in that order and the key's name, joined by en
    // dashes. Letter, digit and punctuation keys are named as the layout shows them.
    QString displayName(const KeyNameSource& keyName) const;
    // Named through the current keyboard layout.
    QString displayName() const;

    // {"keyCode":37,"carbonModifiers":6400}
    std::string json() const;
    // Both keys, each an unsigned 32-bit integer literal; anything else gives nothing.
    static std::optional<HotKeyShortcut> fromJson(std::string_view text);

    friend bool operator==(const HotKeyShortcut&, const HotKeyShortcut&) = default;
};

// The case name, for log lines.
const char* rejectionName(HotKeyShortcut::Rejection rejection);

// The table's name of a key ("L", "F5", "Keypad Enter"); nothing for keys outside the table.
std::optional<QString> tableKeyName(uint32_t keyCode);

// The answer to committing a newly recorded toggle shortcut.
struct ShortcutCommitResult {
    enum class Kind { failed, accepted, inUse };
    Kind kind = Kind::accepted;
    int32_t status = 0;  // the registration status when failed

    static ShortcutCommitResult failed(int32_t status) { return {Kind::failed, status}; }
    static ShortcutCommitResult accepted() { return {Kind::accepted, 0}; }
    static ShortcutCommitResult inUse() { return {Kind::inUse, 0}; }
    friend bool operator==(const ShortcutCommitResult&, const ShortcutCommitResult&) = default;
};

}  // namespace meterlark
