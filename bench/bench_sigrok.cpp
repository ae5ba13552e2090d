// A capture of 40 000 samples at 1 MHz from libsigrok's demo device (--probe sigrok:demo), on
// the real clock:
// (1) the time from Start to the capture file written, median of 5, against the wall time of
//     sigrok-cli -d demo --samples 40000 --config samplerate=1m -O vcd -o FILE (median of 5);
// (2) the file's levels against what sigrok-cli reads from the demo device (the bits output:
//     the CSV output of libsigrok 0.5.2 loses packets): edge counts per channel and whether the
//     file is the same stretch of samples;
// (3) the same capture again with every core kept busy by spinning threads: the samples the
//     device's clock timed, the late ones (none can be: the device times every sample) and the
//     same edge counts.
// Start includes the 200 ms that arming the capture's abort hook lets the keyboard settle, as
// on the port; the device's own run (start, 40 000 samples, stop) is about 0.1 s of it.
// Takes about 5 s. Run: build/bench/bench_sigrok
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/capture.h"
#include "acquisition/startup.h"
#include "analyser/capture_file.h"
#include "analyser/shared_state.h"
#include "devices/devices.h"
#include "devices/sigrok_cli.h"  // tests/: sigrok-cli and its bits output
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/timed_probe.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kSamples = 40000;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// D0..D3 of the demo device as sigrok-cli reads them ("-O bits:width=0").
std::array<std::string, 4> CliLevels(int samples) {
  auto bits = sigroktest::Bits(
      sigroktest::Shell("sigrok-cli -d demo --samples " + std::to_string(samples) +
                        " --config samplerate=1m -C D0,D1,D2,D3 -O bits:width=0 2>/dev/null"));
  return {bits["D0"], bits["D1"], bits["D2"], bits["D3"]};
}

int Edges(const std::string& s) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i) n += s[i] != s[i - 1];
  return n;
}

struct Rig {
  fs::path dir;
  pc::Config cfg;
  std::unique_ptr<pc::Machine> m;

  Rig() {
    std::string tmpl = (fs::temp_directory_path() / "bench_sigrok_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    cfg.virtual_clock = false;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    cfg.probe = "sigrok:demo";
    devices::ConnectDevices(cfg);
    m = pc::CreateMachine(cfg);
    if (m->Part<pc::Dos>() == nullptr) pc::AttachDos(*m, cfg);
    pc::TimedProbe* p = m->Part<pc::TimedProbe>();
    if (p == nullptr || !p->OpenError().empty()) {
      std::fprintf(stderr, "bench_sigrok: %s\n", p ? p->OpenError().c_str() : "no device probe");
      std::exit(1);
    }
    uilib::InitGraphics();
  }
  ~Rig() {
    m.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  struct Result {
    double seconds = 0;  // Start to the file written
    uint32_t samples = 0, late = 0;
    std::array<std::string, 4> levels;  // CH1..CH4 of the file as 0/1 (1: high)
  };

  // Start: "Any change" at 1 us, 40000 samples, the capture file written.
  Result Run() {
    analyser::AcquisitionSettings& acq = analyser::Analyser().acq;
    acq.Timebase = 1.0;
    acq.SampleCount = kSamples;
    acq.TriggerMode = 1;
    uilib::Lib().Escaped = false;
    Result r;
    const double t0 = Seconds();
    // The engine's run and the file written from it, as batch mode makes a capture.
    const acquisition::CaptureRun run = acquisition::RunCapture(acquisition::RequestFromSettings());
    if (run.complete()) analyser::WriteCaptureSamples(run.samples, run.period_us);
    r.seconds = Seconds() - t0;
    const acquisition::CaptureState& s = acquisition::CaptureData();
    if (!s.DeviceError.empty()) std::fprintf(stderr, "bench_sigrok: %s\n", s.DeviceError.c_str());
    r.samples = s.Samples;
    r.late = s.LateSamples;
    std::ifstream f(dir / "log_data");
    std::string line;
    std::getline(f, line);
    std::getline(f, line);
    while (std::getline(f, line)) {
      const int v = std::stoi(line);
      for (int ch = 0; ch < 4; ++ch) r.levels[ch] += (v & (0x40 >> ch)) ? '0' : '1';
    }
    return r;
  }
};

// Keeps every core busy while it lives.
struct Load {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  explicit Load(unsigned n) {
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~Load() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

void Compare(const char* what, const Rig::Result& r, const std::array<std::string, 4>& cli) {
  bool same = true;
  std::printf("%s: %u samples timed by the device, %u late; edges CH1..CH4:", what, r.samples,
              r.late);
  for (int ch = 0; ch < 4; ++ch) {
    const std::string want = cli[ch].substr(0, r.levels[ch].size());
    same = same && want == r.levels[ch];
    std::printf(" %d/%d", Edges(r.levels[ch]), Edges(want));
  }
  std::printf(" (wavecap/sigrok-cli); the file %s sigrok-cli's samples\n",
              same ? "holds exactly" : "DIFFERS from");
}

}  // namespace

int main() {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "bench_sigrok: sigrok-cli is not installed (scripts/setup)\n");
    return 1;
  }
  Rig rig;
  std::vector<double> ours, cli;
  Rig::Result last;
  for (int i = 0; i < kRuns; ++i) {
    last = rig.Run();
    ours.push_back(last.seconds);
  }
  const std::string vcd = (rig.dir / "cli.vcd").string();
  for (int i = 0; i < kRuns; ++i) {
    const double t0 = Seconds();
    std::system(("sigrok-cli -d demo --samples 40000 --config samplerate=1m -O vcd -o " + vcd +
                 " >/dev/null 2>&1")
                    .c_str());
    cli.push_back(Seconds() - t0);
  }
  const double a = Median(ours), b = Median(cli);
  std::printf(
      "Start to file written, 40000 samples at 1 MHz, median of %d: wavecap %.3f s, "
      "sigrok-cli (whole run, to VCD) %.3f s, ratio %.2f\n",
      kRuns, a, b, a / b);
  const std::array<std::string, 4> levels = CliLevels(kSamples + 1);
  Compare("idle host", last, levels);
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  Rig::Result loaded;
  {
    Load load(n);
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i) {
      loaded = rig.Run();
      t.push_back(loaded.seconds);
      const std::string name = "loaded run " + std::to_string(i + 1);
      Compare(name.c_str(), loaded, levels);
    }
    std::printf("with %u spinning threads (all cores busy): Start to file written, median %.3f s\n",
                n, Median(t));
  }
  return 0;
}
