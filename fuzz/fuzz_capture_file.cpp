// The capture file's checks: its size, its number of samples and the check that makes it the
// one shown, on any bytes as "log_data".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyser/capture_file.h"
#include "analyser/shared_state.h"
#include "fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  fuzz::WriteHostFile(analyser::kCaptureFile, in);
  int32_t file_size = 0;
  bool valid = false;
  const int code = fuzz::RunBounded([&] {
    file_size = analyser::CaptureFileSize(analyser::kCaptureFile);
    analyser::CaptureLengthOf(analyser::kCaptureFile);
    valid = analyser::CheckCaptureFile(analyser::kCaptureFile);
  });
  if (code != 0)
    fuzz::Finding("the capture file checks ended with exit code " + std::to_string(code));
  if (file_size != static_cast<int32_t>(size))
    fuzz::Finding("CaptureFileSize gave " + std::to_string(file_size) + " for " +
                  std::to_string(size) + " bytes");
  // Line 1 as the text reader sees it: up to CR, LF or Ctrl-Z.
  const std::string_view line1 = in.substr(0, in.find_first_of(std::string_view("\r\n\x1a", 3)));
  if (valid != (line1 == analyser::kCaptureSignature))
    fuzz::Finding("CheckCaptureFile and the file's first line disagree");
  return 0;
}
