// The capture under the real clock, side by side in one run:
// (1) the sampling loop's free-running rate at the fastest timebase (samples taken / wall
//     time, nothing pacing it) against a bare loop of the same port reads through the machine,
//     and the calibration's target rate for comparison (bench/capture_rates.h);
// (2) a 1 kHz square wave captured at the fastest rate and at 2, 10 and 50 us: the frequency
//     read from each capture (edges counted against the recorded period), median of 5;
// (3) the worst lateness of a read against its due time and the share of reads more than half
//     a period late;
// and, for comparison, the period that a counted delay loop alone makes of 10 us.
// The calibration is the program's own (CalibrateSpeed). Takes about 15 s.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "acquisition/startup.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "capture_rates.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"

namespace {

namespace fs = std::filesystem;
using acquisition::CaptureData;
using analyser::Analyser;

constexpr int kRuns = 5;
constexpr double kSignalHz = 1000.0;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Rig {
  fs::path dir;
  pc::Config cfg;
  std::unique_ptr<pc::Machine> m;

  Rig() {
    std::string tmpl = (fs::temp_directory_path() / "bench_capture_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    cfg.virtual_clock = false;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    for (auto& c : cfg.channels) c.kind = pc::ChannelSignal::Kind::High;
    cfg.channels[0] = {pc::ChannelSignal::Kind::Square, kSignalHz, 0.5, 0.0};
    m = pc::CreateMachine(cfg);
    if (m->Part<pc::Dos>() == nullptr) pc::AttachDos(*m, cfg);
    uilib::InitGraphics();
    acquisition::CalibrateSpeed();
  }
  ~Rig() {
    m.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  struct Result {
    double hz = NAN;        // read from the file
    double worst_late = 0;  // ns
    double late_share = 0;  // of the reads
    double period = 0;      // us, as recorded
  };

  // One capture of 40000 samples, "Any change" on the square wave's edges.
  Result Run(double timebase) {
    analyser::AcquisitionSettings& acq = Analyser().acq;
    acq.Timebase = timebase;
    // Not set means the fastest rate here: no time dialog on this screenless run.
    acquisition::CaptureData().AskTimebase = nullptr;
    acq.SampleCount = 40000;
    acq.TriggerMode = 1;
    uilib::Lib().Escaped = false;
    acquisition::Capture();
    Result r;
    const acquisition::CaptureState& s = CaptureData();
    r.worst_late = double(s.WorstLateNs);
    r.late_share = double(s.LateSamples) / s.Samples;
    std::ifstream f(dir / "log_data");
    std::string line;
    std::getline(f, line);
    std::getline(f, line);
    r.period = std::stod(line);
    std::vector<int> v;
    while (std::getline(f, line)) v.push_back(std::stoi(line));
    // Edges of channel 1 (bit 6); with a duty of one half they are half a period apart.
    std::vector<size_t> edges;
    for (size_t i = 1; i < v.size(); ++i)
      if ((v[i] ^ v[i - 1]) & 0x40) edges.push_back(i);
    if (edges.size() >= 2)
      r.hz = (edges.size() - 1) / (2.0 * (edges.back() - edges.front()) * r.period * 1e-6);
    return r;
  }

  // CalibrateSpeed's port-read rate again, with a look at the machine clock in each turn as
  // the paced capture turn has one while it is on time.
  double PortReadsWithClockLook() {
    using namespace acquisition;
    volatile int64_t seen = 0;
    volatile uint8_t scratch = 0;
    analyser::SetTickCount(0);
    uint32_t c2 = 0;
    analyser::InstallTickCounter();
    while (analyser::TickCount() < kFirstTick) {
    }
    while (analyser::TickCount() < kEndTick) {
      seen = m->Now();
      scratch = analyser::ReadInputPort();
      ++c2;
    }
    analyser::RemoveTickCounter();
    (void)seen;
    (void)scratch;
    return (c2 + kCountRounding) / (kEndTick - (kFirstTick + kPortCorrection)) * kMicrosecond /
           kTickLengthSeconds;
  }

  // The longest gap between two clock readings of a bare loop: how long this process can be
  // kept from running at all.
  double LongestStallNs(int64_t span_ns) {
    const int64_t end = SteadyNs() + span_ns;
    int64_t last = SteadyNs(), worst = 0;
    for (int64_t now = last; now < end; now = SteadyNs()) {
      worst = std::max(worst, now - last);
      last = now;
    }
    return double(worst);
  }

  // The period of a counted delay loop made for `timebase` (each step a look at TickCount and
  // a 32-bit count, as in the calibration), with one port read per turn, as a share of the
  // nominal period, for each of kRuns runs.
  std::vector<double> CountedLoop(double timebase) {
    const int32_t n = acquisition::DelayCountFor(timebase);
    const double nominal = acquisition::NominalSamplePeriod(n) * 1000;
    std::vector<double> out;
    constexpr int kTurns = 20000;
    for (int k = 0; k < kRuns; ++k) {
      volatile uint8_t sink = 0;
      const int64_t t0 = SteadyNs();
      for (int i = 0; i < kTurns; ++i) {
        for (uint32_t c = n > 3 ? n - 3 : 0; c != 0; --c)
          if (analyser::TickCount() == 255) break;
        sink = analyser::ReadInputPort();
      }
      out.push_back((double(SteadyNs() - t0) / kTurns) / nominal);
      (void)sink;
    }
    return out;
  }
};

}  // namespace

int main() {
  Rig rig;
  const analyser::Calibration& cal = Analyser().cal;
  const double target = 1e6 / cal.MinSamplePeriod();
  std::printf("calibration: MinSamplePeriod %.4f us (%.4g samples/s), DelayStepTime %.6f us\n",
              cal.MinSamplePeriod(), target, cal.DelayStepTime());

  struct Case {
    const char* name;
    double timebase;
  };
  const Case cases[] = {{"fastest", analyser::kTimebaseNotSet},
                        {"2 us", 2.0},
                        {"10 us", 10.0},
                        {"50 us", 50.0},
                        {"fastest*", analyser::kTimebaseNotSet}};
  std::printf("\n%-8s %10s %12s %9s %14s %10s\n", "rate", "period us", "f median Hz", "error %",
              "worst late ns", "late > P/2");
  for (const Case& c : cases) {
    if (c.name == std::string("fastest*")) {
      Analyser().cal.PortReadsPerMicrosecond = rig.PortReadsWithClockLook();
    }
    std::vector<double> hz, late, share;
    double period = 0;
    for (int k = 0; k < kRuns; ++k) {
      const Rig::Result r = rig.Run(c.timebase);
      hz.push_back(r.hz);
      late.push_back(r.worst_late);
      share.push_back(r.late_share);
      period = r.period;
    }
    const double f = Median(hz);
    std::printf("%-8s %10.4f %12.2f %9.3f %14.0f %9.3f%%\n", c.name, period, f,
                100.0 * (f - kSignalHz) / kSignalHz, *std::max_element(late.begin(), late.end()),
                100.0 * *std::max_element(share.begin(), share.end()));
  }

  std::printf(
      "fastest*: MinSamplePeriod %.4f us, from CalibrateSpeed's port loop with a look at\n"
      "          the clock in each turn, as the paced turn has one while on time\n",
      Analyser().cal.MinSamplePeriod());
  std::printf("longest stall of a bare clock-reading loop in 2 s: %.0f ns\n",
              rig.LongestStallNs(2'000'000'000));

  std::vector<double> loops, bares;
  for (int k = 0; k < kRuns; ++k) {
    loops.push_back(benchcap::FreeRunningLoop().rate);
    bares.push_back(benchcap::BareReadRate(acquisition::kSampleBufferSize));
  }
  const double loop = Median(loops), bare = Median(bares);
  std::printf(
      "\nsampling loop at the fastest timebase, free-running: %.4g samples/s (median of %d;\n"
      "  the calibration's target %.4g samples/s, loop / target %.4g)\n"
      "bare port reads through the machine: %.4g reads/s; bare / loop %.4g\n",
      loop, kRuns, target, loop / target, bare, bare / loop);

  const std::vector<double> counted = rig.CountedLoop(10.0);
  std::printf("counted delay loop for 10 us, period / nominal in %d runs:", kRuns);
  for (double v : counted) std::printf(" %.3f", v);
  std::printf("\n");
  return 0;
}
