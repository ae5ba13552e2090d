// wavecap: the logic analyser, shown in a window (the default), or run headless: one capture
// of the probe, a picture of the screen and the capture file, a key script, or a batch command
// (batch/batch.h).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analyser/shared_state.h"
#include "batch/batch.h"
#include "devices/devices.h"
#include "devices/sigrok_port.h"
#include "hosts/headless.h"
#include "hosts/program_options.h"
#include "hosts/script.h"
#include "rtl/options.h"
#include "uilib/graphics_screen.h"
#include "wavecap/program.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "wavecap";
constexpr double kHeadlessTimebase = 10.0;  // µs per sample when no time has been chosen
// wavecap reads the input port and prints: it takes every option all programs share.
constexpr hosts::OptionSet kSharedOptions{.probe = true, .printers = true};

struct OwnOptions {
  bool headless = false;
  std::string snap = "wavecap-screen.png";
  std::string script;
  bool list_probes = false;
  bool batch = false;  // --batch: the words after it are a batch command
  batch::BatchOptions batch_options;
};

// wavecap's own options, setting own.
rtl::OptionTable OwnOptionTable(OwnOptions& own) {
  OwnOptions* o = &own;
  rtl::Option script =
      hosts::ScriptOption(own.script, "headless, with the key script FILE instead");
  script.take = [o, take = script.take](const std::string& value) {
    o->headless = true;
    return take(value);
  };
  rtl::OptionTable t;
  t.options = {
      {.name = "--headless",
       .help = "no screen: one capture, a PNG of the screen, then Quit",
       .take =
           [o](const std::string&) {
             o->headless = true;
             return std::string();
           }},
      {.name = "--snap",
       .value = "FILE",
       .help = "the PNG of --headless (default wavecap-screen.png)",
       .take =
           [o](const std::string& value) {
             o->snap = value;
             o->headless = true;
             return std::string();
           },
       .missing = "--snap needs a file name"},
      script,
      {.name = "--list-probes",
       .help = "list the probes found here (the simulated probe, parallel ports, every device "
               "libsigrok finds) with the --probe text of each, and end",
       .take =
           [o](const std::string&) {
             o->list_probes = true;
             return std::string();
           }},
      {.name = "--batch",
       .value = "COMMAND ...",
       .help = "run a batch command (below) instead of the screen",
       .take =
           [o](const std::string&) {
             o->batch = true;
             return std::string();
           },
       .ends_options = true,
       .completions = "capture measure import export"},
  };
  return t;
}

// The host file a DOS program wrote under `name` in dir (DOS names ignore case).
fs::path HostFile(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(n[i])) == name[i];
    if (same) return e.path();
  }
  return dir / name;
}

// --list-probes: every input wavecap can read here, each with the --probe text that selects it.
int ListProbes() {
  std::string error;
  const std::vector<devices::SigrokDeviceInfo> found = devices::ScanSigrokDevices(&error);
  std::printf("sim                   the simulated probe (the default)\n");
  std::error_code ec;
  std::vector<std::string> ports;
  for (const auto& e : fs::directory_iterator("/dev", ec))
    if (e.path().filename().string().rfind("parport", 0) == 0) ports.push_back(e.path().string());
  std::sort(ports.begin(), ports.end());
  for (const std::string& p : ports) std::printf("parport:%-13s a parallel port\n", p.c_str());
  for (const devices::SigrokDeviceInfo& d : found)
    std::printf("%-21s %s\n", d.probe.c_str(), d.description.c_str());
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
  if (found.empty())
    std::printf(
        "(no logic analyser found: is one plugged in, and may you use it? See the README,\n"
        " \"Using a USB logic analyser\")\n");
  return error.empty() ? 0 : 1;
}

// Start, the picture, Quit: what a person does to see one capture.
int RunHeadless(const hosts::ProgramOptions& opt, const OwnOptions& own) {
  if (!own.script.empty())
    return hosts::RunScriptFile(opt.config, kProgram, own.script, wavecap::WavecapMain, false);
  hosts::Headless h(opt.config);
  analyser::AcquisitionSettings& acq = analyser::Analyser().acq;
  if (acq.Timebase == analyser::kTimebaseNotSet) acq.Timebase = kHeadlessTimebase;
  h.Start(wavecap::WavecapMain);
  if (h.Finished()) return h.ExitCode();
  h.Key("Home");  // the highlight to Trigger, then one down to Start, and fire
  h.Key("Down");
  h.Key("Enter");
  if (!h.RunUntilIdle() || uilib::GraphWindowDepth() != 0) {
    std::fprintf(stderr, "%s: the capture did not come back to the main screen\n", kProgram);
    h.Finish();
    return 1;
  }
  const fs::path png = fs::absolute(own.snap);
  const bool snapped = h.Snap(png.string());
  h.Key("Esc");  // the highlight to Quit, and fire
  h.Key("Enter");
  const int code = h.Finish();
  if (!snapped) std::fprintf(stderr, "%s: cannot write %s\n", kProgram, png.c_str());
  std::printf("screen:  %s\n", png.c_str());
  std::printf("capture: %s\n", HostFile(fs::current_path(), "log_data").c_str());
  return snapped ? code : 1;
}

}  // namespace

int main(int argc, char** argv) {
  OwnOptions own;
  hosts::ProgramOptions opt;
  const rtl::OptionTable shared = hosts::SharedOptionTable(opt, kSharedOptions);
  const rtl::OptionTable standard = rtl::StandardOptions(opt.asked);
  const rtl::OptionTable own_table = OwnOptionTable(own);
  batch::BatchOptions batch_help;  // the batch table, for the help only
  const rtl::OptionTable batch_table = batch::BatchOptionTable(batch_help);
  const rtl::ProgramDoc doc = {
      .name = kProgram,
      .summary = "a four-channel logic analyser",
      .description =
          "wavecap samples the four channels of its input port (a simulated probe, a\n"
          "parallel port or a logic analyser libsigrok drives), triggers on a pattern or an edge, "
          "and shows the capture as timing\n"
          "traces with cursors and measurements; it saves and loads capture files and prints\n"
          "the screen. It opens a window unless a host is chosen; without a screen it runs\n"
          "one capture headless, a key script, or a batch command.",
      .tables = {&shared, &standard, &own_table, &batch_table},
      .closing = hosts::kStartDirectoryNote,
  };
  const std::vector<std::string> args(argv, argv + argc);
  size_t at = 1;
  // The words after --batch may not give again a shared option that those before it gave.
  rtl::GivenOptions given;
  opt.error = rtl::ParseOptions(args, at, {&shared, &standard, &own_table}, {.given = &given});
  if (opt.error.empty() && own.batch)
    batch::ParseBatchOptions({args.begin() + static_cast<std::ptrdiff_t>(at), args.end()},
                             own.batch_options, {&shared, &standard}, opt.error,
                             opt.asked != rtl::Asked::Run, &given);
  if (const auto end = hosts::EndOfCommandLine(opt, doc, kProgram)) return *end;
  if (own.list_probes) return ListProbes();
  // wavecap's printer files, and the parallel-port probe.
  devices::ConnectDevices(opt.config, wavecap::PrinterDirectory());
  // Import and export read and write host files only; everything else runs on the machine.
  const bool on_machine = !own.batch || own.batch_options.command == batch::BatchCommand::Capture ||
                          own.batch_options.command == batch::BatchCommand::Measure;
  if (on_machine && !hosts::StartDirectoryOnADrive(opt.config, kProgram))
    return hosts::kBadCommandLine;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) wavecap::WavecapProgram().program_dir = exe.parent_path().string();
  if (own.batch) return batch::ReportBatch(batch::RunBatch(own.batch_options, opt.config));
  if (own.headless) return RunHeadless(opt, own);
  // The analyser's screen is graphics: the window unless a host was asked for.
  if (opt.host == hosts::HostChoice::Auto) opt.host = hosts::HostChoice::Window;
  return hosts::RunOnChosenHost(opt, kProgram, wavecap::WavecapMain);
}
