// Character fonts of the virtual PC, taken from Debian font packages at build time.
//
// Bitmap fonts: the code page 437 8x8 and 8x16 fonts of the VGA (console-setup-linux,
// Uni2-VGA8 / Uni2-VGA16). One byte per scan line, bit 7 is the leftmost pixel.
//
// Stroked font: the simplex Roman Hershey font (hershey-fonts-data, futural) for the
// printable ASCII range, mu from the Greek set, and the German umlauts composed from the
// base letter plus two dots. Coordinates are raw Hershey units:
//   x  relative to the glyph centre (negative = left),
//   y  downwards, the baseline at y = +9, capitals reach about y = -12 (21 units above it).
// `left` and `right` are the glyph's side bearings in the same units; the advance width
// is right - left.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace pc {

// 8 bytes, one per scan line, top first; bit 7 = leftmost pixel.
const uint8_t* Glyph8x8(uint8_t code);
// 16 bytes, one per scan line, top first; bit 7 = leftmost pixel.
const uint8_t* Glyph8x16(uint8_t code);

struct StrokeGlyph {
  int left = 0, right = 0;
  // Each stroke is a polyline of (x, y) points in Hershey units.
  std::vector<std::vector<std::pair<int, int>>> strokes;
};

// Hershey baseline and the capital height above it, in Hershey units.
inline constexpr int kStrokeBaseline = 9;
inline constexpr int kStrokeCapHeight = 21;

// The stroked glyph for a code page 437 character. Space and characters the font lacks
// give a glyph without strokes that still has a width.
const StrokeGlyph& StrokeFor(uint8_t cp437);

}  // namespace pc
