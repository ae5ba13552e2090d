/*
 * Serves glyphs from generated tables: bitmap rows are pointed to in place, while the stroked
 * glyphs are unpacked into polylines at the first request and kept until the program ends.
 */
#include "pc/fonts.h"

#include <array>

#include "pc/fonts_data.h"

namespace pc {

namespace {

// The stroked glyphs unpacked from the generated point runs; built once, never changed.
std::array<StrokeGlyph, 256> UnpackStrokes() {
  std::array<StrokeGlyph, 256> out;
  for (int c = 0; c < 256; ++c) {
    const fontdata::StrokeEntry& e = fontdata::kStrokeEntries[c];
    StrokeGlyph& g = out[c];
    g.left = e.left;
    g.right = e.right;
    std::vector<std::pair<int, int>> stroke;
    for (unsigned i = e.first; i < unsigned(e.first) + e.count; ++i) {
      const int8_t* p = fontdata::kStrokePoints[i];
      if (p[0] == fontdata::kPenUp) {
        if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
        // The move leaves the vector in an unspecified state, so it is cleared before reuse.
        stroke.clear();
      } else {
        stroke.emplace_back(p[0], p[1]);
      }
    }
    // The last stroke of a glyph needs no closing pen-up point.
    if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
  }
  return out;
}

}  // namespace

const uint8_t* Glyph8x8(uint8_t code) {
  return &fontdata::kGlyphs8x8[code * 8];
}

const uint8_t* Glyph8x16(uint8_t code) {
  return &fontdata::kGlyphs8x16[code * 16];
}

const StrokeGlyph& StrokeFor(uint8_t cp437) {
  static const std::array<StrokeGlyph, 256> glyphs = UnpackStrokes();
  return glyphs[cp437];
}

}  // namespace pc
