/*
 * Builds a capture's CSV text in memory and hands it over in one piece to be written. The period
 * is first turned into a whole number of ticks with 3 to 9 decimals, so that each row's time is an
 * integer product with a point set into its digits. ExportCsv goes through ExportCapture, which
 * reads and checks the capture before WriteCsv runs.
 */
#include "formats/csv_export.h"

#include <cmath>
#include <string>

#include "formats/capture_format.h"
#include "formats/time_text.h"

namespace formats {

namespace {

constexpr int kChannels = 4;
constexpr std::string_view kCsvExtensions[] = {".csv"};

// The decimals the times of a period need in microseconds (3..9) and the period in units of
// 10^-decimals microseconds.
int TimeDecimals(double period_us, long long& ticks) {
  // Takes the first scale that makes the period whole: 0.0125 us is 12.5 at three decimals and 125
  // at four, so ticks is 125 and the result 4. At nine decimals the period is rounded.
  for (int d = 3; d <= 9; ++d) {
    const double q = Scaled(period_us, d);
    if (IsWhole(q) || d == 9) {
      ticks = std::llround(q);
      return d;
    }
  }
  return 9;
}

std::string FixedText(Int128 ticks, int decimals) {
  std::string digits = ToText(ticks);
  // Zeros are put in front until one digit is left before the point: 5 ticks with 3 decimals go
  // from "5" to "0005" to "0.005".
  if (digits.size() <= static_cast<size_t>(decimals))
    digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
  return digits;
}

}  // namespace

bool WriteCsv(const CaptureContent& data, const std::string&, const std::string& csv_host_path,
              std::string& error) {
  long long ticks = 0;
  const int decimals = TimeDecimals(data.period_us, ticks);
  std::string out = "time_us,CH1,CH2,CH3,CH4\n";
  out.reserve(data.samples.size() * 24 + out.size());
  for (size_t i = 0; i < data.samples.size(); ++i) {
    // Multiplied afresh from the index, so no rounding error adds up over the rows, and in 128
    // bits, so the product cannot overflow.
    out += FixedText(static_cast<Int128>(ticks) * static_cast<Int128>(i), decimals);
    for (int c = 1; c <= kChannels; ++c) out += ShownLevel(data.samples[i], c) ? ",1" : ",0";
    out += '\n';
  }
  return WriteHostFileReplacing(csv_host_path, out, error);
}

// The module of the list: it only writes, and takes no option.
const CaptureFormat kCsvFormat{
    "csv",          "Comma-separated values: time in us and the levels of CH1..CH4",
    kCsvExtensions, {},
    nullptr,        WriteCsv};

int ExportCsv(const std::string& capture_host_path, const std::string& csv_host_path,
              std::string& error) {
  return ExportCapture(kCsvFormat, capture_host_path, csv_host_path, error);
}

}  // namespace formats
