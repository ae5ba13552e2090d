// wavecap's settings files: the first byte picks the reader, the rest is the file it reads.
// A malformed file ends the program with its run-time error; any other end is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "acquisition/startup.h"
#include "fuzz/fuzz_machine.h"

namespace {

struct Reader {
  const char* file;
  void (*read)();
};
constexpr Reader kReaders[] = {
    {acquisition::kSettingsFile, acquisition::ReadSettingsFile},
    {acquisition::kPortFile, acquisition::ReadPortFile},
    {acquisition::kWaitTimeFile, acquisition::ReadWaitTimeFile},
    {acquisition::kChannelDirFile, acquisition::ReadChannelDirFile},
    {acquisition::kCardFile, acquisition::ReadCardSettings},
    {acquisition::kCardFile, acquisition::ReadCardTable},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const Reader& r = kReaders[fuzz::TakeNumber(in, 1) % std::size(kReaders)];
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  fuzz::WriteHostFile(r.file, in);
  const int code = fuzz::RunBounded(r.read);
  // Ends: read (0), or a run-time error of the text reader (its I/O error codes).
  if (code != 0 && (code < 2 || code > 255))
    fuzz::Finding("a settings reader ended with exit code " + std::to_string(code));
  return 0;
}
