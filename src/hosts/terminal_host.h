// The terminal host: the program's text screen in an ANSI terminal, keys from the terminal's
// escape sequences, the mouse through the terminal's SGR mouse reports.
//
// The terminal is put in raw mode on the alternate screen and given back as it was at every
// end: when the program ends, on SIGINT, SIGTERM and SIGHUP (the terminal is restored first,
// then the program is ended through its exit procedures with exit code 128 + the signal), and
// on a crash signal (restored, then the signal takes its course). Ctrl-C typed in the terminal
// ends the program as SIGINT does (exit code 130); so does a break (Ctrl-Break on the Linux
// console), through the terminal's own SIGINT.
//
// The graphics mode cannot be shown in a terminal: a program that switches to it is ended at
// once through its exit procedures, and once the terminal is back, kGraphicsMessage on stderr
// says how to run it instead; the exit code is kGraphicsExitCode.
//
// A terminal smaller than the 80x25 text screen shows only a notice asking to enlarge it, and
// keys typed meanwhile are dropped; once it is large enough again the whole screen is redrawn.
#pragma once

#include <functional>

#include "hosts/host_common.h"
#include "pc/pc.h"

namespace hosts {

struct TerminalOptions {
  MachineFactory make_machine;  // empty: pc::CreateMachine
  int in_fd = 0;                // the terminal, read
  int out_fd = 1;               // the terminal, written
  // Called on the host's thread each time its event loop wakes (tests).
  std::function<void()> on_wake;
};

// Runs main on a real-clock machine shown in the terminal; returns the program's exit code.
// Without a terminal on in_fd it writes a message to stderr and returns 1 without running.
int RunInTerminal(const pc::Config& cfg, std::function<void()> main);
int RunInTerminal(const pc::Config& cfg, std::function<void()> main, const TerminalOptions& opt);

// The end of a program that switched to the graphics mode.
inline constexpr int kGraphicsExitCode = 2;
inline constexpr const char* kGraphicsMessage =
    "This program draws its screen in graphics mode, which a terminal cannot show: start it "
    "with --window to see it in a window, or with --headless or --batch to run it without a "
    "screen (--help tells more).";

}  // namespace hosts
