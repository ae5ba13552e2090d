// The installer around its script: the start-up order, the menu screen, the introductory
// help, the main key loop that runs the script once, and the end with its exit codes
// (0 quit from the menu, 1 install.dat missing or a step failed, 2 ih.hlp missing, 3 Abort in
// the critical-error box, 255 help left with Esc).
#pragma once

#include <memory>
#include <string>

#include "uilib/library_options.h"

namespace rtl {
struct TextFile;
}

namespace install {

inline constexpr const char* kScriptFileName = "install.dat";
inline constexpr const char* kHelpFileName = "ih.hlp";

// How the library behaves in the installer: no "mono" file test, and the line editor keeps the
// cursor shape the installer set.
inline constexpr uilib::LibraryOptions kLibraryOptions{.mono_file_selects_monochrome = false,
                                                       .tone_when_heap_full = true,
                                                       .block_cursor_on_colour_screen = false,
                                                       .editor_sets_cursor_shape = false};

struct MainFlowState {
  std::unique_ptr<rtl::TextFile> ScriptFile;  // install.dat, open from start to end
  bool Quit = false;
  std::string ClosingMessage;  // the message the program ended with, if any
};
MainFlowState& MainFlow();
// Forgets the state of a previous run (an open ScriptFile is dropped, not closed: its machine
// may be gone).
void ResetMainFlow();

// The whole program: the components' start-ups in their order, then the main flow. Runs on
// the current machine inside rtl::RunProgram; every end goes through rtl::Halt or returns
// (exit code 0).
void InstallMain();

// The main flow after the start-ups: install.dat, the menu screen, the help, the key loop.
void RunMainFlow();

void DrawMenuScreen();
// Runs the rest of install.dat once, then shows the end message.
void RunScript();

// What a host shows on its own console after the program ended: the message the program
// ended with (a missing file, PWD unreadable), or empty.
std::string ClosingMessage();

}  // namespace install
