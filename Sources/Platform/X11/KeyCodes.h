#pragma once

#include <cstdint>
#include <optional>

namespace meterlark::keys {

// Stored shortcuts keep the original desktop's virtual key codes and modifier mask, so a settings
// file means the same key everywhere. These are the mask's bits.
inline constexpr uint32_t kCommand = 0x100;  // Super here
inline constexpr uint32_t kShift = 0x200;
inline constexpr uint32_t kOption = 0x800;   // Alt here
inline constexpr uint32_t kControl = 0x1000;

// The X key code (evdev code + 8) of the key with the virtual key code's meaning; nothing for a
// key with no counterpart here (Fn, keypad Clear) or an unknown code.
std::optional<uint8_t> x11KeyCode(uint32_t virtualKeyCode);

// The virtual key code of an X key code; nothing for keys without one (Num Lock, media keys).
std::optional<uint32_t> virtualKeyCode(uint32_t x11KeyCode);

}  // namespace meterlark::keys
