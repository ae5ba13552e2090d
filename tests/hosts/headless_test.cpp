#include "hosts/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "pc/machine.h"
#include "rtl/halt.h"

namespace {

constexpr int64_t kMs = 1000000;

// A program that reads keys through interrupt 16h (function 01h to wait, 00h to read) and
// keeps them; Esc ends it normally, "~" with Halt(3). An exit procedure counts its runs.
struct EchoFixture : ::testing::Test {
  hosts::Headless h;
  std::vector<uint16_t> keys;
  int exit_runs = 0;

  void StartEcho() {
    ASSERT_TRUE(h.Start([this] {
      rtl::AddExitProc([this] { ++exit_runs; });
      for (;;) {
        pc::Regs r;
        r.ax = 0x0100;
        pc::M().Int(0x16, r);
        if (r.zf) continue;
        r.ax = 0x0000;
        pc::M().Int(0x16, r);
        keys.push_back(r.ax);
        if (r.al() == 27) return;
        if (r.al() == '~') rtl::Halt(3);
        Show(r.al() == '#' ? 0x84 : r.al());  // '#' shows as cp437 "ä"
      }
    }));
  }

  // Writes a character at the cursor with the BIOS teletype call.
  static void Show(uint8_t ch) {
    if (ch == 0) return;
    pc::Regs r;
    r.ax = static_cast<uint16_t>(0x0E00 | ch);
    pc::M().Int(0x10, r);
  }
};

TEST_F(EchoFixture, KeysArriveInOrderAsTheBiosReportsThem) {
  StartEcho();
  EXPECT_FALSE(h.Finished());
  h.Key("Enter");
  h.Key("F1");
  h.Key("Ctrl+Home");
  h.Key("Alt+X");
  h.Key("Home");
  h.Key("Kp7");
  h.Type("aB!");
  ASSERT_TRUE(h.RunUntilIdle());
  const std::vector<uint16_t> want = {0x1C0D, 0x3B00, 0x7700, 0x2D00, 0x4700,
                                      0x4700, 0x1E61, 0x3042, 0x0221};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(h.QueuedInput(), 0u);
}

TEST_F(EchoFixture, ScreenShowsWhatTheProgramWroteAsUtf8) {
  StartEcho();
  h.Type("Hi #");
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_EQ(h.CharAt(1, 1), 'H');
  EXPECT_EQ(h.CharAt(4, 1), 0x84);
  EXPECT_EQ(h.AttrAt(1, 1), 0x07);
  EXPECT_EQ(h.CharAt(0, 1), 0);  // outside the screen
  EXPECT_EQ(h.AttrAt(81, 1), 0);
  EXPECT_EQ(h.AttrAt(1, 26), 0);
  EXPECT_EQ(h.Line(1), "Hi \xC3\xA4" + std::string(76, ' '));
  EXPECT_TRUE(h.ScreenContains("Hi \xC3\xA4"));
  EXPECT_FALSE(h.ScreenContains("Hi #"));
  const std::string screen = h.ScreenText();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 24);
  EXPECT_EQ(screen.size(), 25u * 80 + 24 + 1);  // "ä" takes two bytes
  EXPECT_EQ(h.Line(25), std::string(80, ' '));
}

TEST_F(EchoFixture, TypingMoreThanTheRingHoldsLosesNothing) {
  StartEcho();
  const std::string text = "the quick brown fox jumps over the lazy dog 0123456789";
  h.Type(text);
  ASSERT_TRUE(h.RunUntilIdle());
  std::string got;
  for (uint16_t k : keys) got += static_cast<char>(k & 0xFF);
  EXPECT_EQ(got, text);
}

TEST_F(EchoFixture, InputWaitsForTheNextRun) {
  StartEcho();
  h.Key("A");
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(h.QueuedInput(), 1u);
  h.RunUntilIdle();
  EXPECT_EQ(keys.size(), 1u);
}

TEST_F(EchoFixture, UnknownInputIsRefusedWithoutQueueingAnything) {
  StartEcho();
  EXPECT_THROW(h.Key("Ctrl+Nothing"), std::invalid_argument);
  EXPECT_THROW(h.Type("ab\xC3\xA4"), std::invalid_argument);
  EXPECT_EQ(h.QueuedInput(), 0u);
}

TEST_F(EchoFixture, WaitLetsExactlyThatMuchVirtualTimePass) {
  StartEcho();
  for (int64_t ms : {0, 1, 250, 3000}) {
    SCOPED_TRACE(ms);
    const int64_t before = h.machine().Now();
    h.Wait(ms);
    const int64_t passed = h.machine().Now() - before;
    EXPECT_GE(passed, ms * kMs);
    EXPECT_LT(passed, ms * kMs + kMs / 10);
    EXPECT_FALSE(h.Finished());
  }
}

TEST_F(EchoFixture, KeysQueuedBeforeAWaitAreReadDuringIt) {
  StartEcho();
  h.Type("xyz");
  h.Wait(100);
  EXPECT_EQ(keys.size(), 3u);
}

TEST(Headless, ProgramEndingByItselfGivesItsExitCode) {
  struct Case {
    const char* key;
    int code;
  };
  for (const Case& c : {Case{"Esc", 0}, Case{"Q", 3}}) {
    SCOPED_TRACE(c.key);
    hosts::Headless local;
    int runs = 0;
    local.Start([&] {
      rtl::AddExitProc([&] { ++runs; });
      for (;;) {
        pc::Regs r;
        pc::M().Int(0x16, r);  // function 00h: wait for a key
        if (r.al() == 27) return;
        if (r.al() == 'q') rtl::Halt(3);
      }
    });
    local.Key(c.key);
    EXPECT_TRUE(local.RunUntilIdle());
    EXPECT_TRUE(local.Finished());
    EXPECT_EQ(local.ExitCode(), c.code);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(local.Finish(), c.code);
    EXPECT_FALSE(local.ended_by_input_end());
  }
}

TEST_F(EchoFixture, EndOfInputEndsAWaitingProgramThroughItsExitProcedures) {
  StartEcho();
  h.Type("ab");
  EXPECT_EQ(h.Finish(), 0);
  EXPECT_TRUE(h.Finished());
  EXPECT_TRUE(h.ended_by_input_end());
  EXPECT_EQ(exit_runs, 1);
  EXPECT_EQ(keys.size(), 2u);  // input queued before the end is still read
  EXPECT_EQ(h.Finish(), 0);    // a second end changes nothing
  EXPECT_EQ(exit_runs, 1);
}

TEST(Headless, BusyProgramStopsAtTheTimeLimitAndEndsCleanly) {
  hosts::Headless h;
  bool exit_ran = false;
  int64_t turns = 0;
  ASSERT_FALSE(h.Start(
      [&] {
        rtl::AddExitProc([&] { exit_ran = true; });
        for (;;) {
          pc::M().CheckPoint();
          ++turns;
        }
      },
      500));
  EXPECT_TRUE(h.timed_out());
  EXPECT_GE(h.machine().Now(), 500 * kMs);
  EXPECT_LT(h.machine().Now(), 501 * kMs);
  const int64_t seen = turns;
  EXPECT_FALSE(h.RunUntilIdle(100));
  EXPECT_GT(turns, seen);
  h.Wait(100);  // a busy program is stopped at the target time too
  EXPECT_FALSE(h.timed_out());
  EXPECT_GE(h.machine().Now(), 700 * kMs);
  EXPECT_LT(h.machine().Now(), 701 * kMs);
  EXPECT_EQ(h.Finish(), 0);
  EXPECT_TRUE(h.ended_by_input_end());
  EXPECT_TRUE(exit_ran);
}

// A busy program sees a key through the keyboard interrupt without polling for it.
TEST(Headless, BusyProgramGetsTheFirstKeyAtOnce) {
  hosts::Headless h;
  ASSERT_FALSE(h.Start(
      [&] {
        pc::Machine& m = pc::M();
        while (m.Peek16(pc::Machine::Bda(0x1A)) == m.Peek16(pc::Machine::Bda(0x1C))) m.CheckPoint();
      },
      100));
  h.Key("Esc");
  EXPECT_TRUE(h.RunUntilIdle(100));
  EXPECT_TRUE(h.Finished());
  EXPECT_FALSE(h.ended_by_input_end());
}

// A program that measures while it waits for a key tells the machine at each poll that finds
// none (MeasuringPoll). A run until idle stops at the first such poll; a Wait lets exactly the
// program's own time pass, every step of it run (the clock never jumps as for an idle
// program); keys reach it as they reach a waiting program.
TEST(Headless, MeasuringProgramWaitsWithoutTheClockJumping) {
  hosts::Headless h;
  int64_t turns = 0;
  std::vector<uint16_t> keys;
  ASSERT_TRUE(h.Start([&] {
    pc::Machine& m = pc::M();
    for (;;) {
      m.CheckPoint();  // one step of the measurement
      ++turns;
      pc::Regs r;
      r.ax = 0x0100;
      m.Int(0x16, r);
      if (r.zf) {
        m.MeasuringPoll();
        continue;
      }
      r.ax = 0x0000;
      m.Int(0x16, r);
      keys.push_back(r.ax);
      if (r.al() == 27) return;
    }
  })) << "no hand-over at the first poll";
  EXPECT_EQ(turns, 1);
  const int64_t start = h.machine().Now(), turns_before = turns;
  h.Wait(100);
  const int64_t passed = h.machine().Now() - start;
  EXPECT_GE(passed, 100 * kMs);
  EXPECT_LT(passed, 100 * kMs + kMs / 10);
  // A turn costs a check point and an interrupt 16h call; the timer ticks add a little.
  const pc::VirtualCosts costs;
  const double full = double(passed) / double(costs.checkpoint + costs.service_call);
  EXPECT_GT(double(turns - turns_before), 0.99 * full);
  EXPECT_LE(double(turns - turns_before), full + 1);
  h.Key("x");
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_FALSE(h.Finished());
  EXPECT_EQ(keys, std::vector<uint16_t>{0x2D78});
  h.Key("Esc");
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_TRUE(h.Finished());
  EXPECT_FALSE(h.ended_by_input_end());
}

TEST(Headless, ExceptionFromTheProgramIsReportedNotThrown) {
  hosts::Headless h;
  h.Start([] { throw std::runtime_error("disk on fire"); });
  EXPECT_TRUE(h.Finished());
  EXPECT_EQ(h.ExitCode(), 255);
  EXPECT_EQ(h.error(), "disk on fire");
}

TEST(Headless, MousePositionAndButtonsReachTheDriver) {
  hosts::Headless h;
  std::vector<std::array<int, 3>> seen;  // buttons, x, y as function 3 reports them
  h.Start([&] {
    pc::Regs r;
    r.ax = 0;
    pc::M().Int(0x33, r);
    int last = -1;
    for (;;) {
      r.ax = 3;
      pc::M().Int(0x33, r);
      const int now = r.bx * 1000000 + r.cx * 1000 + r.dx;
      if (now != last) seen.push_back({r.bx, r.cx, r.dx});
      last = now;
    }
  });
  seen.clear();
  h.Mouse(100, 40, 1);
  h.RunUntilIdle();
  h.Mouse(100, 40, 0);
  h.RunUntilIdle();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::array<int, 3>{1, 100, 40}));
  EXPECT_EQ(seen[1], (std::array<int, 3>{0, 100, 40}));
}

TEST(Headless, FinishWithoutStartAndDestructionWhileWaitingAreSafe) {
  {
    hosts::Headless h;
    EXPECT_EQ(h.Finish(), -1);
  }
  {
    hosts::Headless h;
    h.Start([] {
      for (;;) {
        pc::Regs r;
        pc::M().Int(0x16, r);
      }
    });
    h.Type("abc");
  }  // the destructor ends the program
}

}  // namespace
