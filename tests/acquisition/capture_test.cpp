#include "acquisition/capture.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "acquisition/capture_fixture.h"
#include "acquisition/sampling_priority.h"

namespace {

using acqtest::CaptureFixture;
namespace fs = std::filesystem;
using acquisition::CaptureData;
using analyser::Analyser;

// The samples a capture must write when the script first meets the trigger at read `fire`:
// up to 256 pre-trigger reads (without the 254s), then `post` reads.
std::vector<int> Expected(const std::function<uint8_t(size_t)>& script, size_t fire, size_t post) {
  std::vector<int> out;
  for (size_t j = fire >= 255 ? fire - 255 : 0; j <= fire; ++j)
    if (script(j) != analyser::kEmptySlot) out.push_back(script(j));
  for (size_t j = fire + 1; j <= fire + post; ++j) out.push_back(script(j));
  return out;
}

// Read j of the scripts below in the bits that no pattern trigger looks at, plus channel bits
// that never make the pattern 0x78: the order of the samples in the file shows.
uint8_t Numbered(size_t j) {
  return static_cast<uint8_t>(((j / 8) % 8) | (j % 8) << 3);
}

TEST_F(CaptureFixture, TriggerModesFireOnTheirConditionAndTheFileRunsInTimeOrder) {
  struct Case {
    const char* name;
    int mode;
    uint8_t value;
    std::function<uint8_t(size_t)> script;
    size_t fire;  // the first read after read 0 that meets the condition
  };
  const Case cases[] = {
      {"any change: bit 7 alone", 1, 0, [](size_t j) { return uint8_t(j < 40 ? 0x00 : 0x80); }, 40},
      {"any change: bit 0 alone", 1, 0, [](size_t j) { return uint8_t(j < 7 ? 0x78 : 0x79); }, 7},
      {"pattern present at the start fires on slot 1", 2, 0x28,
       [](size_t) { return uint8_t(0xA8); }, 1},
      {"pattern ignores bits 7 and 2..0", 2, 0x50,
       [](size_t j) { return uint8_t(j < 100 ? 0x17 : 0xD7 ^ 0x80); }, 100},
      {"one bit on a 1 (channel 2)", 3, 33, [](size_t j) { return uint8_t(j < 10 ? 0x58 : 0x78); },
       10},
      {"one bit on a 0 (channel 3)", 3, 16, [](size_t j) { return uint8_t(j < 20 ? 0x78 : 0x68); },
       20},
      {"a full ring: the trigger sample is sample 255", 2, 0x78,
       [](size_t j) { return j < 300 ? Numbered(j) : uint8_t(0x78); }, 300},
      {"254 in the ring is left out, after the trigger kept", 2, 0x40,
       [](size_t j) { return uint8_t(j == 5 || j == 15 ? 254
                                     : j < 10          ? 0x00
                                                       : 0x40); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Analyser().acq.TriggerMode = c.mode;
    Analyser().acq.TriggerValue = c.value;
    port.script = c.script;
    acquisition::Capture();
    ASSERT_FALSE(uilib::Lib().Escaped);
    EXPECT_EQ(CaptureData().TriggerSlot, c.fire % 256);
    EXPECT_EQ(Samples(), Expected(c.script, c.fire, 745));
    EXPECT_EQ(port.times.size(), c.fire + 1 + 745);
    EXPECT_EQ(analyser::Hardware().SampleIndex, 1000);
  }
}

TEST_F(CaptureFixture, SampleCountSetsThePostTriggerRunAndNothingIsStoredBeyondIt) {
  for (int count : {1000, 40000}) {
    SCOPED_TRACE(count);
    TearDown();
    SetUp();
    Analyser().acq.SampleCount = count;
    Analyser().acq.TriggerMode = 2;
    Analyser().acq.TriggerValue = 0x78;
    CaptureData().SampleBuffer.fill(0xAA);
    port.script = [](size_t j) { return j < 600 ? Numbered(j) : uint8_t(0x78); };
    acquisition::Capture();
    const std::vector<int> s = Samples();
    ASSERT_EQ(s.size(), 256u + (count - 255));
    EXPECT_EQ(s[255], 0x78);
    EXPECT_EQ(s[0], Numbered(600 - 255));
    if (count < acquisition::kMaxSampleCount) {
      EXPECT_EQ(CaptureData().SampleBuffer[count + 1], 0xAA);
    }
  }
}

TEST_F(CaptureFixture, DelayVariantsAndThePacedPeriod) {
  struct Case {
    double timebase;
    int32_t n;
    const char* line2;
    double reads_per_us = 0.8;  // the calibration
  };
  const Case cases[] = {
      {analyser::kTimebaseNotSet, 0, "     1.250"},  // not set: the fastest rate
      {1.0, 0, "     1.250"},
      {1.26, 1, "     1.260"},
      {1.27, 2, "     1.270"},
      {1.28, 3, "     1.280"},
      {1.25 + 655.36, 65536, "   656.610"},
      // A nominal period of 3.3333... us, recorded with three decimals.
      {analyser::kTimebaseNotSet, 0, "     3.333", 0.3},
      {4.0, 67, "     4.003", 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timebase);
    TearDown();
    SetUp();
    Analyser().cal.PortReadsPerMicrosecond = c.reads_per_us;
    Analyser().acq.Timebase = c.timebase;
    Analyser().acq.TriggerMode = 2;
    Analyser().acq.TriggerValue = 0;
    port.script = [](size_t) { return uint8_t(0x80); };  // fires on slot 1
    acquisition::Capture();
    ASSERT_FALSE(uilib::Lib().Escaped);
    EXPECT_EQ(Analyser().acq.DelayCount, c.n);
    EXPECT_EQ(Lines(dir / "log_data")[1], c.line2);
    const uint32_t delayed = static_cast<uint32_t>(port.times.size() - 1);  // not before read 0
    EXPECT_EQ(CaptureData().Scratch, uint8_t((c.n == 1 ? delayed : c.n == 2 ? 2 * delayed : 0)));
    EXPECT_EQ(CaptureData().DelayLoopCalls, c.n >= 3 ? delayed : 0u);
    if (c.n >= 3) {
      EXPECT_EQ(CaptureData().DelayLoopCount, uint32_t(c.n - 3));
    }
    // Read j begins at the first read's time plus j periods as the file records them.
    const double period = std::stod(c.line2) * 1000;
    for (size_t j = 1; j < port.times.size(); ++j)
      ASSERT_NEAR(double(port.times[j] - port.times[0]), j * period, 1.0) << "read " << j;
    EXPECT_EQ(CaptureData().LateSamples, 0u);
  }
}

TEST_F(CaptureFixture, LateReadsAreCountedAgainstTheirDueTimes) {
  struct Case {
    const char* what;
    double reads_per_us;  // the calibration (the probe answers in 1 us)
    size_t stall_at;      // the read after which the machine is held up, 0 for none
    int64_t stall_ns;
    bool too_many;
  };
  const Case cases[] = {
      {"on time throughout", 0.8, 0, 0, false},
      {"a stall of 100 us, caught up 250 ns a turn", 0.8, 500, 100'000, true},
      {"a stall of 2 us: only a few late", 0.8, 500, 2'000, false},
      {"reads due faster than the probe answers", 4.0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Analyser().cal.PortReadsPerMicrosecond = c.reads_per_us;
    Analyser().acq.TriggerMode = 2;
    Analyser().acq.TriggerValue = 0;
    port.script = [](size_t) { return uint8_t(0x80); };  // fires on slot 1
    if (c.stall_at > 0) port.at_read[c.stall_at] = [&] { m->AdvanceVirtual(c.stall_ns); };
    acquisition::Capture();
    ASSERT_FALSE(uilib::Lib().Escaped);
    const acquisition::CaptureState& s = CaptureData();
    // Each read looks at the clock just before the probe's 1 us: its lateness.
    const double period = acquisition::NominalSamplePeriod(0) * 1000;
    uint32_t late = 0;
    double worst = 0;
    for (size_t j = 0; j < port.times.size(); ++j) {
      const double behind = double(port.times[j] - 1000 - s.StartNs) - j * period;
      worst = std::max(worst, behind);
      if (behind > period / 2) ++late;
    }
    EXPECT_EQ(s.Samples, port.times.size());
    EXPECT_EQ(s.LateSamples, late);
    EXPECT_NEAR(double(s.WorstLateNs), worst, 1.0);
    EXPECT_EQ(acquisition::TooManyLate(s.Timing()), c.too_many);
    if (c.stall_at > 0) {
      // The read after the stall, due one period after the one that was held up.
      EXPECT_NEAR(double(s.WorstLateNs), c.stall_ns + 1000 - period, 1.0);
    }
  }
}

// On the real clock a capture runs at real-time priority where that is permitted, but only
// for kMostRealTimeNs and the length of its reads (1000 of 10 us here): a trigger that comes
// later finds the sampling thread back at the priority it had, so that a capture that waits cannot
// hold its CPU for good. A second thread watches the sampling thread's policy while "Any change"
// waits for an edge 2 s away.
TEST_F(CaptureFixture, RealTimeEndsOnTheRealClockAfterItsTimeWhileTheTriggerWaits) {
  {
    const acquisition::SamplingPriority probe(true, nullptr, 0);
    if (!probe.real_time()) GTEST_SKIP() << "real-time priority is not permitted here";
  }
  TearDown();
  cfg.virtual_clock = false;
  SetUp();
  constexpr int64_t kEdgeNs = 2'000'000'000;
  const int64_t t0 = m->Now();
  port.script = [this, t0](size_t) { return uint8_t(m->Now() - t0 < kEdgeNs ? 0x00 : 0x40); };
  Analyser().acq.TriggerMode = 1;
  Analyser().acq.Timebase = 10;
  const pid_t sampler = gettid();
  struct Seen {
    int64_t at;
    int policy;
  };
  std::vector<Seen> seen;
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      seen.push_back({m->Now() - t0, sched_getscheduler(sampler)});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  acquisition::Capture();
  done = true;
  watch.join();
  ASSERT_FALSE(uilib::Lib().Escaped);
  const int64_t relaxed = CaptureData().StartNs - t0 + acquisition::kMostRealTimeNs +
                          static_cast<int64_t>(1000 * CaptureData().PeriodNs);
  int rr = 0, after = 0;
  for (const Seen& w : seen) {
    rr += w.policy == SCHED_RR;
    // Between the end of real time (and a look at the clock) and the edge.
    if (w.at > relaxed + 50'000'000 && w.at < kEdgeNs - 20'000'000) {
      ++after;
      EXPECT_NE(w.policy, SCHED_RR) << "at " << w.at / 1e6 << " ms";
    }
  }
  EXPECT_GT(rr, 0);
  EXPECT_GT(after, 0);
}

// The reads between two looks are judged together; the figures must be those of judging each
// read on its own at its place on the straight line between the looks. Looks of 1 to 32
// reads, on time, behind after a hold-up and catching up, at periods from free-running to
// slower than the loop.
TEST(CaptureQuality, ReadsBetweenTwoLooksAreJudgedAsEachOnItsOwn) {
  struct Case {
    double period_ns, turn_ns;  // due spacing, and the loop's own time for a read behind
  };
  const Case cases[] = {{0, 40}, {150, 45}, {150, 140}, {1000, 40}, {10'000, 900}};
  std::mt19937_64 random(20261225);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period_ns << " ns");
    acquisition::ReadJudge judge{1000.0, c.period_ns};
    judge.Judge(0, 1000.0);  // the first read, on time
    double known = 1000.0, worst = 0, now = 1000.0;
    int64_t known_turn = 0, i = 0;
    uint32_t late = 0;
    for (int look = 0; look < 3000; ++look) {
      const int64_t k = 1 + static_cast<int64_t>(random() % 32);
      // Mostly the loop's own time per read, now and then a hold-up of up to 100 us.
      const double held = random() % 20 == 0 ? double(random() % 100'000) : 0.0;
      i += k;
      now = std::max(now + held + c.turn_ns * double(k), judge.DueOf(i));
      if (random() % 3 == 0) now = std::max(now, judge.DueOf(i) + double(random() % 2000));
      const int64_t n = i - known_turn;
      for (int64_t j = 1; j <= n; ++j) {
        const double behind =
            known + (now - known) / double(n) * double(j) - judge.DueOf(known_turn + j);
        worst = std::max(worst, behind);
        if (behind > c.period_ns / 2) ++late;
      }
      known = now;
      known_turn = i;
      judge.Judge(i, now);
      ASSERT_EQ(judge.late, late) << "look " << look;
      ASSERT_NEAR(judge.worst, worst, 1e-6 * std::max(1.0, worst)) << "look " << look;
    }
    EXPECT_GT(late, 0u);
  }
}

TEST(CaptureQuality, TooManyLateIsMoreThanOnePercentAndTheFiguresSayHowMany) {
  struct Case {
    uint32_t samples, late;
    int64_t worst_ns;
    bool too_many;
    const char* figures;
  };
  const Case cases[] = {
      {40001, 400, 5'000, false, "1.00 % of 40001 reads late, the worst by 5.000 us"},
      {40001, 401, 80'123, true, "1.00 % of 40001 reads late, the worst by 80.123 us"},
      {1000, 250, 1'500, true, "25.00 % of 1000 reads late, the worst by 1.500 us"},
      {1000, 0, 0, false, "0.00 % of 1000 reads late, the worst by 0.000 us"},
  };
  for (const Case& c : cases) {
    acquisition::CaptureState s;
    s.Samples = c.samples;
    s.LateSamples = c.late;
    s.WorstLateNs = c.worst_ns;
    EXPECT_EQ(acquisition::TooManyLate(s.Timing()), c.too_many) << c.figures;
    EXPECT_EQ(acquisition::LateFigures(s.Timing()), c.figures);
  }
}

TEST_F(CaptureFixture, DelayCountForTheTimebase) {
  const double max = std::numeric_limits<int32_t>::max();
  const std::pair<double, int32_t> cases[] = {
      {analyser::kTimebaseNotSet, 0}, {1.0, 0}, {1.25, 0}, {1.2649, 1}, {1.266, 2}, {10.0, 875},
      {1e12, int32_t(max)},           {NAN, 0},
  };
  for (const auto& [timebase, n] : cases) {
    SCOPED_TRACE(timebase);
    EXPECT_EQ(acquisition::DelayCountFor(timebase), n);
  }
}

// Any keyboard interrupt while armed ends the capture: nothing is written, the key goes
// nowhere, and the interrupt mask and vector 9 are back exactly.
TEST_F(CaptureFixture, KeyEventsAbortAndLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    std::vector<uint8_t> scans;
  };
  const Case cases[] = {
      {"a key press", {0x1E}}, {"a key release", {0x9E}}, {"Shift alone", {0x2A}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Put(dir / "log_data", "WVFM\r\n     1.250\r\n120\r\n");
    m->pic().imr = 0xB8;
    const pc::Vector int9 = m->GetVector(9);
    Analyser().acq.TriggerMode = 2;
    port.script = [](size_t) { return uint8_t(0x07); };  // fires on slot 1
    KeyAtRead(500, c.scans);
    acquisition::Capture();
    EXPECT_TRUE(uilib::Lib().Escaped);
    EXPECT_EQ(Get(dir / "log_data"), "WVFM\r\n     1.250\r\n120\r\n");
    EXPECT_EQ(m->pic().imr, 0xB8);
    EXPECT_TRUE(m->GetVector(9) == int9);
    EXPECT_LE(port.times.size(), 503u);
    EXPECT_FALSE(uilib::KeyPressed());
  }
}

TEST_F(CaptureFixture, AnyChangeOnAConstantInputWaitsUntilAKey) {
  Analyser().acq.TriggerMode = 1;
  port.script = [](size_t) { return uint8_t(0x42); };
  KeyAtRead(5000, {0x39});
  acquisition::Capture();
  EXPECT_TRUE(uilib::Lib().Escaped);
  EXPECT_FALSE(fs::exists(dir / "log_data"));
  EXPECT_EQ(analyser::Hardware().SampleIndex, analyser::kAbortSentinel);
  EXPECT_LE(port.times.size(), 5002u);
}

// The abort handler runs at the check point of the pacing wait, after the index step: the
// sample read in that turn must not be stored, at that index or at the sentinel's.
TEST_F(CaptureFixture, NoSampleIsStoredOnceTheAbortHandlerRan) {
  Analyser().acq.TriggerMode = 2;
  Analyser().acq.TriggerValue = 0x10;
  CaptureData().SampleBuffer.fill(0xAA);
  port.script = [](size_t) { return uint8_t(0x11); };  // fires on slot 1
  KeyAtRead(301, {0x1E});                              // read 301 stores slot 555
  acquisition::Capture();
  ASSERT_TRUE(uilib::Lib().Escaped);
  const auto& buf = CaptureData().SampleBuffer;
  EXPECT_EQ(buf[555], 0x11);
  EXPECT_EQ(buf[556], 0xAA);
  EXPECT_EQ(port.times.size(), 303u);
  for (size_t k = 557; k < buf.size(); ++k) ASSERT_EQ(buf[k], 0xAA) << k;
}

TEST_F(CaptureFixture, AKeyThatReachedTheBufferAnyWayDiscardsTheCapture) {
  Analyser().acq.TriggerMode = 2;
  port.script = [](size_t) { return uint8_t(0x00); };
  port.at_read[400] = [this] { Kbd().StoreKey(0x1E61); };
  acquisition::Capture();
  EXPECT_TRUE(uilib::Lib().Escaped);
  EXPECT_EQ(port.times.size(), 2u + 745);  // the capture ran to its end
  EXPECT_FALSE(fs::exists(dir / "log_data"));
}

TEST_F(CaptureFixture, TheTimeDialogIsAskedWhenNoTimebaseIsSet) {
  struct Case {
    const char* name;
    double answer;
    bool cancel;
    double timebase;  // afterwards
    int32_t n;
    bool written;
  };
  const Case cases[] = {
      {"accepted", 10.0, false, 10.0, 875, true},
      {"cancelled", 10.0, true, analyser::kTimebaseNotSet, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    int asked = 0;
    const auto ask = [&](double current) {
      ++asked;
      EXPECT_EQ(current, analyser::kTimebaseNotSet);
      if (c.cancel) uilib::Lib().Escaped = true;
      return c.cancel ? current : c.answer;
    };
    Analyser().acq.TriggerMode = 2;
    acquisition::Capture(ask);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Analyser().acq.Timebase, c.timebase);
    EXPECT_EQ(Analyser().acq.DelayCount, c.n);
    EXPECT_EQ(fs::exists(dir / "log_data"), c.written);
    EXPECT_EQ(port.times.size(), 2u + 745);  // a cancelled dialog still samples
  }
}

TEST_F(CaptureFixture, AHugeTimebaseIsClampedAndAKeyEndsTheWait) {
  Analyser().acq.Timebase = 1e12;
  Analyser().acq.TriggerMode = 1;
  KeyAtRead(1, {0x1E});
  acquisition::Capture();
  EXPECT_EQ(Analyser().acq.DelayCount, std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(uilib::Lib().Escaped);
  EXPECT_EQ(port.times.size(), 3u);  // the turn whose wait the key ended still reads
  // Read 1 came after one period (21 s); the wait for read 2 ended at the key.
  EXPECT_LT(double(m->Now() - CaptureData().StartNs), 1.1 * CaptureData().PeriodNs);
  EXPECT_FALSE(fs::exists(dir / "log_data"));
}

TEST_F(CaptureFixture, WaitingWindowShowsTheTriggerSettingAndNothingIsDrawnWhileArmed) {
  enum Bar { Dark, Yellow, Dotted };
  struct Case {
    int mode;
    uint8_t value;
    std::array<Bar, 4> bars;  // channels 1..4; mode 1 draws none
  };
  const Case cases[] = {
      {2, 0x50, {Dark, Yellow, Dark, Yellow}},
      {3, 33, {Dotted, Dark, Dotted, Dotted}},    // channel 2 on a 1
      {3, 32, {Yellow, Dotted, Yellow, Yellow}},  // channel 2 on a 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << int(c.value));
    pc::Graphics& g = *uilib::Gfx();
    std::vector<uint8_t> before(pc::Graphics::kWidth * pc::Graphics::kHeight);
    g.CopyFrame(before.data());
    Analyser().acq.TriggerValue = c.value;
    acquisition::ShowWaitingWindow(c.mode);
    EXPECT_EQ(uilib::GraphWindowDepth(), 1);
    for (int i = 1; i <= 4; ++i) {
      int dark = 0, yellow = 0, area = 0;
      for (int y = 225; y <= 255; ++y)
        for (int x = i * 25 + 220; x <= i * 25 + 235; ++x, ++area) {
          dark += g.GetPixel(x, y) == 8;
          yellow += g.GetPixel(x, y) == 14;
        }
      SCOPED_TRACE(i);
      switch (c.bars[i - 1]) {
        case Dark:
          EXPECT_EQ(dark, area);
          break;
        case Yellow:
          EXPECT_EQ(yellow, area);
          break;
        case Dotted:
          EXPECT_TRUE(yellow > 0 && yellow < area && dark == 0) << yellow << " of " << area;
          break;
      }
    }
    acquisition::CloseWaitingWindow();
    std::vector<uint8_t> after(before.size());
    g.CopyFrame(after.data());
    EXPECT_EQ(after, before);
    EXPECT_EQ(g.FillPattern(), pc::kFillSolid);
    EXPECT_EQ(g.FillColour(), 7);
  }
  Analyser().acq.TriggerMode = 3;
  acquisition::Capture();
  ASSERT_GT(port.changes.size(), 2u);
  for (uint64_t v : port.changes) ASSERT_EQ(v, port.changes.front());
  EXPECT_EQ(uilib::GraphWindowDepth(), 0);
}

}  // namespace
