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
#include "apps/wavecap_options.h"
#include "batch/batch.h"
#include "devices/devices.h"
#include "devices/sigrok_port.h"
#include "hosts/headless.h"
#include "hosts/program_options.h"
#include "hosts/script.h"
#include "hosts/sdl_host.h"
#include "uilib/graphics_screen.h"
#include "wavecap/program.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = apps::kWavecapProgram;
constexpr double kHeadlessTimebase = 10.0;  // µs per sample when no time has been chosen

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
int RunHeadless(const hosts::ProgramOptions& opt, const apps::OwnOptions& own) {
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
  apps::CommandLine line;
  hosts::ProgramOptions& opt = line.program;
  apps::OwnOptions& own = line.own;
  const rtl::ProgramDoc& doc = line.doc;
  apps::ParseCommandLine({argv, argv + argc}, line);
  if (const auto end = hosts::EndOfCommandLine(opt, doc, kProgram)) return *end;
  if (own.list_probes) return ListProbes();
  if (own.list_decoders) return batch::ReportBatch(batch::RunBatch(own.batch_options, opt.config));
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
  // The analyser's screen is graphics: the window unless a host was asked for. Without a
  // display, say what runs without one rather than blame an option nobody gave.
  if (opt.host == hosts::HostChoice::Auto) {
    if (hosts::HasWindowHost() && !hosts::HasDisplay()) {
      std::fprintf(stderr,
                   "%s: there is no display for its window (DISPLAY is not set): run it on a "
                   "display, or use --headless (one capture without a screen) or --batch "
                   "COMMAND (see --help)\n",
                   kProgram);
      return hosts::kBadCommandLine;
    }
    opt.host = hosts::HostChoice::Window;
  }
  return hosts::RunOnChosenHost(opt, kProgram, wavecap::WavecapMain);
}
