/*
 * Wraps libpng's simplified API: WritePng saves through a temporary file and a rename, and ReadPng
 * decodes a file into one packed integer per pixel.
 */
#include "devices/png_file.h"

#include <png.h>

#include <cstdio>

namespace devices {

bool WritePng(const uint8_t* pixels, int w, int h, PngFormat format, const std::string& path) {
  if (path.empty() || !pixels || w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = format == PngFormat::Gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  const int stride = format == PngFormat::Gray ? w : w * 3;
  const std::string tmp = path + ".part";
  if (!png_image_write_to_file(&img, tmp.c_str(), 0, pixels, stride, nullptr)) {
    png_image_free(&img);
    std::remove(tmp.c_str());
    return false;
  }
  // Both names lie in the same directory, so the rename replaces the old picture in one step and a
  // reader never meets half a file.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb) {
  w = h = 0;
  rgb.clear();
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // Set after the header is read, because that call fills in the file's own format; the buffer
  // size below depends on this choice.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  w = int(img.width);
  h = int(img.height);
  rgb.resize(size_t(w) * h);
  // Bytes 0x12, 0x34, 0x56 become 0x123456.
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint32_t(buf[i * 3]) << 16 | uint32_t(buf[i * 3 + 1]) << 8 | buf[i * 3 + 2];
  return true;
}

}  // namespace devices
