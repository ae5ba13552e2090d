#include "formats/vcd_export.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "analyser/capture_file.h"
#include "rtl/numbers.h"

namespace formats {

namespace {

constexpr size_t kLineMax = 80;  // longer lines are no capture file's
constexpr size_t kFileMax = (kMaxExportSamples + 2) * (kLineMax + 2);
constexpr char kCtrlZ = 26;
constexpr double kMinPeriodUs = 1e-9;  // 1 fs, the finest VCD unit
constexpr double kMaxPeriodUs = 1e9;
constexpr int kChannels = 4;
constexpr const char* kIds[kChannels] = {"!", "\"", "#", "$"};

using Int128 = __int128;

std::string ToText(Int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  if (negative) v = -v;
  std::string s;
  while (v > 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return negative ? "-" + s : s;
}

double Pow10(int n) {
  double p = 1;
  for (int i = 0; i < (n < 0 ? -n : n); ++i) p *= 10;
  return n < 0 ? 1 / p : p;
}

// Whether q is a whole number >= 1 up to the rounding of doubles.
bool IsWhole(double q) {
  return q >= 1 - 1e-9 && std::fabs(q - std::round(q)) <= 1e-9 * std::fmax(1.0, q);
}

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
    const double q = period_us * Pow10(-6 - e);
    if (IsWhole(q) && std::round(q) * static_cast<double>(samples) < kTimeMax) {
      grid = {e, std::round(q), true};
      return true;
    }
  }
  // No exact unit: the finest one that still holds the whole recording, times rounded.
  for (int e = -15; e <= 2; ++e) {
    const double q = period_us * Pow10(-6 - e);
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

// The decimals the times of a period need in microseconds (3..9) and the period in units of
// 10^-decimals microseconds.
int TimeDecimals(double period_us, long long& ticks) {
  for (int d = 3; d <= 9; ++d) {
    const double q = period_us * Pow10(d);
    if (IsWhole(q) || d == 9) {
      ticks = std::llround(q);
      return d;
    }
  }
  return 9;
}

std::string FixedText(Int128 ticks, int decimals) {
  std::string digits = ToText(ticks);
  if (digits.size() <= static_cast<size_t>(decimals))
    digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
  return digits;
}

bool ReadForExport(const std::string& path, CaptureContent& data, std::string& error) {
  return ReadCaptureHostFile(path, data, error) && CheckExportable(path, data, error);
}

std::string Trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  return s.substr(from, s.find_last_not_of(" \t") + 1 - from);
}

}  // namespace

bool CheckExportable(const std::string& path, const CaptureContent& data, std::string& error) {
  if (!(data.period_us >= kMinPeriodUs && data.period_us <= kMaxPeriodUs)) {
    error = path + ", line 2: the sample period " + data.period_text +
            " is outside 0.000000001 .. 1000000000 microseconds";
    return false;
  }
  if (data.samples.empty()) {
    error = path + " holds no samples";
    return false;
  }
  return true;
}

bool ReadCaptureHostFile(const std::string& path, CaptureContent& out, std::string& error) {
  out = {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  text.resize(kFileMax + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kFileMax) {
    error = path + " is too large for a capture file (at most " +
            std::to_string(kMaxExportSamples) + " samples)";
    return false;
  }
  if (const size_t z = text.find(kCtrlZ); z != std::string::npos) text.resize(z);

  size_t pos = 0, line_no = 0;
  std::string line;
  auto next_line = [&]() {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    ++line_no;
    return true;
  };
  if (!next_line() || line != analyser::kCaptureSignature) {
    error = path + " is not a capture file (line 1 is not \"" + analyser::kCaptureSignature + "\")";
    return false;
  }
  if (!next_line() || line.size() > kLineMax || (out.period_us = rtl::ParseReal(line)) <= 0 ||
      !std::isfinite(out.period_us)) {
    error = path + ": line 2 holds no sample period in microseconds";
    return false;
  }
  out.period_text = Trimmed(line);
  while (next_line()) {
    long long v = -1;
    if (line.size() > kLineMax || !rtl::ParseInt(line, v) || v < 0 || v > 255) {
      error = path + ": line " + std::to_string(line_no) + " (\"" + line.substr(0, 20) +
              "\") is not a sample 0..255";
      return false;
    }
    if (out.samples.size() >= kMaxExportSamples) {
      error = path + " holds more than " + std::to_string(kMaxExportSamples) + " samples";
      return false;
    }
    out.samples.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool WriteHostFileReplacing(const std::string& path, const std::string& content,
                            std::string& error) {
  const std::string tmp = path + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : write_errno);
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

int ExportVcd(const std::string& capture_host_path, const std::string& vcd_host_path,
              std::string& error, const std::string& note) {
  CaptureContent data;
  if (!ReadForExport(capture_host_path, data, error)) return -1;
  const size_t n = data.samples.size();
  TimeGrid grid;
  if (!ChooseGrid(data.period_us, n, grid, error)) {
    error = capture_host_path + ": " + error;
    return -1;
  }
  std::string out;
  out.reserve(64 * 1024);
  out += "$version wavecap $end\n";
  out += "$comment wavecap capture: " + std::to_string(n) + " samples, sample period " +
         rtl::FormatReal(data.period_us, 3) + " us";
  if (!grid.exact) out += ", times rounded to the nearest " + UnitText(grid.exponent);
  if (!note.empty()) out += "; " + note;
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
  if (!WriteHostFileReplacing(vcd_host_path, out, error)) return -1;
  return static_cast<int>(n);
}

int ExportCsv(const std::string& capture_host_path, const std::string& csv_host_path,
              std::string& error) {
  CaptureContent data;
  if (!ReadForExport(capture_host_path, data, error)) return -1;
  long long ticks = 0;
  const int decimals = TimeDecimals(data.period_us, ticks);
  std::string out = "time_us,CH1,CH2,CH3,CH4\n";
  out.reserve(data.samples.size() * 24 + out.size());
  for (size_t i = 0; i < data.samples.size(); ++i) {
    out += FixedText(static_cast<Int128>(ticks) * static_cast<Int128>(i), decimals);
    for (int c = 1; c <= kChannels; ++c) out += ShownLevel(data.samples[i], c) ? ",1" : ",0";
    out += '\n';
  }
  if (!WriteHostFileReplacing(csv_host_path, out, error)) return -1;
  return static_cast<int>(data.samples.size());
}

}  // namespace formats
