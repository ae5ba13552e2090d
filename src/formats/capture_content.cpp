/*
 * Moves captures between host files and memory for the format modules. Reading takes the whole
 * file into one bounded buffer, then parses it line by line with the capture file's own reader,
 * stopping at the first bad line. A successful read is not yet exportable: any finite positive
 * period and an empty sample list pass it, and CheckExportable narrows both. Writing builds the
 * complete text in memory before the target is touched.
 */
#include "formats/capture_content.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "analyser/capture_file.h"
#include "rtl/numbers.h"
#include "rtl/temp_file.h"
#include "rtl/text.h"

namespace formats {

namespace {

constexpr size_t kLineMax = 80;  // longer lines are no capture file's
// Room for the two header lines and every sample at full width with CR LF: 65537 * 82 = 5374034
// bytes.
constexpr size_t kFileMax = (kMaxExportSamples + 2) * (kLineMax + 2);
constexpr double kMinPeriodUs = 1e-9;  // 1 fs, the finest VCD unit
constexpr double kMaxPeriodUs = 1e9;

std::string Trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  // For "  12.5 " the first kept index is 2 and the last 5, so the length is 5 + 1 - 2 = 4.
  return s.substr(from, s.find_last_not_of(" \t") + 1 - from);
}

}  // namespace

bool CheckExportable(const std::string& path, const CaptureContent& data, std::string& error) {
  // Written as a negated range so that a NaN period, which fails both comparisons, is refused too.
  if (!(data.period_us >= kMinPeriodUs && data.period_us <= kMaxPeriodUs)) {
    error = rtl::Printable(path) + ", line 2: the sample period " +
            rtl::Printable(data.period_text) + " is outside 0.000000001 .. 1000000000 microseconds";
    return false;
  }
  if (data.samples.empty()) {
    error = rtl::Printable(path) + " holds no samples";
    return false;
  }
  return true;
}

bool ReadCaptureHostFile(const std::string& path, CaptureContent& out, std::string& error) {
  // After a failure out may hold the period and the samples before the bad line, so only the
  // return value counts.
  out = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + rtl::Printable(path) + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  // One byte over the limit tells a file that is too long from one that just fits; gcount then
  // gives the real length.
  text.resize(kFileMax + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kFileMax) {
    error = rtl::Printable(path) + " is too large for a capture file (at most " +
            std::to_string(kMaxExportSamples) + " samples)";
    return false;
  }
  analyser::TextCaptureLines source(text);
  analyser::CaptureReader reader(source);
  if (!reader.ReadSignature()) {
    error = rtl::Printable(path) + " is not a capture file (line 1 is not \"" +
            analyser::kCaptureSignature + "\")";
    return false;
  }
  if (!reader.NextLine() || reader.text().size() > kLineMax ||
      !analyser::ParseCapturePeriod(reader.text(), out.period_us) || out.period_us <= 0 ||
      !std::isfinite(out.period_us)) {
    error = rtl::Printable(path) + ": line 2 holds no sample period in microseconds";
    return false;
  }
  // Taken before the next NextLine call, which replaces the reader's text.
  out.period_text = Trimmed(reader.text());
  // Every line after it is one sample as the capture writes it: a blank line or anything
  // more than the number is refused.
  while (reader.NextLine()) {
    const std::string& line = reader.text();
    const analyser::SampleLine s = analyser::ParseSampleLine(line);
    if (line.size() > kLineMax || s.kind != analyser::SampleLine::Kind::kSample || !s.plain ||
        s.value < 0 || s.value > 255) {
      error = rtl::Printable(path) + ": line " + std::to_string(reader.line()) + " (\"" +
              rtl::Printable(line.substr(0, 20)) + "\") is not a sample 0..255";
      return false;
    }
    // Tested before the append, so exactly 65535 samples pass; short lines can exceed that count
    // well within kFileMax.
    if (out.samples.size() >= kMaxExportSamples) {
      error = rtl::Printable(path) + " holds more than " + std::to_string(kMaxExportSamples) +
              " samples";
      return false;
    }
    out.samples.push_back(static_cast<uint8_t>(s.value));
  }
  return true;
}

bool WriteHostFileReplacing(const std::string& path, const std::string& content,
                            std::string& error) {
  return rtl::WriteHostFile(path, content, error);
}

bool WriteCaptureHostFile(const std::string& path, const CaptureContent& data, std::string& error) {
  std::string out = analyser::CaptureFileHeader(data.period_us);
  // Only a size estimate to spare reallocations; longer lines would still be appended whole.
  out.reserve(out.size() + data.samples.size() * 5);
  for (const uint8_t s : data.samples) out += analyser::CaptureSampleLine(s);
  return WriteHostFileReplacing(path, out, error);
}

}  // namespace formats
