/*
 * Turns the emulated screen into 24-bit RGB pixels and hands them to WritePng. WriteScreenPng
 * picks the path by video mode: a text page is painted cell by cell from font glyphs, while a
 * graphics frame arrives as colour indices and goes through WritePixelsPng. Both paths colour
 * their pixels through PutRgb, so they share one palette.
 */
#include "devices/snapshot.h"

#include <vector>

#include "devices/png_file.h"
#include "pc/fonts.h"
#include "pc/graphics.h"
#include "pc/palette.h"
#include "pc/video.h"

namespace devices {

namespace {

constexpr int kCellW = 8, kCellH = 16;

void PutRgb(std::vector<uint8_t>& rgb, size_t pixel, uint8_t index) {
  const pc::Rgb c = pc::PaletteColour(index);
  rgb[pixel * 3] = c.r;
  rgb[pixel * 3 + 1] = c.g;
  rgb[pixel * 3 + 2] = c.b;
}

bool IsGraphicsMode(uint8_t mode) {
  return mode >= 4 && mode != 7;
}

}  // namespace

bool WriteTextPng(const pc::Video& video, const std::string& path) {
  using pc::Video;
  constexpr int w = Video::kColumns * kCellW, h = Video::kRows * kCellH;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int row = 0; row < Video::kRows; ++row) {
    for (int col = 0; col < Video::kColumns; ++col) {
      // A cell takes two bytes, character then attribute: row 1, column 2 starts at (80 + 2) * 2 =
      // 164.
      const uint16_t off = uint16_t((row * Video::kColumns + col) * 2);
      const uint8_t* glyph = pc::Glyph8x16(video.ReadText(off));
      const uint8_t attr = video.ReadText(off + 1);
      const uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      for (int y = 0; y < kCellH; ++y) {
        for (int x = 0; x < kCellW; ++x) {
          // The top bit of a glyph byte is the leftmost pixel, so x = 0 tests 0x80.
          const bool on = glyph[y] & (0x80 >> x);
          PutRgb(rgb, size_t(row * kCellH + y) * w + col * kCellW + x, on ? fg : bg);
        }
      }
    }
  }
  return WritePng(rgb.data(), w, h, PngFormat::Rgb, path);
}

bool WritePixelsPng(const uint8_t* indices, int w, int h, const std::string& path) {
  if (!indices || w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) PutRgb(rgb, i, indices[i]);
  return WritePng(rgb.data(), w, h, PngFormat::Rgb, path);
}

bool WriteScreenPng(pc::Machine& m, const std::string& path) {
  const pc::Video* video = m.Part<pc::Video>();
  if (!video) return false;
  if (!IsGraphicsMode(video->mode())) return WriteTextPng(*video, path);
  std::vector<uint8_t> indices;
  int w = 0, h = 0;
  if (!pc::GraphicsFrameForSnapshot(m, indices, w, h)) return false;
  // WritePixelsPng gets a bare pointer and reads w * h bytes, so a shorter frame has to be refused
  // here.
  if (indices.size() < size_t(w) * size_t(h)) return false;
  return WritePixelsPng(indices.data(), w, h, path);
}

}  // namespace devices
