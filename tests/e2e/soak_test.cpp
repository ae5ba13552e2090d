// A short soak (the long one is bench/bench_soak.cpp): captures and redraws in a row, and open
// and close cycles of every box and window, leave the heap budget where it started and the
// process's resident memory where it was after the warm-up, within a small tolerance.
#include <gtest/gtest.h>

#include "soak_run.h"

namespace e2e {
namespace {

constexpr long kRssToleranceKb = 2048;

// AddressSanitizer keeps freed memory in quarantine (hundreds of MiB), so resident memory says
// nothing about leaks in a sanitizer build; its own leak check covers that there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRssMeaningful = false;
#else
constexpr bool kRssMeaningful = true;
#endif

void ExpectNoGrowth(const soak::Result& r, int rounds) {
  EXPECT_EQ(r.problem, "");
  EXPECT_EQ(r.rounds, rounds);
  EXPECT_EQ(r.heap_after, r.heap_before) << "heap budget in use";
  if (kRssMeaningful) {
    EXPECT_LE(r.rss_after_kb, r.rss_before_kb + kRssToleranceKb)
        << "resident memory grew from " << r.rss_before_kb << " KiB";
  }
}

TEST(Soak, TwoHundredCapturesAndRedrawsLeaveNothingBehind) {
  ExpectNoGrowth(soak::CapturesAndRedraws(200), 200);
}

TEST(Soak, HundredRoundsOfEveryBoxAndWindowLeaveNothingBehind) {
  // 100 rounds in text mode and 100 on the graphics screen; two are the warm-up.
  ExpectNoGrowth(soak::BoxesAndWindows(100), 198);
}

}  // namespace
}  // namespace e2e
