// The idle path of the real-time hosts (RealTimeLink), run on a virtual clock so that what a
// waiting program sees can be checked in machine time: the idle CPU halts until the next
// timed event or input instead of polling on, input is taken at once, and the tick keeps its
// times.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "hosts/host_common.h"
#include "pc/bios_data.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/timer.h"

namespace {

constexpr int64_t kMs = 1'000'000;

struct IdleWaitFixture : ::testing::Test {
  pc::Config cfg;
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  hosts::RealTimeLink link{m};
  std::vector<int64_t> ticks;  // machine time of each interrupt 1Ch call

  void SetUp() override {
    pc::AttachBiosData(m, cfg);
    pc::AttachTimer(m, cfg);
    pc::AttachKeyboard(m, cfg);
    m.SetVector(0x1C, m.MakeVector([this](pc::Regs&) { ticks.push_back(m.Now()); }));
    m.SetHostLink(&link);
  }
  void TearDown() override { m.SetHostLink(nullptr); }

  // fn runs once at machine time t (a device with a timed event, or a person at the keys).
  void At(int64_t t, std::function<void()> fn) {
    auto done = std::make_shared<bool>(false);
    m.AddServiceHook([this, t, fn, done] {
      if (*done) return;
      if (m.Now() < t) {
        m.ScheduleAt(t);
        return;
      }
      *done = true;
      fn();
    });
    m.ScheduleAt(t);
  }
  void PressA() {
    m.Part<pc::Keyboard>()->PostScan(0x1E);
    m.Part<pc::Keyboard>()->PostScan(0x9E);
  }

  // The program: polls interrupt 16h function 01h until a key comes or max_polls polls were
  // made; returns the polls and the time the key was seen (-1: none).
  struct Seen {
    int64_t polls = 0;
    int64_t at = -1;
  };
  Seen PollForKey(int64_t max_polls) {
    Seen s;
    while (s.polls < max_polls) {
      pc::Regs r;
      r.ax = 0x0100;
      m.Int(0x16, r);
      ++s.polls;
      if (!r.zf) {
        s.at = m.Now();
        break;
      }
    }
    return s;
  }
};

// A program waiting a second for a key: the CPU halts between the ticks (a few polls each, not
// half a million), the tick and its hook come at their own times, and the key pressed at 1 s
// is taken within a millisecond of machine time.
TEST_F(IdleWaitFixture, AWaitingProgramHaltsUntilTheTickOrAKeyAndTheTickKeepsItsTimes) {
  const int64_t press = 1000 * kMs;
  At(press, [this] { PressA(); });
  const Seen s = PollForKey(20000);
  ASSERT_GE(s.at, 0) << "no key within " << s.polls << " polls";
  EXPECT_GE(s.at, press);
  EXPECT_LT(s.at, press + kMs);
  // 18 ticks before 1 s, each followed by the idle threshold's polls and one halt.
  EXPECT_LT(s.polls, 19 * (m.idle_threshold + 10));
  ASSERT_EQ(ticks.size(), 18u);
  for (size_t k = 0; k < ticks.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const int64_t due = pc::TickTimeNs(static_cast<int64_t>(k) + 1);
    EXPECT_GE(ticks[k], due);
    EXPECT_LT(ticks[k], due + 20'000);  // the check point after the halt, no more
  }
  EXPECT_EQ(m.Peek32(pc::Machine::Bda(pc::bda::kTickCount)), 18u);
}

// Every halt of the CPU tells the host, not only the input poll's: a window whose loop sleeps
// while the program is halted would otherwise poll on through a line editor's timed waits
// between its cursor flips. Both ways to halt: the poll for a key and a timed wait.
TEST_F(IdleWaitFixture, EveryHaltMarksTheProgramHaltedAndCallsTheHaltHook) {
  struct Halt {
    const char* what;
    std::function<void()> wait;
  };
  const Halt halts[] = {
      {"the poll for a key", [this] { PollForKey(m.idle_threshold + 5); }},
      {"a timed wait",
       [this] {
         m.ScheduleAt(m.Now() + 20 * kMs);
         m.IdleWait(20 * kMs);
         m.CheckPoint(0);
       }},
  };
  for (const Halt& h : halts) {
    SCOPED_TRACE(h.what);
    int calls = 0, halted_in_call = 0;
    link.SetOnHalt([&] {
      ++calls;
      halted_in_call += link.halted();
    });
    h.wait();
    EXPECT_GE(calls, 1) << "the host was not told of the halt";
    EXPECT_EQ(halted_in_call, calls) << "the hook came while the program was not marked halted";
    EXPECT_FALSE(link.halted()) << "still marked halted after the wait";
  }
  link.SetOnHalt(nullptr);
}

// Without a timed event a halt lasts RealTimeLink::kMaxWaitNs at most, and each one counts for
// the polls it stood for, so a loop that counts its polls keeps its pace.
TEST(IdleWaitNoTimer, AHaltCountsForThePollsItStoodFor) {
  pc::Config cfg;
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  hosts::RealTimeLink link{m};
  pc::AttachBiosData(m, cfg);
  pc::AttachKeyboard(m, cfg);
  m.SetHostLink(&link);
  const int64_t w0 = m.WaitedPolls();
  const int64_t t0 = m.Now();
  for (int i = 0; i < 200; ++i) {
    pc::Regs r;
    r.ax = 0x0100;
    m.Int(0x16, r);
    ASSERT_TRUE(r.zf);
  }
  // Polls 50 to 200 each halt for the longest wait (the first 49 are the idle threshold's).
  const int64_t halts = 200 - m.idle_threshold + 1;
  const int64_t elapsed = m.Now() - t0;
  EXPECT_GE(elapsed, halts * hosts::RealTimeLink::kMaxWaitNs);
  EXPECT_LT(elapsed, (halts + 1) * hosts::RealTimeLink::kMaxWaitNs);
  EXPECT_EQ(m.WaitedPolls() - w0,
            halts * hosts::RealTimeLink::kMaxWaitNs / pc::Machine::kIdlePollNs);
  m.SetHostLink(nullptr);
}

// Input from another thread wakes a real-clock CPU out of its halt at once.
TEST(IdleWaitRealClock, InputFromAnotherThreadEndsTheHalt) {
  pc::Machine m{std::make_unique<pc::RealClock>()};
  std::thread typist([&m] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m.RaisePending();
  });
  const int64_t waited = m.IdleWait(60'000 * kMs);
  typist.join();
  EXPECT_GE(waited, 10 * kMs);
  EXPECT_LT(waited, 10'000 * kMs);  // woken, not the minute's end
}

// The scheduled times under the real clock: a busy CPU gets the pending word at the time from
// the timer's thread, which a new time does not wake; a halted CPU wakes at the time by itself
// and the thread sleeps on. Neither comes before the time.
TEST(IdleWaitRealClock, ScheduledTimesComeOnTimeAndWakeTheTimersThreadOnlyWhenTheCpuRuns) {
  pc::Machine m{std::make_unique<pc::RealClock>()};
  std::vector<int64_t> served;
  m.AddServiceHook([&] { served.push_back(m.Now()); });
  const auto serve = [&] { m.CheckPoint(0); };  // a pending word is served here

  // Busy: the time moved earlier ten times, then passed while the CPU runs.
  uint64_t w0 = m.TimerWakeups();
  int64_t t = m.Now() + 50 * kMs;
  for (int i = 0; i < 10; ++i) m.ScheduleAt(t - i * kMs);
  t -= 9 * kMs;
  while (m.Now() < t + 20 * kMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  serve();
  ASSERT_EQ(served.size(), 1u) << "the word was not raised";
  EXPECT_GE(served[0], t);
  EXPECT_EQ(m.TimerWakeups() - w0, 1u) << "the thread woke for something but the time";

  // Halted: the CPU wakes at the time, the thread does not.
  w0 = m.TimerWakeups();
  t = m.Now() + 30 * kMs;
  m.ScheduleAt(t);
  const int64_t waited = m.IdleWait(2'000 * kMs);
  serve();
  ASSERT_EQ(served.size(), 2u) << "the word was not raised";
  EXPECT_GE(served[1], t);
  EXPECT_LT(waited, 1'000 * kMs) << "the halt did not end at the time";
  EXPECT_EQ(m.TimerWakeups(), w0);
}

}  // namespace
