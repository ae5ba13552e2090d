#include "wavecap/program.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "acquisition/command_loop.h"
#include "acquisition/startup.h"
#include "analyser/hardware.h"
#include "devices/parport_probe.h"
#include "display/read_command.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/halt.h"
#include "uilib/services.h"

namespace wavecap {

namespace {
WavecapProgramState g_program;
}

WavecapProgramState& WavecapProgram() {
  return g_program;
}
void ResetWavecapProgram() {
  g_program = WavecapProgramState{};
}

std::string PrinterDirectory() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "";
  return std::string(home) + "/.local/share/wavecap";
}

std::string HelpFileToUse() {
  if (uilib::FileExists(kHelpFile) || g_program.program_dir.empty()) return kHelpFile;
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  const std::filesystem::path beside = std::filesystem::path(g_program.program_dir) / kHelpFile;
  std::error_code ec;
  if (dos == nullptr || !std::filesystem::is_regular_file(beside, ec)) return kHelpFile;
  const std::string dos_path = dos->DosPathOf(beside.string());
  return dos_path.empty() ? kHelpFile : dos_path;
}

void WavecapMain() {
  if (const devices::ParportProbe* probe = pc::M().Part<devices::ParportProbe>();
      probe != nullptr && !probe->error().empty()) {
    std::fprintf(stderr, "wavecap: %s\n", probe->error().c_str());
    rtl::Halt(analyser::kProbeFailedExitCode);
  }
  display::SetHelpFile(HelpFileToUse());
  acquisition::StartUp();
  acquisition::RunCommandLoop();
  acquisition::ShutDown();
}

}  // namespace wavecap
