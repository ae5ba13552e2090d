// The window host under Xvfb: pictures presented per second while a program draws without a
// pause, and the host's CPU use while the program waits for a key and nothing changes.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/sdl_host.h"
#include "hosts/virtual_display.h"
#include "pc/graphics.h"
#include "pc/machine.h"

namespace {

constexpr int64_t kPhaseNs = 3'000'000'000;

// CPU time of the whole process, or of the calling thread.
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_WindowHost(benchmark::State& state) {
  hosts::VirtualDisplay xvfb;
  if (!hosts::StartVirtualDisplay(xvfb)) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  for (auto _ : state) {
    std::atomic<uint64_t> frames{0};
    double fps = 0, cpu_percent = 0, program_percent = 0;
    hosts::WindowOptions opt;
    opt.scale = 1;
    opt.on_frame = [&frames](const hosts::WindowFrame&) { ++frames; };
    hosts::RunInWindow(
        pc::Config{},
        [&] {
          pc::Machine& m = pc::M();
          pc::Graphics& g = *m.Part<pc::Graphics>();
          g.Open();
          // Drawing without a pause: every turn changes the picture.
          const uint64_t f0 = frames;
          const int64_t t0 = m.Now();
          for (int i = 0; m.Now() - t0 < kPhaseNs; ++i) {
            g.SetFill(pc::kFillSolid, i % 16);
            g.Bar((i * 7) % 600, (i * 3) % 440, (i * 7) % 600 + 40, (i * 3) % 440 + 40);
          }
          fps = (frames - f0) / ((m.Now() - t0) / 1e9);
          // Waiting for a key with nothing on the screen changing.
          const double c0 = CpuSeconds(), p0 = CpuSeconds(RUSAGE_THREAD);
          const int64_t t1 = m.Now();
          while (m.Now() - t1 < kPhaseNs) {
            pc::Regs r;
            r.ax = 0x0100;
            m.Int(0x16, r);
          }
          const double wall = (m.Now() - t1) / 1e9;
          cpu_percent = 100.0 * (CpuSeconds() - c0) / wall;
          program_percent = 100.0 * (CpuSeconds(RUSAGE_THREAD) - p0) / wall;
        },
        opt);
    state.counters["frames_per_s"] = fps;
    state.counters["idle_cpu_percent"] = cpu_percent;
    state.counters["idle_program_thread_percent"] = program_percent;
    std::printf(
        "window host: %.1f pictures/s while drawing; %.2f %% CPU while idle (%.2f %% of it "
        "on the program's thread)\n",
        fps, cpu_percent, program_percent);
  }
  hosts::StopVirtualDisplay(xvfb);
}
BENCHMARK(BM_WindowHost)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
