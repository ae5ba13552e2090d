// Font tables generated at build time by fontgen (src/tools/fontgen) into fonts_data.cpp.
#pragma once

#include <cstdint>

namespace pc::fontdata {

extern const uint8_t kGlyphs8x8[256 * 8];
extern const uint8_t kGlyphs8x16[256 * 16];

// Stroked glyphs: side bearings and a run of points in kStrokePoints; a point whose x is
// kPenUp ends the current stroke.
struct StrokeEntry {
  int8_t left, right;
  uint16_t first, count;
};
inline constexpr int8_t kPenUp = -128;
extern const StrokeEntry kStrokeEntries[256];
extern const int8_t kStrokePoints[][2];

}  // namespace pc::fontdata
