// A capture file's content on a host path, as the format modules take and give it: the
// period and the samples, read with the capture file's own reader, and written back the way
// the capture writes it (CR LF lines, "WVFM", the period in 3 decimals right-aligned in 10,
// one sample per line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/port_byte.h"

namespace formats {

// A capture file's content.
struct CaptureContent {
  double period_us = 0;          // line 2
  std::string period_text;       // line 2 as the file gives it, without leading and trailing blanks
  std::vector<uint8_t> samples;  // lines 3 ..
  std::string note;              // not in the file: a remark for formats that keep one
  // Not in the file: the exact rate of the device that made the capture (0: none). When it is
  // set, period_us is that rate's exact period, not the file's three decimals.
  uint64_t rate_hz = 0;
};

// The most samples a capture file may hold for export (CaptureLength is 16 bits).
constexpr size_t kMaxExportSamples = 65535;

// Reads a capture file from a host path: "WVFM" on line 1, the period on line 2, one sample
// 0..255 per line after it (LF or CR LF; a Ctrl-Z ends the file). False with a sentence in
// `error` for a file that is missing, is not a capture file or has a line that is no sample.
bool ReadCaptureHostFile(const std::string& path, CaptureContent& out, std::string& error);

// Whether a capture file read from `path` can be exported: it holds samples and its period is
// 0.000000001 .. 1000000000 microseconds. False with a sentence in `error` (naming line 2 and
// quoting the period as the file gives it).
bool CheckExportable(const std::string& path, const CaptureContent& data, std::string& error);

// The level wavecap shows for channel 1..4 of a sample: true (high) when its bit is clear.
constexpr bool ShownLevel(uint8_t sample, int channel) {
  return pc::ChannelHigh(sample, channel);
}

// Writes `content` to a host file as rtl::HostOutput does: through a temporary file renamed
// at the end (a device or FIFO directly, a link's file in its place, anything else refused).
// False with a sentence in `error` when it cannot be written (any older file then stays as it
// was).
bool WriteHostFileReplacing(const std::string& path, const std::string& content,
                            std::string& error);

// Writes a capture file on a host path from its period (rounded to 3 decimals on line 2)
// and samples, replacing any older file only when complete.
bool WriteCaptureHostFile(const std::string& path, const CaptureContent& data, std::string& error);

}  // namespace formats
