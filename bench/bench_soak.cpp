// The long soak: 10 000 captures and redraws in a row, then 1 000 rounds of every box and
// window in text mode and 1 000 on the graphics screen, all on the virtual clock. Prints the
// heap budget and the resident memory before and after each and fails (exit code 1) when a
// round went wrong, the heap budget did not come back or the resident memory grew by more
// than the tolerance. The short version is tests/e2e/soak_test.cpp.
#include <chrono>
#include <cstdio>

#include "../tests/e2e/soak_run.h"

namespace {

constexpr long kRssToleranceKb = 4096;

bool Report(const char* what, const e2e::soak::Result& r, double seconds) {
  std::printf("%-28s %6d rounds  heap %zu -> %zu bytes  resident %ld -> %ld KiB  %.1f s\n", what,
              r.rounds, r.heap_before, r.heap_after, r.rss_before_kb, r.rss_after_kb, seconds);
  bool ok = true;
  if (!r.problem.empty()) {
    std::printf("  problem: %s\n", r.problem.c_str());
    ok = false;
  }
  if (r.heap_after != r.heap_before) {
    std::printf("  the heap budget in use did not come back\n");
    ok = false;
  }
  if (r.rss_after_kb > r.rss_before_kb + kRssToleranceKb) {
    std::printf("  resident memory grew by %ld KiB\n", r.rss_after_kb - r.rss_before_kb);
    ok = false;
  }
  return ok;
}

template <class F>
bool Timed(const char* what, F run) {
  const auto start = std::chrono::steady_clock::now();
  const e2e::soak::Result r = run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return Report(what, r, took.count());
}

}  // namespace

int main() {
  bool ok = Timed("captures and redraws", [] { return e2e::soak::CapturesAndRedraws(10000); });
  ok = Timed("boxes and windows", [] { return e2e::soak::BoxesAndWindows(1000); }) && ok;
  return ok ? 0 : 1;
}
