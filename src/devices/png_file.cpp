/*
 * Encodes and decodes pictures through libpng's simplified png_image API. A write hands over
 * finished bytes only, so an encoding failure never touches the target path. A read has libpng
 * convert the file to 8-bit RGB, then packs each pixel into one word.
 */
#include "devices/png_file.h"

#include <png.h>

#include <cstdio>

#include "rtl/temp_file.h"

namespace devices {

bool WritePng(const uint8_t* pixels, int w, int h, PngFormat format, const std::string& path,
              std::string* error) {
  std::string why;
  std::string& err = error ? *error : why;
  // The upper limit also keeps w * 3 well inside an int: at most 196605.
  if (path.empty() || !pixels || w <= 0 || h <= 0 || w > 65535 || h > 65535) {
    err = "cannot write " + path + ": no picture";
    return false;
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = format == PngFormat::Gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  const int stride = format == PngFormat::Gray ? w : w * 3;
  // Made in memory, then written as every file the user names is (rtl::HostOutput).
  png_alloc_size_t size = 0;
  // This macro takes img itself, not its address, and runs a full encoding just to learn the size.
  if (!png_image_write_get_memory_size(img, size, 0, pixels, stride, nullptr)) {
    png_image_free(&img);
    err = "cannot write " + path + ": the picture cannot be encoded";
    return false;
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&img, bytes.data(), &size, 0, pixels, stride, nullptr)) {
    png_image_free(&img);
    err = "cannot write " + path + ": the picture cannot be encoded";
    return false;
  }
  return rtl::WriteHostFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), size), err);
}

bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb) {
  w = h = 0;
  rgb.clear();
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on img.format, so the format must be set first.
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  // With no background given, transparent pixels blend onto the zeroed buffer, that is, onto
  // black.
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
