// The wavecap program: start-up, the command loop and the end, on the current machine.
#pragma once

#include <string>

namespace wavecap {

constexpr const char* kHelpFile = "wavecap.hlp";

struct WavecapProgramState {
  // The host directory of the program's executable: the help file is taken from there (or from
  // the share folder beside it) when the current directory has none. Empty: only the current
  // directory.
  std::string program_dir;
};
WavecapProgramState& WavecapProgram();
void ResetWavecapProgram();

// Where wavecap's printers put their files (LPT1.prn ..) when no printer setting names
// another place: $HOME/.local/share/wavecap, or "" (the current directory) when HOME is not set.
std::string PrinterDirectory();

// The help file the viewer opens: "wavecap.hlp" when the current directory holds one, else the
// DOS path of the one next to the executable, else that of ../share/wavecap/wavecap.hlp from
// the executable's directory (an installed tree), else "wavecap.hlp" (the viewer then reports
// it missing). A file that no drive holds is passed over.
std::string HelpFileToUse();

// The program's main body: a probe that could not be opened ends it with the reason on stderr
// and exit code 1 (2 when the probe text named what the device lacks); otherwise StartUp, the
// command loop and ShutDown (exit code 0).
void WavecapMain();

}  // namespace wavecap
