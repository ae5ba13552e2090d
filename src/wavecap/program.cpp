/*
 * Takes a session from the probe checks to shutdown and chooses the help file for the viewer.
 * WavecapMain needs the machine to exist with its parts attached, because the probe checks and
 * HelpFileToUse look them up there. The executable's directory has to be in g_program by then, or
 * the help search stops at the current directory.
 */
#include "wavecap/program.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "acquisition/command_loop.h"
#include "acquisition/startup.h"
#include "analyser/hardware.h"
#include "devices/parport_probe.h"
#include "devices/sigrok_port.h"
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
  // With an empty program_dir the candidates below would turn into paths relative to the host's
  // current directory, so the bare name is returned first.
  if (uilib::FileExists(kHelpFile) || g_program.program_dir.empty()) return kHelpFile;
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  if (dos == nullptr) return kHelpFile;
  // Beside the executable in the build tree; in the share folder of the prefix it was installed
  // to, found from the executable's own place so that the installed tree may move.
  const std::filesystem::path dir(g_program.program_dir);
  // "/opt/bin" gives /opt/bin/wavecap.hlp, then /opt/share/wavecap/wavecap.hlp; with a trailing
  // slash parent_path would yield /opt/bin again.
  for (const std::filesystem::path& candidate :
       {dir / kHelpFile, dir.parent_path() / "share" / "wavecap" / kHelpFile}) {
    std::error_code ec;
    // Passing ec makes a path that cannot be examined count as absent instead of throwing.
    if (!std::filesystem::is_regular_file(candidate, ec)) continue;
    const std::string dos_path = dos->DosPathOf(candidate.string());
    if (!dos_path.empty()) return dos_path;
  }
  return kHelpFile;
}

void WavecapMain() {
  // A null part means the machine has no such probe, which is not an error.
  if (const devices::SigrokProbe* probe = pc::M().Part<devices::SigrokProbe>();
      probe != nullptr && !probe->error().empty()) {
    std::fprintf(stderr, "wavecap: %s\n", probe->error().c_str());
    rtl::Halt(probe->text_refused() ? analyser::kProbeTextRefusedExitCode
                                    : analyser::kProbeFailedExitCode);
  }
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
