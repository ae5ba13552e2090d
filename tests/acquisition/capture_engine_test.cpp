#include "acquisition/capture_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "capture_fixture.h"

namespace {

using acqtest::CaptureFixture;
namespace fs = std::filesystem;
using analyser::Analyser;

// Never 254, never all of 0x78 (bit 0x40 is clear), and no two neighbours alike.
uint8_t Numbered(size_t j) {
  return static_cast<uint8_t>((j % 120) & ~0x40);
}

struct EngineFixture : CaptureFixture {
  // What the reads of `script` should make of a capture that fires at read `fire` and goes on
  // for `after` post-trigger reads: up to 256 reads ending at the trigger read, without those
  // that read 254 (the ring's empty mark), then the reads after it.
  static std::vector<uint8_t> Expected(const std::function<uint8_t(size_t)>& script, size_t fire,
                                       size_t after, int& trigger) {
    std::vector<uint8_t> out;
    for (size_t j = fire >= 255 ? fire - 255 : 0; j <= fire; ++j)
      if (script(j) != analyser::kEmptySlot) out.push_back(script(j));
    trigger = static_cast<int>(out.size()) - 1;
    for (size_t j = fire + 1; j <= fire + after; ++j) out.push_back(script(j));
    return out;
  }
};

// A run gives the samples in time order with the trigger sample's place, the period and the
// figures; it writes no file and draws nothing. The post-trigger run goes up to `samples`.
TEST_F(EngineFixture, ARunGivesItsSamplesInOrderWithTheTriggerAndWritesNothing) {
  struct Case {
    const char* name;
    int mode;
    uint8_t value;
    std::function<uint8_t(size_t)> script;
    size_t fire;  // the read that meets the trigger condition
    int samples;
    int32_t delay_count;
  };
  const Case cases[] = {
      {"any change at the second read", 1, 0, [](size_t j) { return uint8_t(j == 0 ? 0 : 8); }, 1,
       1000, 0},
      {"a pattern after a full ring and more", 2, 0x78,
       [](size_t j) { return j < 300 ? Numbered(j) : uint8_t(0x78); }, 300, 1000, 2},
      {"254 in the ring is left out", 2, 0x40,
       [](size_t j) {
         return uint8_t(j == 5 || j == 15 ? 254 : j < 10 ? 0x00 : 0x40);
       },
       10, 600, 5},
      {"one bit at 0, the whole buffer", 3, 0x10,
       [](size_t j) { return uint8_t(j < 40 ? 0x10 : 0x00); }, 40, 40000, 0},
      {"a sample count inside the ring: nothing after the trigger", 1, 0,
       [](size_t j) { return uint8_t(j < 3 ? 0 : 0x40); }, 3, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    port.script = c.script;
    acquisition::CaptureRequest rq;
    rq.trigger_mode = c.mode;
    rq.trigger_value = c.value;
    rq.samples = c.samples;
    rq.delay_count = c.delay_count;
    const acquisition::CaptureRun run = acquisition::RunCapture(rq);
    const int64_t start = acquisition::CaptureData().StartNs;
    ASSERT_TRUE(run.complete());
    EXPECT_FALSE(run.timed_out);
    const size_t after = c.samples > 255 ? static_cast<size_t>(c.samples - 255) : 0;
    int trigger = -1;
    EXPECT_EQ(run.samples, Expected(c.script, c.fire, after, trigger));
    EXPECT_EQ(run.trigger, trigger);
    EXPECT_EQ(port.times.size(), c.fire + 1 + after);
    EXPECT_EQ(run.rate_hz, 0u);
    EXPECT_DOUBLE_EQ(run.period_us, acquisition::NominalSamplePeriod(c.delay_count));
    EXPECT_EQ(run.timing.reads, port.times.size());
    EXPECT_EQ(run.timing.late, 0u);
    // The reads are paced at the period the file would record.
    const double period_ns = acquisition::CaptureData().PeriodNs;
    EXPECT_NEAR(double(port.times.back() - start), period_ns * double(port.times.size() - 1),
                period_ns + 1000);
    EXPECT_TRUE(fs::is_empty(dir)) << "a run writes no file";
  }
}

// The deadline ends a run whose trigger does not come (at its time, whatever the period) as
// aborted and timed out, with no samples; a key before it is an abort that is not the deadline's,
// and a trigger before it makes a complete run.
TEST_F(EngineFixture, TheDeadlineEndsARunWhoseTriggerDoesNotCome) {
  struct Case {
    const char* name;
    int32_t delay_count;
    size_t fire_at;  // the read that meets the trigger (SIZE_MAX: none)
    size_t key_at;   // the read during which a key comes (SIZE_MAX: none)
    bool aborted, timed_out;
  };
  constexpr size_t kNever = SIZE_MAX;
  const Case cases[] = {
      {"no trigger, the fastest rate", 0, kNever, kNever, true, true},
      {"no trigger, 100 us", 9875, kNever, kNever, true, true},
      {"a key first", 0, kNever, 50, true, false},
      {"the trigger first", 0, 5000, kNever, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    port.script = [&c](size_t j) { return uint8_t(j >= c.fire_at ? 0x78 : 0x00); };
    if (c.key_at != kNever) KeyAtRead(c.key_at, {0x1E, 0x9E});
    acquisition::CaptureRequest rq;
    rq.trigger_mode = 2;
    rq.trigger_value = 0x78;
    rq.samples = 1000;
    rq.delay_count = c.delay_count;
    const int64_t start = m->Now();
    rq.deadline_ns = start + 500'000'000;  // the abort hook's settling (0.2 s) included
    const acquisition::CaptureRun run = acquisition::RunCapture(rq);
    const double took = double(m->Now() - start);
    EXPECT_EQ(run.aborted, c.aborted);
    EXPECT_EQ(run.timed_out, c.timed_out);
    EXPECT_EQ(run.samples.empty(), c.aborted);
    EXPECT_EQ(analyser::Hardware().SampleIndex == analyser::kAbortSentinel, c.aborted);
    if (c.timed_out) {
      // Ended at the deadline, not a period later; the end beep follows.
      const double period_ns = acquisition::CaptureData().PeriodNs;
      EXPECT_GE(double(port.times.back() - start), 0.5e9 - period_ns - 1000);
      EXPECT_LE(double(port.times.back() - start), 0.5e9 + 2500);  // a read's bus time
      EXPECT_LT(took, 0.5e9 + 20e6);
    }
    EXPECT_FALSE(analyser::Hardware().AbortArmed);
  }
}

}  // namespace
