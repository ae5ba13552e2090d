#include "formats/vcd_export.h"

#include <cmath>
#include <string>

#include "formats/capture_format.h"
#include "formats/time_text.h"
#include "rtl/numbers.h"
#include "rtl/text.h"

namespace formats {

namespace {

constexpr int kChannels = 4;
constexpr const char* kIds[kChannels] = {"!", "\"", "#", "$"};

// "1 ns", "10 us", "100 ms" for the unit 10^exponent s, exponent -15..2.
std::string UnitText(int exponent) {
  static constexpr const char* kNames[] = {"fs", "ps", "ns", "us", "ms", "s"};
  const int group = (exponent + 15) / 3;  // 0 = fs .. 5 = s
  const int mantissa = exponent + 15 - 3 * group;
  return std::string(mantissa == 0 ? "1" : mantissa == 1 ? "10" : "100") + " " + kNames[group];
}

// The VCD time grid of a period: the unit, the period in units and whether that is exact.
struct TimeGrid {
  int exponent = -15;
  double per_sample = 0;
  bool exact = false;
};

// The period is one CheckExportable accepted.
bool ChooseGrid(double period_us, size_t samples, TimeGrid& grid, std::string& error) {
  constexpr double kTimeMax = 9e18;  // what a signed 64-bit time stamp holds, with room
  for (int e = 2; e >= -15; --e) {
    const double q = Scaled(period_us, -6 - e);
    if (IsWhole(q) && std::round(q) * static_cast<double>(samples) < kTimeMax) {
      grid = {e, std::round(q), true};
      return true;
    }
  }
  // No exact unit: the finest one that still holds the whole recording, times rounded.
  for (int e = -15; e <= 2; ++e) {
    const double q = Scaled(period_us, -6 - e);
    if (q >= 1 && q * static_cast<double>(samples) < kTimeMax) {
      grid = {e, q, false};
      return true;
    }
  }
  error = "its recording is too long to be written as VCD times";
  return false;
}

Int128 TimeOf(const TimeGrid& g, size_t i) {
  if (g.exact) return static_cast<Int128>(g.per_sample) * static_cast<Int128>(i);
  return static_cast<Int128>(std::llround(static_cast<long double>(g.per_sample) * i));
}

}  // namespace

bool WriteVcd(const CaptureContent& data, const std::string& capture_host_path,
              const std::string& vcd_host_path, std::string& error) {
  const size_t n = data.samples.size();
  TimeGrid grid;
  if (!ChooseGrid(data.period_us, n, grid, error)) {
    error = rtl::Printable(capture_host_path) + ": " + error;
    return false;
  }
  std::string out;
  out.reserve(64 * 1024);
  out += "$version wavecap $end\n";
  out += "$comment wavecap capture: " + std::to_string(n) + " samples, sample period " +
         rtl::FormatReal(data.period_us, data.rate_hz != 0 ? 9 : 3) + " us";
  if (data.rate_hz != 0) out += ", sample rate " + std::to_string(data.rate_hz) + " Hz";
  if (!grid.exact) out += ", times rounded to the nearest " + UnitText(grid.exponent);
  if (!data.note.empty()) out += "; " + data.note;
  out += " $end\n";
  out += "$timescale " + UnitText(grid.exponent) + " $end\n";
  out += "$scope module wavecap $end\n";
  for (int c = 0; c < kChannels; ++c)
    out += std::string("$var wire 1 ") + kIds[c] + " CH" + std::to_string(c + 1) + " $end\n";
  out += "$upscope $end\n$enddefinitions $end\n";
  // Readers such as GTKWave take a time stamp as a line of its own and a change as one line
  // of its own; the first levels go in $dumpvars, as a simulator's dump starts.
  out += "#0\n$dumpvars\n";
  for (int c = 1; c <= kChannels; ++c)
    out += std::string(ShownLevel(data.samples[0], c) ? "1" : "0") + kIds[c - 1] + "\n";
  out += "$end\n";
  for (size_t i = 1; i < n; ++i) {
    std::string changes;
    for (int c = 1; c <= kChannels; ++c) {
      const bool level = ShownLevel(data.samples[i], c);
      if (level != ShownLevel(data.samples[i - 1], c))
        changes += std::string(level ? "1" : "0") + kIds[c - 1] + "\n";
    }
    if (!changes.empty()) out += '#' + ToText(TimeOf(grid, i)) + "\n" + changes;
  }
  out += '#' + ToText(TimeOf(grid, n)) + "\n";
  return WriteHostFileReplacing(vcd_host_path, out, error);
}

}  // namespace formats
