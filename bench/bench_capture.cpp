// The capture under the real clock, side by side in one run:
// (1) square waves on channel 1 (1 kHz, duty 0.25) and channel 3 (3 kHz, duty 0.6) captured at
//     the fastest rate and at 2, 10 and 50 us: the frequency and duty read back from each
//     capture (against the recorded period), and the capture's own quality figures (the share
//     of reads more than half a period late, the worst lateness), median and max of 5;
// (2) the sampling loop's free-running rate at the fastest timebase (samples taken / wall
//     time, nothing pacing it) against a bare loop of the same port reads through the machine
//     at the same priority, 5 runs of 8 of each in turn, and the calibration's target rate for
//     comparison (bench/capture_rates.h);
// and, for comparison, the longest stall of a bare clock-reading loop and the period that a
// counted delay loop alone makes of 10 us. The calibration is the program's own
// (CalibrateSpeed). Takes about 15 s; bench/bench_capture_load.sh runs it idle and loaded.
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
constexpr double kCh1Hz = 1000.0;
constexpr double kCh1Duty = 0.25;
constexpr double kCh3Hz = 3000.0;
constexpr double kCh3Duty = 0.6;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

// The largest magnitude (NaN when any run read nothing).
double MaxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::isnan(x) || std::isnan(m) ? NAN : std::max(m, std::fabs(x));
  return m;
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
    cfg.channels[0] = {pc::ChannelSignal::Kind::Square, kCh1Hz, kCh1Duty, 0.0};
    cfg.channels[2] = {pc::ChannelSignal::Kind::Square, kCh3Hz, kCh3Duty, 0.0};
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

  // What one channel of a capture reads back: the frequency and the duty (share of the
  // period at the high level, where the sample bit is clear) over the whole periods between
  // its first and last rising edge.
  struct Wave {
    double hz = NAN;
    double duty = NAN;
  };
  static Wave Read(const std::vector<int>& v, int bit, double period_us) {
    std::vector<size_t> rises;
    for (size_t i = 1; i < v.size(); ++i)
      if ((v[i - 1] & bit) && !(v[i] & bit)) rises.push_back(i);
    Wave w;
    if (rises.size() < 2) return w;
    const size_t a = rises.front(), z = rises.back();
    size_t high = 0;
    for (size_t i = a; i < z; ++i) high += (v[i] & bit) ? 0 : 1;
    w.hz = (rises.size() - 1) / ((z - a) * period_us * 1e-6);
    w.duty = double(high) / double(z - a);
    return w;
  }

  struct Result {
    Wave ch1, ch3;
    double worst_late = 0;  // ns
    double late_share = 0;  // of the reads
    double period = 0;      // us, as recorded
  };

  // One capture of 40000 samples, "Any change" on the square waves' edges.
  Result Run(double timebase) {
    analyser::AcquisitionSettings& acq = Analyser().acq;
    acq.Timebase = timebase;
    // Not set means the fastest rate here: no time dialog on this screenless run.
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
    r.ch1 = Read(v, 0x40, r.period);
    r.ch3 = Read(v, 0x10, r.period);
    return r;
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

// With --loop only the loop against the bare reads (for profiling the loop), 20 runs.
int main(int argc, char** argv) {
  const bool loop_only = argc > 1 && std::string(argv[1]) == "--loop";
  Rig rig;
  const analyser::Calibration& cal = Analyser().cal;
  const double target = 1e6 / cal.MinSamplePeriod();
  std::printf("calibration: MinSamplePeriod %.4f us (%.4g samples/s), DelayStepTime %.6f us\n",
              cal.MinSamplePeriod(), target, cal.DelayStepTime());
  const acquisition::RateTrials& trials = acquisition::LastRateTrials();
  std::printf("  margin %.3f: trials %.3f %% late, host floor %.3f %%%s\n", trials.margin,
              100 * trials.late_share, 100 * trials.host_floor,
              trials.floor_reached ? " (more margin would not help)" : "");

  if (loop_only) {
    for (int k = 0; k < 20; ++k) {
      const double loop = benchcap::FreeRunningLoop().rate;
      const double bare = benchcap::BareReadRate(acquisition::kSampleBufferSize);
      std::printf("loop %.4g samples/s, bare %.4g reads/s, loop / bare %.3f\n", loop, bare,
                  loop / bare);
    }
    return 0;
  }
  struct Case {
    const char* name;
    double timebase;
  };
  const Case cases[] = {
      {"fastest", analyser::kTimebaseNotSet}, {"2 us", 2.0}, {"10 us", 10.0}, {"50 us", 50.0}};
  // Errors in percent of the true value; each column the median / the largest of kRuns.
  std::printf("\n%d captures of 40000 samples each; median / max of the magnitude\n", kRuns);
  std::printf("%-8s %9s %15s %15s %15s %15s %15s %19s\n", "rate", "period us", "ch1 f err %",
              "ch1 duty err %", "ch3 f err %", "ch3 duty err %", "late > P/2 %", "worst late us");
  for (const Case& c : cases) {
    std::vector<double> f1, d1, f3, d3, late, share;
    double period = 0;
    for (int k = 0; k < kRuns; ++k) {
      const Rig::Result r = rig.Run(c.timebase);
      f1.push_back(100.0 * (r.ch1.hz - kCh1Hz) / kCh1Hz);
      d1.push_back(100.0 * (r.ch1.duty - kCh1Duty) / kCh1Duty);
      f3.push_back(100.0 * (r.ch3.hz - kCh3Hz) / kCh3Hz);
      d3.push_back(100.0 * (r.ch3.duty - kCh3Duty) / kCh3Duty);
      late.push_back(r.worst_late / 1000.0);
      share.push_back(100.0 * r.late_share);
      period = r.period;
    }
    const auto col = [](const std::vector<double>& v) {
      std::vector<double> mag;
      for (double x : v) mag.push_back(std::fabs(x));
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.3f/%.3f", Median(mag), MaxAbs(v));
      return std::string(buf);
    };
    std::printf("%-8s %9.4f %15s %15s %15s %15s %15s %19s\n", c.name, period, col(f1).c_str(),
                col(d1).c_str(), col(f3).c_str(), col(d3).c_str(), col(share).c_str(),
                col(late).c_str());
  }
  std::printf("longest stall of a bare clock-reading loop in 2 s: %.0f ns\n",
              rig.LongestStallNs(2'000'000'000));

  // Each run takes kPairs captures and as many bare loops in turn (each some 2 ms, in which
  // the host's hold-ups of tens of microseconds alone make a few percent): the mean rates.
  constexpr int kPairs = 8;
  std::vector<double> loops, bares;
  for (int k = 0; k < kRuns; ++k) {
    double loop_rate = 0, bare_rate = 0;
    for (int p = 0; p < kPairs; ++p) {
      loop_rate += benchcap::FreeRunningLoop().rate / kPairs;
      bare_rate += benchcap::BareReadRate(acquisition::kSampleBufferSize) / kPairs;
    }
    loops.push_back(loop_rate);
    bares.push_back(bare_rate);
  }
  const double loop = Median(loops), bare = Median(bares);
  std::printf(
      "\nsampling loop at the fastest timebase, free-running: %.4g samples/s (median of %d runs;\n"
      "  the calibration's target %.4g samples/s, loop / target %.4g)\n"
      "bare port reads through the machine: %.4g reads/s; loop / bare %.3f (aim: at least 0.8)\n",
      loop, kRuns, target, loop / target, bare, loop / bare);
  std::printf("loop / bare in each run:");
  for (int k = 0; k < kRuns; ++k) std::printf(" %.3f", loops[k] / bares[k]);
  std::printf("\n");

  const std::vector<double> counted = rig.CountedLoop(10.0);
  std::printf("counted delay loop for 10 us, period / nominal in %d runs:", kRuns);
  for (double v : counted) std::printf(" %.3f", v);
  std::printf("\n");
  return 0;
}
