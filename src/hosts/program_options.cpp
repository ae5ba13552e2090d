/*
 * Turns a command line into settings for the machine and a choice of host, then starts the program
 * there. SharedOptionTable ties each option to a function that writes into one ProgramOptions and
 * returns an error text, empty when the value was taken. EndOfCommandLine turns the outcome into
 * an exit code or lets the program go on, StartDirectoryProblem tests the drives that parsing left
 * in the config, and RunOnChosenHost settles the host. The tables point into the ProgramOptions
 * they were built from, which must therefore outlive them.
 */
#include "hosts/program_options.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "devices/sigrok_probe.h"
#include "hosts/script.h"
#include "hosts/sdl_host.h"
#include "hosts/terminal_host.h"
#include "pc/dos/dos.h"
#include "pc/dos/paths.h"
#include "rtl/text.h"

namespace hosts {

namespace {

// Both ends must be a terminal: with either stdin or stdout redirected the answer is no.
bool HasTerminal() {
  return isatty(0) && isatty(1);
}

// "X=DIR": the drive letter and its host directory, made absolute; "X=none" unmaps X.
bool ParseDrive(const std::string& value, ProgramOptions& opt) {
  const size_t eq = value.find('=');
  // The position test comes first, so an empty value or one without "=" is refused before value[0]
  // is looked at. "C=" fails on its length.
  if (eq != 1 || !std::isalpha(static_cast<unsigned char>(value[0])) || value.size() < 3) {
    opt.error = "--drive wants X=DIR or X=none, for example --drive C=/home/me/dos (got \"" +
                rtl::Printable(value) + "\")";
    return false;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  // Only this exact word unmaps a letter, and unmapping one that has no drive changes nothing. A
  // directory of that name can be given as X=./none.
  if (value.substr(2) == "none") {
    opt.config.drives.erase(letter);
    return true;
  }
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist, so the is_directory test below
  // is what refuses a missing directory.
  const std::filesystem::path dir = std::filesystem::weakly_canonical(value.substr(2), ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    opt.error = "--drive " + rtl::Printable(value) + ": " + rtl::Printable(value.substr(2)) +
                " is not a directory";
    return false;
  }
  // A fresh DriveSetting replaces the old one whole, so nothing set for a default drive of this
  // letter carries over.
  opt.config.drives[letter] = pc::DriveSetting{};
  opt.config.drives[letter].host_dir = dir.string();
  return true;
}

// "sim", "none", "parport:DEV" or "sigrok:DRIVER[:KEY=VALUE]...".
bool ParseProbe(const std::string& value, ProgramOptions& opt) {
  const std::string parport = "parport:";
  // rfind with position 0 is a test for a prefix; the size test refuses "parport:" with no device
  // after it.
  if (value == "sim" || value == "none" ||
      (value.rfind(parport, 0) == 0 && value.size() > parport.size())) {
    opt.config.probe = value;
    return true;
  }
  if (value.rfind(devices::kSigrokPrefix, 0) == 0) {
    // Parsed only to check the value: sel is dropped, and the config keeps the text as it was
    // written.
    devices::SigrokSelection sel;
    std::string why;
    if (!devices::ParseSigrokSelection(value, sel, why)) {
      opt.error = "--probe " + rtl::Printable(value) + ": " + why;
      return false;
    }
    opt.config.probe = value;
    return true;
  }
  opt.error =
      "--probe wants sim, none or parport:DEV, or sigrok:DRIVER[:KEY=VALUE]..., for example "
      "--probe parport:/dev/parport0 or --probe sigrok:fx2lafw";
  opt.error += " (got \"" + rtl::Printable(value) + "\")";
  return false;
}

// "N=SINK" with N 1..3 and SINK file:PATH, device:PATH, command:CMD, png:PATH or none.
bool ParsePrinter(const std::string& value, ProgramOptions& opt) {
  const bool numbered = value.size() >= 3 && value[1] == '=' && value[0] >= '1' && value[0] <= '3';
  // An unnumbered value leaves the sink empty, which matches no kind and so ends in the one error
  // message below.
  const std::string sink = numbered ? value.substr(2) : "";
  bool known = sink == "none";
  for (const char* kind : {"file:", "device:", "command:", "png:"}) {
    const std::string k = kind;
    // The kind alone is not enough: "file:" is refused, "file:x" is taken.
    if (sink.size() > k.size() && sink.rfind(k, 0) == 0) known = true;
  }
  if (!known) {
    opt.error = "--printer wants N=SINK with N 1..3 and SINK file:PATH, device:PATH, ";
    opt.error += "command:CMD, png:PATH or none (got \"" + rtl::Printable(value) + "\")";
    return false;
  }
  // Ports count from 1 and the array from 0: "2=none" sets printers[1].
  opt.config.printers[value[0] - '1'] = sink;
  return true;
}

// The drive a --drive value maps ("C:"), the port a --printer value sets ("LPT1"): each may be
// given once. Empty for a value that names none, which the option refuses.
std::string DriveKey(const std::string& value) {
  if (value.size() < 2 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
    return {};
  // Upper case gives "c=/a" and "C=/b" the same key "C:", so the second counts as a repeat of the
  // first.
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])))) +
         ":";
}

std::string PrinterKey(const std::string& value) {
  if (value.size() < 2 || value[1] != '=' || value[0] < '1' || value[0] > '3') return {};
  return "LPT" + value.substr(0, 1);
}

// The canonical form of a host directory; empty when it cannot be resolved.
std::string Canonical(const std::string& dir) {
  std::error_code ec;
  // Unlike weakly_canonical this fails when any part of the path is missing, so a drive whose
  // directory has gone yields an empty string.
  const std::filesystem::path p = std::filesystem::canonical(dir, ec);
  return ec ? std::string() : p.string();
}

}  // namespace

bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    // A variable set to nothing counts as unset.
    if (v && *v) return true;
  }
  return false;
}

std::string ProgramName(const char* argv0, const std::string& built) {
  const std::string name =
      argv0 == nullptr ? std::string() : std::filesystem::path(argv0).filename().string();
  // Also covers an argv0 that ends in a slash, which has no file name.
  return name.empty() ? built : name;
}

ProgramOptions::ProgramOptions() {
  config.virtual_clock = false;
  // Set before any option is read, so --drive C=DIR replaces C: alone and the other defaults stay.
  config.drives = pc::DefaultDrives();
}

rtl::OptionTable SharedOptionTable(ProgramOptions& opt, const OptionSet& set) {
  ProgramOptions* o = &opt;
  auto flag = [](auto set_it) {
    return [set_it](const std::string&) {
      set_it();
      return std::string();
    };
  };
  // The parsers below report in o->error; the table's take returns it.
  auto with = [o](bool (*parse)(const std::string&, ProgramOptions&)) {
    return [o, parse](const std::string& value) {
      return parse(value, *o) ? std::string() : o->error;
    };
  };
  rtl::OptionTable t;
  t.options = {
      {.name = "--terminal",
       .help = set.window_default
                   ? "show the program in this terminal, which cannot show its graphics "
                     "screen: it ends there with exit code 2"
                   : "show the program in this terminal (the default on a terminal)",
       .take = flag([o] { o->host = HostChoice::Terminal; })},
      {.name = "--window",
       .help = std::string(set.window_default ? "show the program in a window (the default; "
                                                "it needs a display)"
                                              : "show the program in a window") +
               "\n(without a sound device it plays no tone, silently)",
       .take = flag([o] { o->host = HostChoice::Window; })},
      {.name = "--drive",
       .value = "X=DIR",
       .help = "drive X: is the host directory DIR (repeatable, once for each letter); C: is your "
               "home directory and D: the root directory unless you map them "
               "too; --drive X=none leaves X: out (--drive D=none: no D:)",
       .take = with(ParseDrive),
       .repeatable = true,
       .key = DriveKey,
       .missing = "--drive needs a value: X=DIR"},
      {.name = "--mono", .help = "a monochrome screen", .take = flag([o] {
                                                          o->config.mono = true;
                                                        })},
      {.name = "--no-mouse", .help = "no mouse", .take = flag([o] { o->config.mouse = false; })},
  };
  if (set.probe)
    t.options.push_back({.name = "--probe",
                         .value = "KIND",
                         .help =
                             "the input port: sim (simulated probe, the default), none, "
                             "parport:DEV, a Linux parallel port such as parport:/dev/parport0, "
                             "or sigrok:DRIVER[:KEY=VALUE]..., a logic analyser libsigrok "
                             "drives (sigrok:fx2lafw, sigrok:fx2lafw:conn=1.5, sigrok:demo; "
                             "channels=D0,D1,D2,D3 are CH1..CH4, by default the first four)",
                         .take = with(ParseProbe),
                         .completions = "sim none parport: sigrok:"});
  if (set.printers)
    t.options.push_back({.name = "--printer",
                         .value = "N=SINK",
                         .help = "LPTn (1..3) prints to file:PATH, device:PATH, command:CMD, "
                                 "png:PATH or none (repeatable, once for each port)",
                         .take = with(ParsePrinter),
                         .repeatable = true,
                         .key = PrinterKey});
  return t;
}

rtl::Option ScriptOption(std::string& script, const std::string& help) {
  // script must outlive the option, which writes through this pointer.
  std::string* s = &script;
  return {.name = "--script",
          .value = "FILE",
          .help = help + "\n" + ScriptExitCodesUsage(),
          .take =
              [s](const std::string& value) {
                *s = value;
                // The .missing text below is for an option with no value after it, this one for a
                // value that is empty.
                return value.empty() ? std::string("--script needs a file name") : std::string();
              },
          .missing = "--script needs a file name"};
}

bool ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& opt,
                         const OptionSet& set) {
  const rtl::OptionTable shared = SharedOptionTable(opt, set);
  const rtl::OptionTable standard = rtl::StandardOptions(opt.asked);
  const std::vector<std::string> args(argv, argv + argc);
  size_t at = 1;
  // A parser such as ParseDrive may have written its message to opt.error already; this assignment
  // stores the final outcome, empty when the whole line was accepted.
  opt.error = rtl::ParseOptions(args, at, {&shared, &standard});
  return opt.error.empty();
}

std::string ProgramUsage(const std::string& program, const OptionSet& set) {
  // The help is built from the same table as the parsing, so the two list the same options. This
  // object only gives the table's functions something to point at; nothing is parsed into it.
  ProgramOptions unused;
  const rtl::OptionTable shared = SharedOptionTable(unused, set);
  const rtl::OptionTable standard = rtl::StandardOptions(unused.asked);
  return rtl::HelpText(
      {.name = program, .tables = {&shared, &standard}, .closing = kStartDirectoryNote});
}

std::string StartDirectoryProblem(const pc::Config& cfg) {
  std::string start = cfg.start_dir;
  if (start.empty()) {
    std::error_code ec;
    start = std::filesystem::current_path(ec).string();
    if (ec) return "the current directory cannot be read (" + ec.message() + ")";
  }
  // The drives as DOS maps them, asked where the start directory lies.
  pc::dos::Namespace ns;
  std::string mapped;
  for (const auto& [letter, drive] : cfg.drives) {
    // Drive numbers start at 0 for A, so "c" and "C" both give 2.
    const int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    const std::string root = Canonical(drive.host_dir);
    // A drive whose directory cannot be resolved is passed over, so it neither holds the start
    // directory nor shows up in the message.
    if (d < 0 || d >= pc::dos::kDrives || root.empty()) continue;
    ns.drives[d].mapped = true;
    ns.drives[d].root = root;
    mapped += std::string(mapped.empty() ? "" : ", ") + static_cast<char>('A' + d) + ": " + root;
  }
  if (ns.SetCurrentFromHost(start)) return {};
  // The suggestion starts at C, so A and B are never offered: with C and D mapped it is E.
  char free_letter = 'C';
  while (free_letter < 'Z' && ns.Valid(free_letter - 'A')) ++free_letter;
  return "the start directory " + start + " is on no drive (" +
         (mapped.empty() ? "no drive is mapped" : "the drives are " + mapped) +
         "); map a drive that holds it with --drive, for example --drive " + free_letter + "=" +
         start;
}

bool StartDirectoryOnADrive(const pc::Config& cfg, const std::string& program) {
  const std::string problem = StartDirectoryProblem(cfg);
  if (problem.empty()) return true;
  std::fprintf(stderr, "%s: %s\n", program.c_str(), problem.c_str());
  return false;
}

std::optional<int> EndOfCommandLine(const ProgramOptions& opt, const rtl::ProgramDoc& doc,
                                    const std::string& program) {
  // The error goes first: a refused line gives exit code 2 even when --help was read before the
  // bad option.
  if (!opt.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), opt.error.c_str());
    return kBadCommandLine;
  }
  if (opt.asked != rtl::Asked::Run) {
    rtl::PrintAsked(opt.asked, doc);
    return 0;
  }
  return std::nullopt;
}

int RunOnChosenHost(const ProgramOptions& opt, const std::string& program,
                    std::function<void()> main) {
  HostChoice host = opt.host;
  // The host settled on here still passes through the checks below, so a display found by Auto
  // does not help a build without a window host.
  if (host == HostChoice::Auto) {
    if (HasTerminal()) {
      host = HostChoice::Terminal;
    } else if (HasDisplay()) {
      host = HostChoice::Window;
    } else {
      std::fprintf(stderr,
                   "%s: needs a terminal (stdin and stdout) or a display (DISPLAY) to show "
                   "its screen\n",
                   program.c_str());
      return kBadCommandLine;
    }
  }
  if (host == HostChoice::Terminal && !HasTerminal()) {
    std::fprintf(stderr, "%s: --terminal: stdin and stdout are not a terminal\n", program.c_str());
    return kBadCommandLine;
  }
  // Asked before the display, so that a build without a window host says so whether or not a
  // display is there.
  if (host == HostChoice::Window && !HasWindowHost()) {
    std::fprintf(stderr,
                 "%s: --window: this build has no window host (it was built without SDL2); "
                 "use --terminal or --script\n",
                 program.c_str());
    return kBadCommandLine;
  }
  if (host == HostChoice::Window && !HasDisplay()) {
    std::fprintf(stderr, "%s: --window: no display (DISPLAY is not set)\n", program.c_str());
    return kBadCommandLine;
  }
  if (host == HostChoice::Terminal) return RunInTerminal(opt.config, std::move(main));
  // HasWindowHost and HasDisplay do not settle it: loading can still fail, and why then holds the
  // reason. A terminal run has returned above and does not load the window host.
  if (std::string why; !LoadWindowHost(why)) {
    std::fprintf(stderr, "%s: --window: %s\n", program.c_str(), why.c_str());
    return kBadCommandLine;
  }
  WindowOptions wopt;
  wopt.title = program;
  return RunInWindow(opt.config, std::move(main), wopt);
}

}  // namespace hosts
