// One read of the simulated probe through the machine (check point, port map, device) against
// a bare call of the probe's SampleAt at the real clock's time. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "pc/bios_data.h"
#include "pc/probe.h"
#include "pc/timer.h"

namespace {

struct Bench {
  pc::Config cfg;
  std::unique_ptr<pc::Machine> m;
  pc::SimProbe* probe = nullptr;
  Bench() {
    cfg.virtual_clock = false;
    m = std::make_unique<pc::Machine>(std::make_unique<pc::RealClock>());
    pc::AttachBiosData(*m, cfg);
    pc::AttachTimer(*m, cfg);  // ticks keep coming, as while a program samples
    probe = pc::AttachProbe(*m, cfg);
  }
};

Bench& B() {
  static Bench b;
  return b;
}

void BM_MachinePortRead(benchmark::State& state) {
  pc::Machine& m = *B().m;
  const uint16_t port = B().cfg.input_port;
  for (auto _ : state) benchmark::DoNotOptimize(m.In(port));
}
BENCHMARK(BM_MachinePortRead);

void BM_BareSampleAt(benchmark::State& state) {
  pc::Machine& m = *B().m;
  const pc::SimProbe& probe = *B().probe;
  for (auto _ : state) benchmark::DoNotOptimize(probe.SampleAt(m.Now()));
}
BENCHMARK(BM_BareSampleAt);

// Keeps each benchmark's time per iteration (the median when there are repetitions) so that
// main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name.empty() || r.aggregate_name == "median")
        ns[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto machine = reporter.ns.find("BM_MachinePortRead");
  const auto bare = reporter.ns.find("BM_BareSampleAt");
  if (machine != reporter.ns.end() && bare != reporter.ns.end() && bare->second > 0)
    std::printf("machine read / bare read: %.2f (target at most 1.30)\n",
                machine->second / bare->second);
  benchmark::Shutdown();
  return 0;
}
