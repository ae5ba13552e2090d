// The VCD module of the list: it reads (vcd_import.cpp) and writes (vcd_export.cpp).
#include <string_view>

#include "formats/capture_format.h"
#include "formats/vcd_export.h"
#include "formats/vcd_import.h"

namespace formats {

namespace {
constexpr std::string_view kVcdExtensions[] = {".vcd"};
constexpr FormatOption kVcdOptions[] = {
    {"signals", "up to four 1-bit signals as channels 1..4; default the first four"},
    {"period",
     "resample every US microseconds; default the period a wavecap export noted, else the "
     "greatest common step of the file's times"},
};

// A Value Change Dump starts with a keyword of its header ("$date", "$timescale" ...).
bool IsVcdStart(std::string_view start) {
  // White space before the first keyword is passed over; an empty or blank start gives npos and is
  // not recognized.
  const size_t first = start.find_first_not_of(" \t\r\n\f\v");
  return first != std::string_view::npos && start[first] == '$';
}
}  // namespace

// With both functions and a recognizer set, this module serves imports and exports, and also files
// whose name has no known extension.
const CaptureFormat kVcdFormat{"vcd",    "Value Change Dump", kVcdExtensions, kVcdOptions, ReadVcd,
                               WriteVcd, IsVcdStart};

int ExportVcd(const std::string& capture_host_path, const std::string& vcd_host_path,
              std::string& error, const std::string& note) {
  return ExportCapture(kVcdFormat, capture_host_path, vcd_host_path, error, note);
}

int ImportVcd(const std::string& vcd_host_path, const std::string& capture_host_path,
              const std::vector<std::string>& signals, double period_us, std::string& error,
              ImportReport& report) {
  // The braces fill an ImportRequest in the order of its fields, signals and then period_us;
  // changing that order there would break this call.
  return ImportCapture(kVcdFormat, vcd_host_path, capture_host_path, {signals, period_us}, error,
                       report);
}

// For callers that need only the truncation flag: the rest of the report is dropped. The flag is
// set on failure too, so the returned count has to be tested first.
int ImportVcd(const std::string& vcd_host_path, const std::string& capture_host_path,
              const std::vector<std::string>& signals, double period_us, std::string& error,
              bool& truncated) {
  ImportReport report;
  const int n = ImportVcd(vcd_host_path, capture_host_path, signals, period_us, error, report);
  truncated = report.truncated;
  return n;
}

}  // namespace formats
