#include "System/X11/KeyCodes.h"

#include <array>
#include <utility>

namespace meterlark::keys {

namespace {

// Virtual key code -> evdev code (linux/input-event-codes.h), by the key's meaning. Positional
// keys (letters, digits, punctuation) follow the US positions both tables are named after.
constexpr std::array<std::pair<uint8_t, uint16_t>, 109> kToEvdev{{
    // letters
    {0, 30},
    {11, 48},
    {8, 46},
    {2, 32},
    {14, 18},
    {3, 33},
    {5, 34},
    {4, 35},
    {34, 23},
    {38, 36},
    {40, 37},
    {37, 38},
    {46, 50},
    {45, 49},
    {31, 24},
    {35, 25},
    {12, 16},
    {15, 19},
    {1, 31},
    {17, 20},
    {32, 22},
    {9, 47},
    {13, 17},
    {7, 45},
    {16, 21},
    {6, 44},
    // digits
    {29, 11},
    {18, 2},
    {19, 3},
    {20, 4},
    {21, 5},
    {23, 6},
    {22, 7},
    {26, 8},
    {28, 9},
    {25, 10},
    // keypad (71, Clear, has no X key code)
    {82, 82},
    {83, 79},
    {84, 80},
    {85, 81},
    {86, 75},
    {87, 76},
    {88, 77},
    {89, 71},
    {91, 72},
    {92, 73},
    {65, 83},
    {67, 55},
    {69, 78},
    {75, 98},
    {76, 96},
    {78, 74},
    {81, 117},
    // F1-F20
    {122, 59},
    {120, 60},
    {99, 61},
    {118, 62},
    {96, 63},
    {97, 64},
    {98, 65},
    {100, 66},
    {101, 67},
    {109, 68},
    {103, 87},
    {111, 88},
    {105, 183},
    {107, 184},
    {113, 185},
    {106, 186},
    {64, 187},
    {79, 188},
    {80, 189},
    {90, 190},
    // navigation and editing; 114, Help, is the key in Insert's place and sends the same usage
    {123, 105},
    {124, 106},
    {126, 103},
    {125, 108},
    {49, 57},
    {36, 28},
    {48, 15},
    {51, 14},
    {117, 111},
    {53, 1},
    {115, 102},
    {119, 107},
    {116, 104},
    {121, 109},
    {114, 110},
    // punctuation; 10 is the ISO key left of Z
    {27, 12},
    {24, 13},
    {33, 26},
    {30, 27},
    {42, 43},
    {41, 39},
    {39, 40},
    {43, 51},
    {47, 52},
    {44, 53},
    {50, 41},
    {10, 86},
    // modifiers (63, Fn, has no X key code)
    {55, 125},
    {54, 126},
    {56, 42},
    {60, 54},
    {58, 56},
    {61, 100},
    {59, 29},
    {62, 97},
    {57, 58},
}};

constexpr uint16_t kEvdevOffset = 8;

}  // namespace

std::optional<uint8_t> x11KeyCode(uint32_t virtualKeyCode) {
    for (const auto& [code, evdev] : kToEvdev) {
        if (code == virtualKeyCode) return static_cast<uint8_t>(evdev + kEvdevOffset);
    }
    return std::nullopt;
}

std::optional<uint32_t> virtualKeyCode(uint32_t x11KeyCode) {
    for (const auto& [code, evdev] : kToEvdev) {
        if (static_cast<uint32_t>(evdev + kEvdevOffset) == x11KeyCode) return code;
    }
    return std::nullopt;
}

}  // namespace meterlark::keys
