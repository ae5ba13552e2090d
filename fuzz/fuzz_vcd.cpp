// The VCD import on any bytes, and the capture file through the export and back. The first
// byte picks the mode: 0 import (the next bytes choose signals by their place in the header
// and a period), 1 a capture file exported as VCD and imported again, 2 exported as CSV. An
// import writes a capture file that wavecap reads with all its samples, or nothing with a
// sentence why; the round trip gives back the channel bits of every sample and, for a period
// of whole nanoseconds, the period, imported with the period the export noted and with it given.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/capture_file.h"
#include "formats/csv_export.h"
#include "formats/vcd_export.h"
#include "formats/vcd_import.h"
#include "fuzz/fuzz_machine.h"

namespace {

constexpr const char* kOlder = "an older capture";
constexpr uint8_t kChannelBits = 0x78;

// The sample lines of a capture file the import wrote; aborts on anything else.
std::vector<uint8_t> ImportedSamples() {
  formats::CaptureContent data;
  std::string error;
  if (!formats::ReadCaptureHostFile(fuzz::HostPath("cap"), data, error))
    fuzz::Finding("the imported capture does not read back: " + error);
  for (uint8_t s : data.samples)
    if ((s & ~kChannelBits) != 0) fuzz::Finding("an imported sample " + std::to_string(s));
  return data.samples;
}

void CheckShown(int samples) {
  uint16_t length = 0;
  bool valid = false;
  fuzz::RunBounded([&] {
    length = analyser::CaptureLengthOf("cap");
    valid = analyser::CheckCaptureFile("cap");
  });
  if (!valid || length != samples)
    fuzz::Finding("wavecap sees " + std::to_string(length) + " of " + std::to_string(samples) +
                  " imported samples");
}

void Import(std::string_view in) {
  const uint32_t choose = fuzz::TakeNumber(in, 1) % (formats::kMaxImportSignals + 1);
  std::vector<uint32_t> picks;
  for (uint32_t k = 0; k < choose; ++k) picks.push_back(fuzz::TakeNumber(in, 1));
  const double period = fuzz::TakeNumber(in, 1) * 0.125;
  fuzz::WriteHostFile("in.vcd", in);
  fuzz::WriteHostFile("cap", kOlder);
  std::string error;
  std::vector<std::string> names;
  std::vector<formats::VcdSignal> declared;
  if (!picks.empty() && formats::ListVcdSignals(fuzz::HostPath("in.vcd"), declared, error) &&
      !declared.empty()) {
    for (uint32_t p : picks) {
      const formats::VcdSignal& s = declared[(p >> 1) % declared.size()];
      // A bit of a vector when the pick's low bit is set.
      names.push_back(s.name +
                      ((p & 1) && s.width > 1 ? "[" + std::to_string(p % s.width) + "]" : ""));
    }
  }
  formats::ImportReport report;
  error.clear();
  const int n = formats::ImportVcd(fuzz::HostPath("in.vcd"), fuzz::HostPath("cap"), names, period,
                                   error, report);
  if (n < 0) {
    if (n != -1 || error.empty())
      fuzz::Finding("a refused import gave " + std::to_string(n) + " and no reason");
    if (fuzz::ReadHostFile("cap") != kOlder)
      fuzz::Finding("a refused import changed the older capture");
    return;
  }
  if (n < 1 || static_cast<size_t>(n) > formats::kMaxImportSamples)
    fuzz::Finding("the import wrote " + std::to_string(n) + " samples");
  if (report.truncated && static_cast<size_t>(n) != formats::kMaxImportSamples)
    fuzz::Finding("a truncated import with " + std::to_string(n) + " samples");
  if (ImportedSamples().size() != static_cast<size_t>(n))
    fuzz::Finding("the import's count and its file disagree");
  CheckShown(n);
}

void RoundTrip(std::string_view in, bool csv) {
  fuzz::WriteHostFile("src", in);
  std::string error;
  const std::string out = fuzz::HostPath(csv ? "out.csv" : "out.vcd");
  const int n = csv ? formats::ExportCsv(fuzz::HostPath("src"), out, error)
                    : formats::ExportVcd(fuzz::HostPath("src"), out, error);
  if (n < 0) {
    if (error.empty()) fuzz::Finding("a refused export gave no reason");
    return;
  }
  if (csv) return;
  formats::CaptureContent data;
  if (!formats::ReadCaptureHostFile(fuzz::HostPath("src"), data, error))
    fuzz::Finding("an exported capture does not read: " + error);
  // Only a period the capture file's three decimals hold (whole nanoseconds, its resolution)
  // comes back as it was: the import writes it so, and its samples are on the same times.
  char three[64];
  std::snprintf(three, sizeof three, "%.3f", data.period_us);
  const bool whole_ns = std::strtod(three, nullptr) == data.period_us;
  if (!whole_ns || data.period_us < 0.001 || data.period_us > 1e9) return;
  // With the period the export noted and with the period given.
  for (const double period : {0.0, data.period_us}) {
    formats::ImportReport report;
    const int back = formats::ImportVcd(out, fuzz::HostPath("cap"), {}, period, error, report);
    if (back < 0) fuzz::Finding("an export does not import: " + error);
    const std::vector<uint8_t> got = ImportedSamples();
    const size_t expect = std::min(data.samples.size(), formats::kMaxImportSamples);
    if (got.size() != expect)
      fuzz::Finding("the round trip at " + std::string(three) + " us gave " +
                    std::to_string(got.size()) + " of " + std::to_string(expect) + " samples");
    for (size_t i = 0; i < expect; ++i)
      if (got[i] != (data.samples[i] & kChannelBits))
        fuzz::Finding("the round trip changed sample " + std::to_string(i + 1));
    if (std::abs(report.period_us - data.period_us) > 1e-9 * data.period_us)
      fuzz::Finding("the round trip changed the period from " + std::string(three) + " us");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const uint32_t mode = fuzz::TakeNumber(in, 1) % 3;
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  if (mode == 0) {
    Import(in);
  } else {
    RoundTrip(in, mode == 2);
  }
  return 0;
}
