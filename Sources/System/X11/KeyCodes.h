#pragma once

#include <cstdint>
#include <optional>

namespace meterlark::keys {

// A stored shortcut is a virtual key code and a modifier mask. A virtual key code numbers a key by
// its meaning (letters, digits and punctuation by their place on a US keyboard; the table is in
// KeyCodes.cpp), not by the X server's key codes, which differ between keyboards and servers, so a
// settings file means the same key on every machine. These are the mask's bits.
inline constexpr uint32_t kCommand = 0x100;  // Super
inline constexpr uint32_t kShift = 0x200;
inline constexpr uint32_t kOption = 0x800;  // Alt
inline constexpr uint32_t kControl = 0x1000;

// The X key code (evdev code + 8) of the key with the virtual key code's meaning; nothing for a
// key that has no X key code (Fn, keypad Clear) or an unknown code.
std::optional<uint8_t> x11KeyCode(uint32_t virtualKeyCode);

// The virtual key code of an X key code; nothing for keys without one (Num Lock, media keys).
std::optional<uint32_t> virtualKeyCode(uint32_t x11KeyCode);

}  // namespace meterlark::keys
