// The session-file (.sr) import on any metadata and sample chunk: the archive is made from the
// input (libsigrok reads archives, not bytes), read by the session reader and by the batch
// importer with a chosen period. Whatever the metadata says, a read ends with samples that are
// the analyser's port bytes, a rate and at most four channels, or with a message.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "batch/capture_formats.h"
#include "devices/sigrok_probe.h"
#include "devices/sigrok_session.h"
#include "formats/capture_content.h"
#include "formats/capture_format.h"
#include "fuzz/fuzz_machine.h"
#include "tests/devices/sr_zip.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() / ("wc_fuzz_sr_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The periods the importer is asked for: from the file, ordinary ones, the range's ends and
// beyond it.
constexpr double kPeriods[] = {0, 1, 0.5, 3.3, 0.001, 1e9, 1e300, -1, 1e-300, 7e-4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Byte 1: bit 0 a version member, bit 1 the version is 2 (else 1), bit 2 a second chunk,
  // bits 4..7 the period. Then the metadata up to a NUL byte, then the samples.
  const uint32_t mode = fuzz::TakeNumber(in, 1);
  const size_t nul = in.find('\0');
  const std::string metadata(in.substr(0, nul));
  const std::string samples(nul == std::string_view::npos ? "" : in.substr(nul + 1));
  std::vector<std::pair<std::string, std::string>> members;
  if (mode & 1) members.emplace_back("version", (mode & 2) ? "2" : "1");
  members.emplace_back("metadata", metadata);
  if (mode & 4) {
    members.emplace_back("logic-1-1", samples.substr(0, samples.size() / 2));
    members.emplace_back("logic-1-2", samples.substr(samples.size() / 2));
  } else {
    members.emplace_back("logic-1-1", samples);
  }
  const std::string path = (scratch.dir / "in.sr").string();
  if (!sigroktest::WriteFile(path, sigroktest::ZipOf(members))) fuzz::Finding("no scratch file");

  devices::SigrokRecording rec;
  std::string error;
  if (devices::ReadSigrokSession(path, {}, 4096, rec, error)) {
    if (rec.rate_hz == 0) fuzz::Finding("a recording without a rate");
    if (rec.channels.empty() || rec.channels.size() > 4) fuzz::Finding("not 1..4 channels");
    if (rec.samples.size() > 4096) fuzz::Finding("more samples than asked for");
    for (uint8_t b : rec.samples)
      if ((b & devices::kSigrokOtherBits) != devices::kSigrokOtherBits)
        fuzz::Finding("a sample that is no port byte");
  } else if (error.empty()) {
    fuzz::Finding("a refusal without a message");
  }

  const formats::CaptureFormat* sr = batch::CaptureFormats().Find("sr");
  if (sr == nullptr) fuzz::Finding("no .sr module");
  const double period = kPeriods[(mode >> 4) % std::size(kPeriods)];
  const std::string out = (scratch.dir / "capture").string();
  formats::ImportReport report;
  std::error_code ec;
  fs::remove(out, ec);
  const int n = formats::ImportCapture(*sr, path, out, {{}, period}, error, report);
  if (n < 0) {
    if (error.empty()) fuzz::Finding("an import refused without a message");
    if (fs::exists(out)) fuzz::Finding("a refused import wrote a capture");
    const bool in_range = period == 0 || (period >= 0.0005 && period <= 1e9);
    if (report.bad_request == in_range) fuzz::Finding("a period judged wrongly");
    return 0;
  }
  formats::CaptureContent c;
  if (!formats::ReadCaptureHostFile(out, c, error))
    fuzz::Finding("an unreadable capture: " + error);
  if (c.samples.empty() || c.samples.size() > formats::kMaxImportSamples ||
      static_cast<int>(c.samples.size()) != n)
    fuzz::Finding("a capture of the wrong length");
  if (!(c.period_us > 0)) fuzz::Finding("a capture without a period");
  return 0;
}
