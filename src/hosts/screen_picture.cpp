/*
 * Paints the text screen and the mouse pointer into a buffer holding one palette index per byte,
 * 640 to a row, and turns such a buffer into ARGB pixels. The caller owns the buffers and must
 * size them for the picture. The pointer combines with the pixels already there, so it has to be
 * drawn after the graphics picture.
 */
#include "hosts/screen_picture.h"

#include <cstring>

#include "pc/fonts.h"
#include "pc/mouse.h"
#include "pc/palette.h"

namespace hosts {

void DrawTextPicture(const TextScreen& s, bool cursor_on, bool blink_on, uint8_t* idx,
                     const bool* rows) {
  for (int r = 0; r < TextScreen::kRows; ++r) {
    if (rows && !rows[r]) continue;
    for (int c = 0; c < TextScreen::kCols; ++c) {
      const uint16_t cell = s.cells[r * TextScreen::kCols + c];
      // The high byte of a cell is its attribute and the low byte its character: 0741h is 'A' with
      // attribute 07h.
      const CellLook look = LookOf(cell >> 8, s.mono);
      const uint8_t* glyph = pc::Glyph8x16(cell & 0xFF);
      // In the off phase the character and its underline vanish but the background is still
      // painted.
      const bool hide = look.blink && !blink_on;
      for (int line = 0; line < 16; ++line) {
        uint8_t bits = hide ? 0 : glyph[line];
        if (look.underline && line == 15 && !hide) bits = 0xFF;
        uint8_t* px = idx + (r * 16 + line) * kPictureWidth + c * 8;
        for (int b = 0; b < 8; ++b) px[b] = (bits & (0x80 >> b)) ? look.fg : look.bg;
      }
    }
  }
  if (!s.cursor_visible || !cursor_on) return;
  if (s.cursor_row < 0 || s.cursor_row >= TextScreen::kRows || s.cursor_col < 0 ||
      s.cursor_col >= TextScreen::kCols || (rows && !rows[s.cursor_row]))
    return;
  // The cursor takes the cell's foreground colour over its scan lines; a first line below the
  // last one wraps round the cell, as on the adapter.
  const uint16_t cell = s.cells[s.cursor_row * TextScreen::kCols + s.cursor_col];
  const uint8_t fg = LookOf(cell >> 8, s.mono).fg;
  for (int line = 0; line < 16; ++line) {
    const bool in = s.cursor_first <= s.cursor_last
                        ? line >= s.cursor_first && line <= s.cursor_last
                        : line >= s.cursor_first || line <= s.cursor_last;
    if (!in) continue;
    std::memset(idx + (s.cursor_row * 16 + line) * kPictureWidth + s.cursor_col * 8, fg, 8);
  }
}

void DrawGraphicsPointer(const pc::PointerView& p, uint8_t* idx) {
  if (!p.visible || !p.graphics) return;
  const int left = p.x - p.hot_x, top = p.y - p.hot_y;
  for (int row = 0; row < 16; ++row) {
    const int y = top + row;
    // Clipped per pixel, since the hot spot can put part of the shape outside the picture.
    if (y < 0 || y >= kGraphicsPictureHeight) continue;
    for (int col = 0; col < 16; ++col) {
      const int x = left + col;
      if (x < 0 || x >= kPictureWidth) continue;
      const uint16_t bit = static_cast<uint16_t>(0x8000 >> col);
      const bool keep = (p.screen[row] & bit) != 0;
      const bool flip = (p.cursor[row] & bit) != 0;
      uint8_t& px = idx[y * kPictureWidth + x];
      // XOR with 15 inverts an index: 5 becomes 10.
      px = static_cast<uint8_t>(((keep ? px : 0) ^ (flip ? 15 : 0)) & 15);
    }
  }
}

uint32_t ArgbOf(uint8_t index) {
  return 0xFF000000u | pc::PaletteColour(index).packed();
}

void IndicesToArgb(const uint8_t* idx, int count, uint32_t* out) {
  uint32_t table[16];
  for (int i = 0; i < 16; ++i) table[i] = ArgbOf(static_cast<uint8_t>(i));
  // The mask keeps the lookup inside the 16 entries.
  for (int i = 0; i < count; ++i) out[i] = table[idx[i] & 15];
}

}  // namespace hosts
