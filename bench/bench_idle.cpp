// What a program waiting for a key costs under the real clock: a loop polling interrupt 16h
// function 01h for N seconds (first argument, default 3). Prints the process CPU time as a
// share of one core, the time one idle poll takes, and how late keys posted by another
// thread were seen.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pc/bios_data.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (!(seconds > 0 && seconds <= 3600)) {
    std::fprintf(stderr, "usage: bench_idle [SECONDS]  (0 < SECONDS <= 3600)\n");
    return 2;
  }
  pc::Config cfg;
  cfg.virtual_clock = false;
  auto m = pc::CreateMachine(cfg);
  pc::Keyboard* kb = m->Part<pc::Keyboard>();
  if (!kb) {
    if (!m->Part<pc::BiosData>()) pc::AttachBiosData(*m, cfg);
    kb = &pc::AttachKeyboard(*m, cfg);
  }

  // Another thread presses a key every 100 ms, as a person would; the loop notes how late it
  // saw each one.
  std::atomic<int64_t> posted_at{-1};
  std::atomic<bool> stop{false};
  std::thread typist([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (stop.load()) break;
      posted_at.store(m->Now());
      kb->PostScan(0x1E);
      kb->PostScan(0x9E);
    }
  });

  const int64_t end = static_cast<int64_t>(seconds * 1e9);
  int64_t polls = 0, keys = 0, worst_ns = 0, total_ns = 0;
  const double cpu0 = CpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  while (m->Now() < end) {
    pc::Regs r;
    r.ax = 0x0100;
    m->Int(0x16, r);
    ++polls;
    if (!r.zf) {
      const int64_t late = m->Now() - posted_at.load();
      worst_ns = std::max(worst_ns, late);
      total_ns += late;
      ++keys;
      r.ax = 0x0000;
      m->Int(0x16, r);
    }
  }
  const double cpu = CpuSeconds() - cpu0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  stop.store(true);
  typist.join();

  std::printf("idle poll loop: %.2f s, %lld polls, %.1f us per poll\n", wall,
              static_cast<long long>(polls), wall * 1e6 / static_cast<double>(polls));
  std::printf("keys seen: %lld, latency mean %.3f ms, worst %.3f ms\n",
              static_cast<long long>(keys), keys ? total_ns / 1e6 / keys : 0.0, worst_ns / 1e6);
  std::printf("CPU: %.2f %% of one core\n", 100.0 * cpu / wall);
  return 0;
}
