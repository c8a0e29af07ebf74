/*
 * Turns recorded key events into shortcuts, decides whether a shortcut may be chosen, names it for
 * display and converts it to and from JSON. One key table, built once, lists every supported key
 * code with its name; both validation and display read it. `validate` checks the key, then the
 * modifiers, then the reserved Super-comma, then desktop-owned Super keys. It asks the layout
 * translator for characters and falls back to fixed codes when the translator has no answer.
 * `displayName` prefers the layout's text for single-character keys and the table name for all
 * others.
 */
#include "App/Shortcuts/HotKeyShortcut.h"

#include <QKeyEvent>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>

#include "App/Shortcuts/ShortcutJson.h"

namespace meterlark {

namespace {

// Keys a shortcut may use, by virtual key code, with their names.
const std::map<uint32_t, QString>& keyNames() {
    // Filled on first call and kept for the process. `emplace` keeps the first name if a code were
    // added twice.
    static const std::map<uint32_t, QString> names = [] {
        std::map<uint32_t, QString> table;
        const auto add = [&table](uint32_t code, const char* name) {
            table.emplace(code, QString::fromUtf8(name));
        };
        // letters
        add(0, "A"), add(11, "B"), add(8, "C"), add(2, "D"), add(14, "E"), add(3, "F"), add(5, "G");
        add(4, "H"), add(34, "I"), add(38, "J"), add(40, "K"), add(37, "L"), add(46, "M"), add(45, "N");
        add(31, "O"), add(35, "P"), add(12, "Q"), add(15, "R"), add(1, "S"), add(17, "T"), add(32, "U");
        add(9, "V"), add(13, "W"), add(7, "X"), add(16, "Y"), add(6, "Z");
        // digits
        add(29, "0"), add(18, "1"), add(19, "2"), add(20, "3"), add(21, "4"), add(23, "5"), add(22, "6");
        add(26, "7"), add(28, "8"), add(25, "9");
        // keypad
        add(82, "Keypad 0"), add(83, "Keypad 1"), add(84, "Keypad 2"), add(85, "Keypad 3");
        add(86, "Keypad 4"), add(87, "Keypad 5"), add(88, "Keypad 6"), add(89, "Keypad 7");
        add(91, "Keypad 8"), add(92, "Keypad 9"), add(65, "Keypad ."), add(67, "Keypad *");
        add(69, "Keypad +"), add(71, "Keypad Clear"), add(75, "Keypad /"), add(76, "Keypad Enter");
        add(78, "Keypad -"), add(81, "Keypad =");
        // function keys
        add(122, "F1"), add(120, "F2"), add(99, "F3"), add(118, "F4"), add(96, "F5"), add(97, "F6");
        add(98, "F7"), add(100, "F8"), add(101, "F9"), add(109, "F10"), add(103, "F11"), add(111, "F12");
        add(105, "F13"), add(107, "F14"), add(113, "F15"), add(106, "F16"), add(64, "F17"), add(79, "F18");
        add(80, "F19"), add(90, "F20");
        // navigation and editing
        add(123, "Left Arrow"), add(124, "Right Arrow"), add(126, "Up Arrow"), add(125, "Down Arrow");
        add(49, "Space"), add(36, "Return"), add(48, "Tab"), add(51, "Delete"), add(117, "Forward Delete");
        add(53, "Escape"), add(115, "Home"), add(119, "End"), add(116, "Page Up"), add(121, "Page Down");
        add(114, "Help");
        // punctuation
        add(27, "-"), add(24, "="), add(33, "["), add(30, "]"), add(42, "\\"), add(41, ";"), add(39, "'");
        add(43, ","), add(47, "."), add(44, "/"), add(50, "`"), add(10, "<");
        return table;
    }();
    return names;
}

// Letters, digits and punctuation: the keys whose name is their one character.
bool isLayoutTranslatable(uint32_t keyCode) {
    const auto found = keyNames().find(keyCode);
    // Letters, digits and punctuation (including "<" and "\") have one-character names. Names like
    // "F5" or "Keypad 0" do not, so those keys never take a name from the layout.
    return found != keyNames().end() && found->second.size() == 1;
}

// These codes are refused after conversion, which also covers a modifier key that Qt did not
// report as one.
constexpr std::array<uint32_t, 10> kModifierKeyCodes{55, 54, 56, 60, 58, 61, 59, 62, 57, 63};
// With Super (or Super-Shift) these keys belong to the desktop and common apps.
constexpr std::u32string_view kSystemCharacters = U"acfhmnopqstvwxz345";
// Super shortcuts bound to a key position whatever the layout: Space, Tab, `, the ISO key.
constexpr std::array<uint32_t, 4> kPositionalSystemKeyCodes{49, 48, 50, 10};
// The US positions of the system characters, for when the layout cannot be read.
constexpr std::array<uint32_t, 18> kUsSystemKeyCodes{0, 8,  3, 4,  46, 45, 31, 35, 12,
                                                     1, 17, 9, 13, 7,  6,  20, 21, 23};
// The position used for ',' when the translator cannot locate it.
constexpr uint32_t kCommaKeyCode = 43;
// Stands for a key with no virtual key code; outside the key table.
constexpr uint32_t kNoKeyCode = 0xFFFF;

template <size_t N>
bool contains(const std::array<uint32_t, N>& codes, uint32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Pressing only a modifier or lock key while recording yields no shortcut.
bool isModifierOrLockKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

bool isSystemKey(uint32_t keyCode, const LayoutTranslator& translator) {
    // Positional keys count whatever the layout. Otherwise the typed character decides,
    // lower-cased so 'S' matches 's'. The US codes are used only when the translator gives no
    // character. For example, a key the translator says types 'B' is not a system key, even if its
    // code is in the US list.
    if (contains(kPositionalSystemKeyCodes, keyCode)) return true;
    const std::optional<char32_t> typed = translator.character ? translator.character(keyCode) : std::nullopt;
    if (typed) return kSystemCharacters.find(QChar::toLower(*typed)) != std::u32string_view::npos;
    return contains(kUsSystemKeyCodes, keyCode);
}

// The layout's text as a key name: upper-cased, and only when it is printable without blanks.
std::optional<QString> usableKeyName(const QString& text) {
    // Upper-cased so a layout that shows "l" displays "L".
    const QString upper = text.toUpper();
    if (upper.isEmpty()) return std::nullopt;
    for (const char32_t c : upper.toUcs4()) {
        // Blank or control text (or an empty string) gives nothing, so the table name is used
        // instead.
        if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control) return std::nullopt;
    }
    return upper;
}

}  // namespace

std::optional<QString> tableKeyName(uint32_t keyCode) {
    const auto found = keyNames().find(keyCode);
    if (found == keyNames().end()) return std::nullopt;
    return found->second;
}

const char* rejectionName(HotKeyShortcut::Rejection rejection) {
    switch (rejection) {
        case HotKeyShortcut::Rejection::needsCommandOrControl:
            return "needsCommandOrControl";
        case HotKeyShortcut::Rejection::unsupportedKey:
            return "unsupportedKey";
        case HotKeyShortcut::Rejection::reserved:
            return "reserved";
        case HotKeyShortcut::Rejection::systemShortcut:
            return "systemShortcut";
    }
    return "unknown";
}

std::optional<HotKeyShortcut> HotKeyShortcut::fromKeyEvent(const QKeyEvent& event) {
    // Both press and release are accepted, so a recorder may build the shortcut from either.
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return std::nullopt;
    if (isModifierOrLockKey(event.key())) return std::nullopt;
    const std::optional<uint32_t> code = keys::virtualKeyCode(event.nativeScanCode());
    if (code && contains(kModifierKeyCodes, *code)) return std::nullopt;
    uint32_t modifiers = 0;
    const Qt::KeyboardModifiers held = event.modifiers();
    // Meta is stored as kCommand, which `displayName` shows as "Super".
    if (held & Qt::MetaModifier) modifiers |= keys::kCommand;
    if (held & Qt::AltModifier) modifiers |= keys::kOption;
    if (held & Qt::ControlModifier) modifiers |= keys::kControl;
    if (held & Qt::ShiftModifier) modifiers |= keys::kShift;
    // A scan code with no virtual code becomes kNoKeyCode, which is not in the table, so
    // `validate` refuses it as unsupportedKey.
    return HotKeyShortcut{code.value_or(kNoKeyCode), modifiers};
}

std::optional<HotKeyShortcut::Rejection> HotKeyShortcut::validate(const LayoutTranslator& translator) const {
    // The order sets which rejection is reported. A key outside the table is unsupportedKey even
    // when its modifiers would also fail.
    if (!keyNames().count(keyCode)) return Rejection::unsupportedKey;
    if ((carbonModifiers & (keys::kCommand | keys::kControl)) == 0) return Rejection::needsCommandOrControl;
    // Only Super with no other modifier is reserved with the comma key. Super-Shift-comma goes on
    // to the system check instead.
    if (carbonModifiers == keys::kCommand) {
        const std::optional<uint32_t> comma = translator.keyCode ? translator.keyCode(U',') : std::nullopt;
        if (keyCode == comma.value_or(kCommaKeyCode)) return Rejection::reserved;
    }
    // Shift is masked off, so both Super and Super-Shift are checked. Adding Control or Alt takes
    // a shortcut out of this check: Control-Super-S passes, while Super-Shift-S is refused when
    // its key types 's'.
    if ((carbonModifiers & ~keys::kShift) == keys::kCommand && isSystemKey(keyCode, translator))
        return Rejection::systemShortcut;
    return std::nullopt;
}

QString HotKeyShortcut::displayName(const KeyNameSource& keyName) const {
    QStringList parts;
    if (carbonModifiers & keys::kControl) parts << QStringLiteral("Control");
    if (carbonModifiers & keys::kOption) parts << QStringLiteral("Alt");
    if (carbonModifiers & keys::kShift) parts << QStringLiteral("Shift");
    if (carbonModifiers & keys::kCommand) parts << QStringLiteral("Super");
    std::optional<QString> name;
    // For example, defaultToggle (37 with Control, Alt and Super) gives "Control–Alt–Super–L"
    // whenever the layout reports "l" or nothing for key 37.
    if (isLayoutTranslatable(keyCode) && keyName) {
        if (const std::optional<QString> shown = keyName(keyCode)) name = usableKeyName(*shown);
    }
    if (!name) name = tableKeyName(keyCode);
    // A code outside the table, such as kNoKeyCode, is shown as "Key 65535".
    parts << name.value_or(QStringLiteral("Key %1").arg(keyCode));
    // U+2013 is the en dash.
    return parts.join(QChar(0x2013));
}

QString HotKeyShortcut::displayName() const {
    return displayName(KeyboardLayoutNames::current);
}

std::string HotKeyShortcut::json() const {
    return encodeShortcutJson(ShortcutFields{keyCode, carbonModifiers});
}

std::optional<HotKeyShortcut> HotKeyShortcut::fromJson(std::string_view text) {
    const std::optional<ShortcutFields> fields = decodeShortcutJson(text);
    // Any pair the decoder accepts is returned unchecked; whether the shortcut may be used is left
    // to `validate`.
    if (!fields) return std::nullopt;
    return HotKeyShortcut{fields->keyCode, fields->carbonModifiers};
}

}  // namespace meterlark
