// The 16-colour palette of the PC's text modes and of the 640x480 graphics mode, as RGB.
// Pictures keep 4-bit colour indices; they become RGB only when presented or saved.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

struct Rgb {
  uint8_t r, g, b;
  constexpr uint32_t packed() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
  bool operator==(const Rgb&) const = default;
};

inline constexpr std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xAA},  // 1 blue
    {0x00, 0xAA, 0x00},  // 2 green
    {0x00, 0xAA, 0xAA},  // 3 cyan
    {0xAA, 0x00, 0x00},  // 4 red
    {0xAA, 0x00, 0xAA},  // 5 magenta
    {0xAA, 0x55, 0x00},  // 6 brown
    {0xAA, 0xAA, 0xAA},  // 7 light grey
    {0x55, 0x55, 0x55},  // 8 dark grey
    {0x55, 0x55, 0xFF},  // 9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
}};

// The colour of a 4-bit index (higher bits are ignored).
constexpr Rgb PaletteColour(uint8_t index) {
  return kPalette[index & 0x0F];
}

}  // namespace pc
