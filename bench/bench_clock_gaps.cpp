// Where the late reads at the fastest rate come from: a bare loop that does nothing but read
// the clock records every gap of more than 5 us between two readings, with and without the
// sampling thread's real-time priority and its pinning to one CPU, and beside it the same loop
// through the machine (its clock and its check point, with the machine's timer thread running).
// For each it prints the gaps per second, their spacing, their length, the share of the time
// they cover, the context switches of the thread and the interrupts on its CPU in the span (a
// gap without either was taken below the kernel) and the time the host stole from the CPUs.
// Then the program's own calibration and five captures at the fastest rate, with the late
// share that the gaps alone make at that period: no margin brings a capture below that floor.
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "acquisition/sampling_priority.h"
#include "acquisition/startup.h"
#include "analyser/shared_state.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kGapNs = 5000;
constexpr int64_t kShortGapNs = 100;  // the shortest gap kept for the bands below
constexpr int64_t kSpanNs = 2'000'000'000;

int64_t MonoNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The interrupts served on one CPU so far (the column of /proc/interrupts).
long long InterruptsOn(int cpu) {
  std::ifstream f("/proc/interrupts");
  std::string line;
  std::getline(f, line);
  long long sum = 0;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    long long v = 0;
    for (int c = 0; c <= cpu && in >> v; ++c)
      if (c == cpu) sum += v;
  }
  return sum;
}

// The steal time of all CPUs so far, in clock ticks (/proc/stat, its eighth value).
long long StealTicks() {
  std::ifstream f("/proc/stat");
  std::string cpu;
  long long v[8] = {};
  f >> cpu;
  for (long long& x : v) f >> x;
  return v[7];
}

long ContextSwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

struct Gap {
  int64_t at = 0;   // ns, the reading before the gap
  int64_t len = 0;  // ns
};

struct Figures {
  std::vector<Gap> gaps;
  int64_t span = 0;
  long switches = 0;
  long long interrupts = 0;  // on the CPU, when pinned; -1 otherwise
  long long steal = 0;
};

// Reads the clock for kSpanNs through `now` and keeps the gaps.
template <class Now>
Figures Loop(Now now, int cpu) {
  Figures f;
  f.gaps.reserve(4'000'000);
  const long s0 = ContextSwitches();
  const long long i0 = cpu >= 0 ? InterruptsOn(cpu) : -1;
  const long long st0 = StealTicks();
  const int64_t t0 = now();
  int64_t last = t0;
  for (int64_t t = t0; t - t0 < kSpanNs; t = now()) {
    if (t - last > kShortGapNs && f.gaps.size() < f.gaps.capacity())
      f.gaps.push_back({last, t - last});
    last = t;
  }
  f.span = last - t0;
  f.switches = ContextSwitches() - s0;
  f.interrupts = cpu >= 0 ? InterruptsOn(cpu) - i0 : -1;
  f.steal = StealTicks() - st0;
  return f;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The share of the time in gaps longer than `over` ns.
double StalledShare(const Figures& f, double over) {
  double ns = 0;
  for (const Gap& g : f.gaps)
    if (double(g.len) > over) ns += double(g.len);
  return ns / double(f.span);
}

void Print(const char* name, const Figures& f) {
  std::vector<double> len, spacing;
  int64_t prev = -1;
  for (const Gap& g : f.gaps) {
    if (g.len <= kGapNs) continue;
    len.push_back(double(g.len) / 1000.0);
    if (prev >= 0) spacing.push_back(double(g.at - prev) / 1e6);
    prev = g.at;
  }
  const double per_s = double(len.size()) / (double(f.span) / 1e9);
  std::printf("%-26s %8.0f %7.2f/%-7.2f %6.1f/%6.1f/%-8.1f %7.3f %7ld %8lld %6lld\n", name, per_s,
              Quantile(spacing, 0.5), Quantile(spacing, 0.1), Quantile(len, 0.5),
              Quantile(len, 0.9), len.empty() ? 0.0 : Quantile(len, 1.0),
              100.0 * StalledShare(f, kGapNs), f.switches, f.interrupts, f.steal);
  std::printf("%-26s time %% in gaps > 0.1/0.15/0.5/1/2/5 us:", "");
  for (double over : {100.0, 150.0, 500.0, 1000.0, 2000.0, 5000.0})
    std::printf(" %.3f", 100.0 * StalledShare(f, over));
  std::printf("\n");
}

// Sets the thread's policy and CPUs for the span of one loop and puts them back.
struct Placement {
  cpu_set_t old_cpus{};
  int old_policy = 0;
  sched_param old_param{};
  int cpu = -1;
  Placement(bool fifo, bool pin) {
    sched_getaffinity(0, sizeof old_cpus, &old_cpus);
    old_policy = sched_getscheduler(0);
    sched_getparam(0, &old_param);
    if (fifo) {
      sched_param p{};
      p.sched_priority = 50;
      if (sched_setscheduler(0, SCHED_FIFO, &p) != 0) std::printf("(no SCHED_FIFO)\n");
    }
    if (pin) {
      cpu = sched_getcpu();
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
  }
  ~Placement() {
    sched_setscheduler(0, old_policy, &old_param);
    sched_setaffinity(0, sizeof old_cpus, &old_cpus);
  }
};

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "bench_gaps_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  pc::Config cfg;
  cfg.virtual_clock = false;
  cfg.drives['C'].host_dir = tmpl;
  cfg.start_dir = tmpl;
  cfg.printers = {"none", "none", "none"};
  cfg.channels[0] = {pc::ChannelSignal::Kind::Square, 1000.0, 0.25, 0.0};
  std::unique_ptr<pc::Machine> m = pc::CreateMachine(cfg);
  if (m->Part<pc::Dos>() == nullptr) pc::AttachDos(*m, cfg);
  uilib::InitGraphics();

  std::printf("gaps of more than %lld us in %lld s of clock readings (load %.2f)\n",
              (long long)kGapNs / 1000, (long long)kSpanNs / 1'000'000'000, [] {
                double l = 0;
                std::ifstream("/proc/loadavg") >> l;
                return l;
              }());
  std::printf("%-26s %8s %15s %24s %7s %7s %8s %6s\n", "loop", "gaps/s", "spacing ms", "length us",
              "time %", "ctxsw", "irqs", "steal");
  std::printf("%-26s %8s %15s %24s\n", "", "", "median/p10", "median/p90/max");
  struct Case {
    const char* name;
    bool fifo, pin, machine;
  };
  const Case cases[] = {
      {"clock, plain", false, false, false},  {"clock, pinned", false, true, false},
      {"clock, FIFO", true, false, false},    {"clock, FIFO + pinned", true, true, false},
      {"machine, plain", false, false, true}, {"machine, FIFO + pinned", true, true, true},
  };
  Figures fifo_pinned;
  for (const Case& c : cases) {
    const Placement place(c.fifo, c.pin);
    const Figures f = c.machine ? Loop(
                                      [&m] {
                                        m->CheckPoint(0);
                                        return m->Now();
                                      },
                                      place.cpu)
                                : Loop(MonoNs, place.cpu);
    Print(c.name, f);
    if (c.fifo && c.pin && c.machine) fifo_pinned = f;
  }

  acquisition::CalibrateSpeed();
  analyser::AnalyserState& a = analyser::Analyser();
  const double period_ns = a.cal.MinSamplePeriod() * 1000.0;
  const acquisition::RateTrials& trials = acquisition::LastRateTrials();
  std::printf("\ncalibrated fastest period %.4f us; time in gaps longer than half of it: %.3f %%\n",
              period_ns / 1000.0, 100.0 * StalledShare(fifo_pinned, period_ns / 2));
  std::printf("calibration: margin %.3f, trials %.3f %% late, host floor %.3f %%%s\n",
              trials.margin, 100 * trials.late_share, 100 * trials.host_floor,
              trials.floor_reached ? " (more margin would not help)" : "");
  std::printf("captures at the fastest rate, late > P/2 %%:");
  for (int k = 0; k < 5; ++k) {
    a.acq.Timebase = analyser::kTimebaseNotSet;
    a.acq.SampleCount = 40000;
    a.acq.TriggerMode = 1;
    uilib::Lib().Escaped = false;
    acquisition::Capture();
    const acquisition::CaptureState& s = acquisition::CaptureData();
    std::printf(" %.3f (%u of %u)", 100.0 * s.LateSamples / s.Samples, s.LateSamples, s.Samples);
  }
  std::printf("\n");
  // The calibration's trials at that period, at the sampling priority, back to back and each
  // after the 200 ms pause that a capture makes before it samples (the keyboard settles).
  for (const bool pause : {false, true}) {
    std::printf("trials %s:", pause ? "after a 200 ms pause" : "back to back");
    for (int k = 0; k < 5; ++k) {
      if (pause) m->Wait(200'000'000);
      const acquisition::SamplingPriority priority(true, nullptr, 0);
      std::printf(" %.3f", 100.0 * acquisition::LateShareAt(period_ns / 1000.0, 40000));
    }
    std::printf("\n");
  }
  m.reset();
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return 0;
}
