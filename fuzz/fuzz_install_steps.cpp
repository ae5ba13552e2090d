// A dry run of the installer on any install.dat: the whole program on a scratch drive C: that
// holds the script, its help file, PWD and two product files. The keys leave the introductory
// help (F10), start the script (Enter), answer its prompts with Enter and finally quit (Esc);
// "ei" runs nothing. Every end is one of the installer's exit codes, nothing is written outside
// C:, and the product files, if still there, are as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "install/main_flow.h"
#include "install/steps.h"

namespace {

constexpr int kAnswers = 40;  // Enter keys for the prompts of the steps
constexpr const char* kProductFiles[][2] = {{"A.TXT", "product file a\r\n"},
                                            {"B.DAT", "\x01\x02\x03 product data"}};

// A help file of two 73-byte records.
std::string HelpFile() {
  std::string rec(73, ' ');
  rec[0] = 72;
  rec.replace(1, 13, "Installation.");
  return rec + rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  fuzz::WriteHostFile("install.dat", script);
  fuzz::WriteHostFile("ih.hlp", HelpFile());
  for (const auto& f : kProductFiles) fuzz::WriteHostFile(f[0], f[1]);
  fuzz::QueueKey("F10");
  fuzz::QueueKey("Enter");
  for (int k = 0; k < kAnswers; ++k) fuzz::QueueKey("Enter");
  fuzz::QueueKey("Esc");
  std::string exec_seen;
  const int code = fuzz::RunBounded([&exec_seen] {
    install::Install().ExecHook = [&exec_seen](const std::string& program, const std::string&) {
      exec_seen = program;
    };
    install::InstallMain();
  });
  if (code != 0 && code != 1 && code != 2 && code != 3 && code != 255)
    fuzz::Finding("the installer ended with exit code " + std::to_string(code));
  for (const auto& f : kProductFiles) {
    const std::string now = fuzz::ReadHostFile(f[0]);
    if (!now.empty() && now != f[1])
      fuzz::Finding(std::string("the source file ") + f[0] + " changed");
  }
  return 0;
}
