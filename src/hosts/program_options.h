// The command-line options the suite's programs share, and the choice of the host that shows
// them. One table (SharedOptionTable) that each program puts beside its own (rtl/options.h):
//   --window          the window host
//   --terminal        the terminal host
//   --drive X=DIR     drive letter X stands for the host directory DIR, X=none: no drive X:
//                     (repeatable, once for each letter; C: is the home directory and D: the
//                     host's root unless an option maps them)
//   --mono            a monochrome adapter
//   --no-mouse        no mouse driver
// and two that only the programs of an OptionSet take:
//   --probe KIND      what answers at the input port: sim (the simulated probe), none, or
//                     parport:DEV (a Linux parallel port, e.g. parport:/dev/parport0)
//   --printer N=SINK  where LPTn (1..3) prints: file:PATH, device:PATH, command:CMD, png:PATH
//                     or none (repeatable, once for each port)
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pc/pc.h"
#include "rtl/options.h"

namespace hosts {

enum class HostChoice { Auto, Terminal, Window };

// The exit code of every program for a command line it refuses (a bad option, or drives that
// leave the start directory out) and for a host that is not there.
inline constexpr int kBadCommandLine = 2;

// The options that not every program takes; a program refuses the others as unknown and its
// usage text does not list them.
struct OptionSet {
  bool probe = false;     // --probe: the program reads the input port
  bool printers = false;  // --printer: the program prints
  // The program's screen is graphics, which a terminal cannot show: it opens a window unless
  // a host is chosen (the help of --window and --terminal says so).
  bool window_default = false;
};

struct ProgramOptions {
  HostChoice host = HostChoice::Auto;
  pc::Config config;  // the real clock; the default drives; the process's directory to start in
  rtl::Asked asked = rtl::Asked::Run;  // --help, --version and the build's requests
  std::string error;                   // why parsing failed
  ProgramOptions();
};

// The last line of each program's help: where it starts.
inline constexpr const char* kStartDirectoryNote =
    "The program starts in the current directory, which one of the drives must hold.";

// The shared options of a program that takes those of `set`, setting opt.
rtl::OptionTable SharedOptionTable(ProgramOptions& opt, const OptionSet& set);

// --script FILE: run on the headless host with a key script; `help` says what it does in
// that program, the exit codes of a scripted run follow it.
rtl::Option ScriptOption(std::string& script, const std::string& help);

// Parses argv[1..argc-1] as the shared and the standard options (rtl::StandardOptions) alone;
// false with opt.error set for an unknown option (one not in `set` among them) or a bad value.
bool ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& opt,
                         const OptionSet& set);

// The usage text for a program of that name that takes the shared options of `set` and the
// standard ones alone.
std::string ProgramUsage(const std::string& program, const OptionSet& set);

// Why a program with these settings cannot start: its start directory (cfg.start_dir, else the
// process's current directory) lies on none of the drives, and DOS would start it in the root
// of another drive instead. Empty when a drive holds it.
std::string StartDirectoryProblem(const pc::Config& cfg);

// StartDirectoryProblem, reported as "PROGRAM: ..." on stderr; true when there is none.
bool StartDirectoryOnADrive(const pc::Config& cfg, const std::string& program);

// Where a parsed command line ends before the program runs: its error on stderr as
// "PROGRAM: ERROR" (exit code kBadCommandLine), or what --help, --version, --man or
// --bash-completion asked for on stdout (0). Empty when the program is to run.
std::optional<int> EndOfCommandLine(const ProgramOptions& opt, const rtl::ProgramDoc& doc,
                                    const std::string& program);

// Whether a display is there for a window (DISPLAY or WAYLAND_DISPLAY is set).
bool HasDisplay();

// The program's name as it was started: the file name of argv0 (the installer's builds are
// installed as wavecap-install and wavecap-install-en), else `built`.
std::string ProgramName(const char* argv0, const std::string& built);

// Runs main on the chosen host and returns its exit code. Auto takes the terminal when stdin
// and stdout are one, else the window when a display is there. Exit code 2 with a message on
// stderr when the chosen host (or, for Auto, any host) is not available (kBadCommandLine).
int RunOnChosenHost(const ProgramOptions& opt, const std::string& program,
                    std::function<void()> main);

}  // namespace hosts
