#include "batch/sigrok_files.h"

#include <cctype>
#include <cmath>

#include "analyser/capture_file.h"
#include "devices/sigrok_session.h"
#include "formats/vcd_export.h"
#include "rtl/numbers.h"

namespace batch {

using formats::CaptureContent;
using formats::CheckExportable;
using formats::ImportReport;
using formats::kMaxImportSamples;
using formats::ReadCaptureHostFile;
using formats::WriteHostFileReplacing;

int ExportSigrokSession(const std::string& capture_host_path, const std::string& sr_host_path,
                        std::string& error, uint64_t exact_rate_hz) {
  CaptureContent data;
  if (!ReadCaptureHostFile(capture_host_path, data, error) ||
      !CheckExportable(capture_host_path, data, error))
    return -1;
  uint64_t rate = 0;
  if (exact_rate_hz != 0 &&
      std::fabs(rtl::ParseReal(rtl::FormatReal(1e6 / static_cast<double>(exact_rate_hz), 3)) -
                data.period_us) < 1e-9)
    rate = exact_rate_hz;
  else
    rate = static_cast<uint64_t>(std::llround(1e6 / data.period_us));
  if (rate == 0) {
    error = capture_host_path + ": a period of " + data.period_text +
            " us is slower than the 1 Hz a session file can hold";
    return -1;
  }
  if (!devices::WriteSigrokSession(sr_host_path, rate, {}, data.samples.data(), data.samples.size(),
                                   error))
    return -1;
  return static_cast<int>(data.samples.size());
}

int ImportSigrokSession(const std::string& sr_host_path, const std::string& capture_host_path,
                        const std::vector<std::string>& signals, double period_us,
                        std::string& error, ImportReport& report) {
  report = ImportReport{};
  if (!(period_us >= 0) || !std::isfinite(period_us)) {
    error = "the period must be a number of microseconds above 0 (0 chooses it from the file)";
    return -1;
  }
  devices::SigrokRecording rec;
  // Resampling reads the whole file (up to what a long period needs); otherwise one capture
  // sample per file sample, the first kMaxImportSamples.
  const size_t want = period_us == 0 ? kMaxImportSamples : size_t{64} << 20;
  if (!devices::ReadSigrokSession(sr_host_path, signals, want, rec, error)) return -1;
  if (rec.samples.empty()) {
    error = sr_host_path + " holds no samples";
    return -1;
  }
  const double file_period = 1e6 / static_cast<double>(rec.rate_hz);
  std::vector<uint8_t> out;
  if (period_us == 0) {
    out = rec.samples;
    report.truncated = rec.truncated;
    report.period_us = file_period;
  } else {
    for (size_t i = 0;; ++i) {
      const double at = static_cast<double>(i) * period_us / file_period;
      const size_t k = static_cast<size_t>(at);
      if (k >= rec.samples.size()) break;
      if (out.size() >= kMaxImportSamples) {
        report.truncated = true;
        break;
      }
      out.push_back(rec.samples[k]);
    }
    report.truncated = report.truncated || (rec.truncated && !report.truncated);
    report.period_us = period_us;
  }
  if (report.period_us < 0.0005 || report.period_us > 1e9) {
    error = "the period must be 0.001 .. 1000000000 microseconds (a capture file holds whole ns)";
    return -1;
  }
  std::string text = std::string(analyser::kCaptureSignature) + "\r\n" +
                     rtl::FormatReal(report.period_us, 3, 10) + "\r\n";
  for (uint8_t v : out) text += std::to_string(v) + "\r\n";
  if (!WriteHostFileReplacing(capture_host_path, text, error)) return -1;
  report.samples = static_cast<int>(out.size());
  report.period_us = rtl::ParseReal(rtl::FormatReal(report.period_us, 3));
  report.signals = rec.channels;
  return report.samples;
}

bool IsSigrokSessionPath(const std::string& path) {
  if (path.size() < 3) return false;
  const std::string ext = path.substr(path.size() - 3);
  return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 's' &&
         std::tolower(static_cast<unsigned char>(ext[2])) == 'r';
}

}  // namespace batch
