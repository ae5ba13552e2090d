// PNG files: the one writer behind every picture the suite makes (screen snapshots, printed
// pages) and the reader the tests and tools compare them with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devices {

enum class PngFormat { Gray, Rgb };  // one byte per pixel, or three (red, green, blue)

// Writes w x h pixels, row by row, to path, as rtl::HostOutput writes a file: to a temporary
// file beside it, renamed to path once complete (a device or FIFO directly), so a failed write
// leaves an older picture as it was and no temporary file behind. False when path is empty,
// the size is out of range or the file cannot be written, with the reason in `error` if given.
bool WritePng(const uint8_t* pixels, int w, int h, PngFormat format, const std::string& path,
              std::string* error = nullptr);

// Reads a PNG as 0xRRGGBB per pixel, row by row. False (w = h = 0) when it cannot be read.
bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb);

}  // namespace devices
