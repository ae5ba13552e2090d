/*
 * Turns the screen into RGB pixels and saves them as PNG, and reads PNG files back. WriteScreenPng
 * chooses by video mode: text cells are drawn from the font, graphics frames arrive as colour
 * indices. Both ways go through PutRgb for the palette and WriteRgb for the file.
 */
#include "pc/snapshot.h"

#include <png.h>

#include <cstdio>

#include "pc/fonts.h"
#include "pc/palette.h"
#include "pc/video.h"

namespace pc {

namespace {

constexpr int kCellW = 8, kCellH = 16;

// Writes RGB rows through a temporary file that replaces `path` only when complete.
bool WriteRgb(const std::vector<uint8_t>& rgb, int w, int h, const std::string& path) {
  if (path.empty()) return false;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = PNG_FORMAT_RGB;
  // The temporary file sits next to the target, so the rename stays within one directory.
  const std::string tmp = path + ".part";
  if (!png_image_write_to_file(&img, tmp.c_str(), 0, rgb.data(), w * 3, nullptr)) {
    png_image_free(&img);
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

void PutRgb(std::vector<uint8_t>& rgb, size_t pixel, uint8_t index) {
  const Rgb c = PaletteColour(index);
  rgb[pixel * 3] = c.r;
  rgb[pixel * 3 + 1] = c.g;
  rgb[pixel * 3 + 2] = c.b;
}

bool IsGraphicsMode(uint8_t mode) {
  // Modes 0..3 and 7 count as text, everything else as graphics.
  return mode >= 4 && mode != 7;
}

}  // namespace

bool WriteTextPng(const Video& video, const std::string& path) {
  constexpr int w = Video::kColumns * kCellW, h = Video::kRows * kCellH;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int row = 0; row < Video::kRows; ++row) {
    for (int col = 0; col < Video::kColumns; ++col) {
      // A cell is two bytes, character then attribute: row 1, column 2 starts at (80 + 2) * 2 =
      // 164.
      const uint16_t off = uint16_t((row * Video::kColumns + col) * 2);
      const uint8_t* glyph = Glyph8x16(video.ReadText(off));
      const uint8_t attr = video.ReadText(off + 1);
      // Attribute 1Eh gives foreground 14 (yellow) on background 1 (blue).
      const uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      for (int y = 0; y < kCellH; ++y) {
        for (int x = 0; x < kCellW; ++x) {
          // The top bit of a glyph row is its leftmost pixel.
          const bool on = glyph[y] & (0x80 >> x);
          PutRgb(rgb, size_t(row * kCellH + y) * w + col * kCellW + x, on ? fg : bg);
        }
      }
    }
  }
  return WriteRgb(rgb, w, h, path);
}

bool WritePixelsPng(const uint8_t* indices, int w, int h, const std::string& path) {
  if (!indices || w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < size_t(w) * h; ++i) PutRgb(rgb, i, indices[i]);
  return WriteRgb(rgb, w, h, path);
}

bool WriteScreenPng(Machine& m, const std::string& path) {
  const Video* video = m.Part<Video>();
  if (!video) return false;
  if (!IsGraphicsMode(video->mode())) return WriteTextPng(*video, path);
  std::vector<uint8_t> indices;
  int w = 0, h = 0;
  if (!GraphicsFrameForSnapshot(m, indices, w, h)) return false;
  // WritePixelsPng gets a bare pointer and reads w * h bytes, so a frame shorter than that must be
  // turned away here.
  if (indices.size() < size_t(w) * size_t(h)) return false;
  return WritePixelsPng(indices.data(), w, h, path);
}

bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb) {
  w = h = 0;
  rgb.clear();
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // The format is set between the two read calls: libpng then converts whatever the file holds to
  // 8-bit RGB, and PNG_IMAGE_SIZE below depends on it for three bytes per pixel.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  // The size is filled in only after the whole read succeeded, so a failure leaves both at 0.
  w = int(img.width);
  h = int(img.height);
  rgb.resize(size_t(w) * h);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint32_t(buf[i * 3]) << 16 | uint32_t(buf[i * 3 + 1]) << 8 | buf[i * 3 + 2];
  return true;
}

}  // namespace pc
