/*
 * Converts between sigrok session files and the CaptureContent shared by the capture formats. The
 * reader and writer are private to this file and are reached through kSigrokFormat, whose address
 * AddSigrokFormat hands to the format list. Both leave the file access to devices/sigrok_session.h
 * and deal here with periods, rates and sample limits.
 */
#include "batch/sigrok_files.h"

#include <cmath>
#include <string_view>

#include "devices/sigrok_session.h"

namespace batch {

namespace {

constexpr std::string_view kSigrokExtensions[] = {".sr"};

bool WriteSigrok(const formats::CaptureContent& data, const std::string& source,
                 const std::string& path, std::string& error) {
  // The exact rate wins because a rounded period loses it: 3000000 Hz kept as 0.333 us would come
  // back as 3003003 Hz. Periods above 2000000 us round to 0 Hz and are refused below.
  const uint64_t rate =
      data.rate_hz != 0 ? data.rate_hz : static_cast<uint64_t>(std::llround(1e6 / data.period_us));
  if (rate == 0) {
    error = source + ": a period of " + data.period_text +
            " us is slower than the 1 Hz a session file can hold";
    return false;
  }
  return devices::WriteSigrokSession(path, rate, {}, data.samples.data(), data.samples.size(),
                                     error);
}

bool ReadSigrok(const std::string& path, const formats::ImportRequest& request,
                formats::CaptureContent& out, formats::ImportReport& report, std::string& error) {
  const double period_us = request.period_us;
  // The negated comparison also rejects NaN, which fails every ordered comparison.
  if (!(period_us >= 0) || !std::isfinite(period_us)) {
    error = "the period must be a number of microseconds above 0 (0 chooses it from the file)";
    return false;
  }
  devices::SigrokRecording rec;
  // Resampling reads the file as far as the samples it needs; otherwise one capture sample per
  // file sample, the first kMaxImportSamples.
  const size_t want = period_us == 0 ? formats::kMaxImportSamples : size_t{64} << 20;
  if (!devices::ReadSigrokSession(path, request.signals, want, rec, error)) return false;
  if (rec.samples.empty()) {
    error = path + " holds no samples";
    return false;
  }
  const double file_period = 1e6 / static_cast<double>(rec.rate_hz);
  out = formats::CaptureContent{};
  if (period_us == 0) {
    out.samples = rec.samples;
    report.truncated = rec.truncated;
    out.period_us = file_period;
  } else {
    for (size_t i = 0;; ++i) {
      // The index is computed afresh from i, so rounding errors do not add up. With 1 us in the
      // file and 2.5 us asked for, it takes file samples 0, 2, 5, 7; a period shorter than the
      // file's repeats samples.
      const size_t k = static_cast<size_t>(static_cast<double>(i) * period_us / file_period);
      if (k >= rec.samples.size()) break;
      if (out.samples.size() >= formats::kMaxImportSamples) {
        report.truncated = true;
        break;
      }
      out.samples.push_back(rec.samples[k]);
    }
    report.truncated = report.truncated || rec.truncated;
    out.period_us = period_us;
  }
  // 0.0005 us is the smallest period that the rounding below turns into 0.001 rather than 0.
  if (out.period_us < 0.0005 || out.period_us > 1e9) {
    error = "the period must be 0.001 .. 1000000000 microseconds (a capture file holds whole ns)";
    return false;
  }
  report.period_us = std::round(out.period_us * 1000) / 1000;
  report.signals = rec.channels;
  return true;
}

}  // namespace

const formats::CaptureFormat kSigrokFormat{"sr", kSigrokExtensions, ReadSigrok, WriteSigrok};

void AddSigrokFormat() {
  formats::AddCaptureFormat(&kSigrokFormat);
}

}  // namespace batch
