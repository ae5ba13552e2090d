/*
 * Converts between capture content, whose time step is a period in microseconds, and session
 * files, whose rate is a whole number of Hz. A read checks the asked period, loads a recording,
 * copies or resamples it, then checks the resulting period. The streaming path instead checks the
 * rate with each chunk before the sink sees it. File access itself is left to
 * devices/sigrok_session.h.
 */
#include "batch/sigrok_files.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "devices/sigrok_session.h"

namespace batch {

namespace {

constexpr std::string_view kSigrokExtensions[] = {".sr"};
constexpr formats::FormatOption kSigrokOptions[] = {
    {"signals", "up to four logic channels as channels 1..4; default the first four"},
    {"period", "resample every US microseconds; default one sample per sample of the file"},
};
// The periods a capture file holds (whole ns, up to 1000 s).
constexpr double kLeastPeriodUs = 0.0005, kMostPeriodUs = 1e9;
// The checks admit periods from 0.0005 us, since half a nanosecond is the least that rounds up to
// 1 ns, the 0.001 of this text.
constexpr const char* kPeriodRange =
    "the period must be 0.001 .. 1000000000 microseconds (a capture file holds whole ns)";

bool WriteSigrok(const formats::CaptureContent& data, const std::string& source,
                 const std::string& path, std::string& error) {
  const uint64_t rate =
      data.rate_hz != 0 ? data.rate_hz : static_cast<uint64_t>(std::llround(1e6 / data.period_us));
  // llround takes 0.5 up, so 2000000 us still gives 1 Hz; a longer period without an exact rate
  // gives 0 and is refused.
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
  // The range test below is negated so that a NaN period, for which both comparisons are false, is
  // refused too.
  const double period_us = request.period_us;
  // A chosen period a capture file cannot hold is refused before anything is read; the
  // resampling below takes only periods of this range (so its sample numbers fit their type).
  if (period_us != 0 && !(period_us >= kLeastPeriodUs && period_us <= kMostPeriodUs)) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.6g", period_us);
    error = std::string("--period ") + shown + ": " + kPeriodRange;
    // Marks the request as at fault; the failures further down, which depend on the file, leave
    // the flag alone.
    report.bad_request = true;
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
  // The failures above leave the caller's `out` untouched; from here on its old content is gone.
  out = formats::CaptureContent{};
  if (period_us == 0) {
    out.samples = rec.samples;
    report.truncated = rec.truncated;
    out.period_us = file_period;
  } else {
    // Takes the file sample in force at each output time: with 2 us in the file and 5 us asked, i
    // = 0, 1, 2 give 0, 2.5, 5 and so samples 0, 2, 5. A period shorter than the file's repeats
    // samples. Multiplying by i, not adding up periods, keeps rounding errors from piling up.
    for (size_t i = 0;; ++i) {
      // Compared as a double first: a file's rate may make it larger than any size_t.
      const double at = static_cast<double>(i) * period_us / file_period;
      if (!(at < static_cast<double>(rec.samples.size()))) break;
      const size_t k = static_cast<size_t>(at);
      // Tested after the end of the recording, so a result that just fills the limit is not called
      // truncated.
      if (out.samples.size() >= formats::kMaxImportSamples) {
        report.truncated = true;
        break;
      }
      out.samples.push_back(rec.samples[k]);
    }
    report.truncated = report.truncated || rec.truncated;
    out.period_us = period_us;
  }
  // Matters for a period taken from the file: a rate of 4 GHz gives 0.00025 us and is refused
  // here.
  if (!(out.period_us >= kLeastPeriodUs && out.period_us <= kMostPeriodUs)) {
    error = kPeriodRange;
    return false;
  }
  // Only the reported period is rounded to whole ns: 3 MHz reports 0.333 while out.period_us keeps
  // 0.33333...
  report.period_us = std::round(out.period_us * 1000) / 1000;
  report.signals = rec.channels;
  return true;
}

}  // namespace

bool StreamSigrokFile(const std::string& path, const std::vector<std::string>& signals,
                      size_t chunk, const formats::ChunkSink& sink,
                      std::vector<std::string>& channels, std::string& error) {
  devices::SigrokRecording rec;
  bool stopped = false;
  const bool ok = devices::StreamSigrokSession(
      path, signals, chunk,
      [&](const std::vector<uint8_t>& samples, uint64_t rate_hz) {
        if (rate_hz == 0) {
          error = path + " does not give its sample rate";
        } else if (const double period = 1e6 / static_cast<double>(rate_hz);
                   !(period >= kLeastPeriodUs && period <= kMostPeriodUs)) {
          error = kPeriodRange;
        } else if (sink(samples, period)) {
          return true;
        }
        // All three refusals end here. The flag makes the function return false whatever the
        // session reader returns after a stop, and keeps the sentence about no samples from being
        // added.
        stopped = true;
        return false;
      },
      rec, error);
  // Copied before the result is tested, so the caller gets the names found even on failure.
  channels = rec.channels;
  if (ok && !stopped) return true;
  if (!stopped && rec.samples.empty() && error.empty()) error = path + " holds no samples";
  return false;
}

const formats::CaptureFormat kSigrokFormat{
    "sr",       "sigrok session file (PulseView)", kSigrokExtensions, kSigrokOptions, ReadSigrok,
    WriteSigrok};

}  // namespace batch
