#include "hosts/program_options.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "devices/sigrok_probe.h"
#include "hosts/sdl_host.h"
#include "hosts/terminal_host.h"
#include "pc/dos/dos.h"
#include "pc/dos/paths.h"

namespace hosts {

namespace {

bool HasTerminal() {
  return isatty(0) && isatty(1);
}

bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// "X=DIR": the drive letter and its host directory, made absolute; "X=none" unmaps X.
bool ParseDrive(const std::string& value, ProgramOptions& opt) {
  const size_t eq = value.find('=');
  if (eq != 1 || !std::isalpha(static_cast<unsigned char>(value[0])) || value.size() < 3) {
    opt.error =
        "--drive wants X=DIR or X=none, for example --drive C=/home/me/dos (got \"" + value + "\")";
    return false;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  if (value.substr(2) == "none") {
    opt.config.drives.erase(letter);
    return true;
  }
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::weakly_canonical(value.substr(2), ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    opt.error = "--drive " + value + ": " + value.substr(2) + " is not a directory";
    return false;
  }
  opt.config.drives[letter] = pc::DriveSetting{};
  opt.config.drives[letter].host_dir = dir.string();
  return true;
}

// "sim", "none", "parport:DEV" or "sigrok:DRIVER[:KEY=VALUE]...".
bool ParseProbe(const std::string& value, ProgramOptions& opt) {
  const std::string parport = "parport:";
  if (value == "sim" || value == "none" ||
      (value.rfind(parport, 0) == 0 && value.size() > parport.size())) {
    opt.config.probe = value;
    return true;
  }
  if (value.rfind(devices::kSigrokPrefix, 0) == 0) {
    devices::SigrokSpec spec;
    std::string why;
    if (!devices::ParseSigrokSpec(value, spec, why)) {
      opt.error = "--probe " + value + ": " + why;
      return false;
    }
    opt.config.probe = value;
    return true;
  }
  opt.error =
      "--probe wants sim, none, parport:DEV or sigrok:DRIVER[:KEY=VALUE]..., for example "
      "--probe parport:/dev/parport0 or --probe sigrok:fx2lafw";
  opt.error += " (got \"" + value + "\")";
  return false;
}

// "N=SINK" with N 1..3 and SINK file:PATH, device:PATH, command:CMD, png:PATH or none.
bool ParsePrinter(const std::string& value, ProgramOptions& opt) {
  const bool numbered = value.size() >= 3 && value[1] == '=' && value[0] >= '1' && value[0] <= '3';
  const std::string sink = numbered ? value.substr(2) : "";
  bool known = sink == "none";
  for (const char* kind : {"file:", "device:", "command:", "png:"}) {
    const std::string k = kind;
    if (sink.size() > k.size() && sink.rfind(k, 0) == 0) known = true;
  }
  if (!known) {
    opt.error = "--printer wants N=SINK with N 1..3 and SINK file:PATH, device:PATH, ";
    opt.error += "command:CMD, png:PATH or none (got \"" + value + "\")";
    return false;
  }
  opt.config.printers[value[0] - '1'] = sink;
  return true;
}

// The value of "--name VALUE" or "--name=VALUE"; false with opt.error when it is missing.
bool OptionValue(int argc, const char* const* argv, int& i, const std::string& name,
                 std::string& value, ProgramOptions& opt) {
  const std::string arg = argv[i];
  if (arg != name) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (i + 1 >= argc) {
    opt.error = name + " needs a value";
    return false;
  }
  value = argv[++i];
  return true;
}

// The canonical form of a host directory; empty when it cannot be resolved.
std::string Canonical(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical(dir, ec);
  return ec ? std::string() : p.string();
}

}  // namespace

ProgramOptions::ProgramOptions() {
  config.virtual_clock = false;
  config.drives = pc::DefaultDrives();
}

bool ParseProgramOptions(int argc, const char* const* argv, ProgramOptions& opt,
                         const OptionSet& set) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--window") {
      opt.host = HostChoice::Window;
    } else if (arg == "--terminal") {
      opt.host = HostChoice::Terminal;
    } else if (arg == "--mono") {
      opt.config.mono = true;
    } else if (arg == "--no-mouse") {
      opt.config.mouse = false;
    } else if (arg == "--help" || arg == "-h") {
      opt.help = true;
    } else if (arg == "--drive" || arg.rfind("--drive=", 0) == 0) {
      std::string value;
      if (arg == "--drive") {
        if (i + 1 >= argc) {
          opt.error = "--drive needs a value: X=DIR";
          return false;
        }
        value = argv[++i];
      } else {
        value = arg.substr(8);
      }
      if (!ParseDrive(value, opt)) return false;
    } else if (set.probe && (arg == "--probe" || arg.rfind("--probe=", 0) == 0)) {
      std::string value;
      if (!OptionValue(argc, argv, i, "--probe", value, opt) || !ParseProbe(value, opt))
        return false;
    } else if (set.printers && (arg == "--printer" || arg.rfind("--printer=", 0) == 0)) {
      std::string value;
      if (!OptionValue(argc, argv, i, "--printer", value, opt) || !ParsePrinter(value, opt))
        return false;
    } else {
      opt.error = "unknown option \"" + arg + "\" (see --help)";
      return false;
    }
  }
  return true;
}

std::string ProgramUsage(const std::string& program, const OptionSet& set) {
  std::string usage =
      "Usage: " + program + " [--terminal | --window] [--drive X=DIR]... [--mono] [--no-mouse]\n";
  if (set.probe || set.printers) {
    usage += "       ";
    if (set.probe) usage += " [--probe sim|none|parport:DEV|sigrok:DRIVER[:KEY=VALUE]...]";
    if (set.printers) usage += " [--printer N=SINK]...";
    usage += "\n";
  }
  usage +=
      "  --terminal      show the program in this terminal (the default on a terminal)\n"
      "  --window        show the program in a window\n"
      "                  (without a sound device it plays no tone, silently)\n"
      "  --drive X=DIR   drive X: is the host directory DIR (repeatable); C: is your\n"
      "                  home directory and D: the root directory unless you map them\n"
      "                  too; --drive X=none leaves X: out (--drive D=none: no D:)\n"
      "  --mono          a monochrome screen\n"
      "  --no-mouse      no mouse\n";
  if (set.probe)
    usage +=
        "  --probe KIND    the input port: sim (simulated probe, the default), none, or\n"
        "                  parport:DEV, a Linux parallel port such as parport:/dev/parport0,\n"
        "                  or sigrok:DRIVER[:KEY=VALUE]..., a logic analyser libsigrok drives\n"
        "                  (sigrok:fx2lafw, sigrok:fx2lafw:conn=1.5, sigrok:demo); its\n"
        "                  channels=D0,D1,D2,D3 are CH1..CH4 (default: the first four)\n";
  if (set.printers)
    usage +=
        "  --printer N=SINK  LPTn (1..3) prints to file:PATH, device:PATH, command:CMD,\n"
        "                  png:PATH or none (repeatable)\n";
  usage += "The program starts in the current directory, which one of the drives must hold.\n";
  return usage;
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
    const int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    const std::string root = Canonical(drive.host_dir);
    if (d < 0 || d >= pc::dos::kDrives || root.empty()) continue;
    ns.drives[d].mapped = true;
    ns.drives[d].root = root;
    mapped += std::string(mapped.empty() ? "" : ", ") + static_cast<char>('A' + d) + ": " + root;
  }
  if (ns.SetCurrentFromHost(start)) return {};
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

int RunOnChosenHost(const ProgramOptions& opt, const std::string& program,
                    std::function<void()> main) {
  HostChoice host = opt.host;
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
  if (host == HostChoice::Window && !HasDisplay()) {
    std::fprintf(stderr, "%s: --window: no display (DISPLAY is not set)\n", program.c_str());
    return kBadCommandLine;
  }
  if (host == HostChoice::Terminal) return RunInTerminal(opt.config, std::move(main));
  WindowOptions wopt;
  wopt.title = program;
  return RunInWindow(opt.config, std::move(main), wopt);
}

}  // namespace hosts
