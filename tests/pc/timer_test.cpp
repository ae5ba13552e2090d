/*
 * Checks that timer ticks come at their exact machine times and what becomes of them while
 * interrupts are held back. A tick raises interrupt 8, whose handler adds to the count in the BIOS
 * data and calls interrupt 1Ch, where the fixture notes the time. The clock moves only through
 * AdvanceVirtual and check points.
 */
#include "pc/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/bios_data.h"

namespace {

struct TimerFixture : ::testing::Test {
  pc::Config cfg;
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  std::vector<int64_t> user_ticks;  // machine time of each interrupt 1Ch call
  void SetUp() override {
    pc::AttachBiosData(m, cfg);
    pc::AttachTimer(m, cfg);
    m.SetVector(0x1C, m.MakeVector([this](pc::Regs&) { user_ticks.push_back(m.Now()); }));
  }
  uint32_t TickCount() const { return m.Peek32(pc::Machine::Bda(pc::bda::kTickCount)); }
};

TEST_F(TimerFixture, TicksComeAtTheirTimes) {
  struct Case {
    int64_t until_ns;
    size_t ticks;
  };
  const Case cases[] = {
      {54925492, 0},                               // one nanosecond before the first tick
      {54925493, 1},                               // the first tick
      {1000000000, 18},                            // 18.2 per second
      {10000000000, 182}, {3600000000000, 65543},  // one hour: 65543.3 ticks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.until_ns);
    // The table holds times since the start, so each case advances by the difference and the ticks
    // add up over the cases.
    m.AdvanceVirtual(c.until_ns - m.Now());
    EXPECT_EQ(user_ticks.size(), c.ticks);
    EXPECT_EQ(TickCount(), c.ticks);
  }
  // Entry k is tick k + 1. Every 997th entry is looked at, enough to show drift over the hour.
  for (size_t k = 0; k < user_ticks.size(); k += 997) {
    SCOPED_TRACE(k);
    EXPECT_EQ(user_ticks[k], pc::TickTimeNs(static_cast<int64_t>(k) + 1));
  }
  EXPECT_EQ(m.pic().isr, 0) << "the interrupt 8 handler sends its end of interrupt";
}

TEST_F(TimerFixture, CheckPointsDeliverTicksLikeAdvancing) {
  // A program that only makes check points sees the same ticks, at the check point after each.
  while (m.Now() < 200000000) m.CheckPoint(1000);
  // Ticks fall at about 54.9, 109.9 and 164.8 ms; the fourth would come at 219.7 ms.
  ASSERT_EQ(user_ticks.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_GE(user_ticks[k], pc::TickTimeNs(k + 1));
    EXPECT_LT(user_ticks[k], pc::TickTimeNs(k + 1) + 1000);
  }
}

TEST_F(TimerFixture, MaskedTicksAreHeldAndTakenOnceWhenTheMaskClears) {
  m.Out(0x21, 0x01);
  // Five ticks pass under the mask but leave a single pending request, so the count ends at 1 and
  // the other four are lost.
  m.AdvanceVirtual(pc::TickTimeNs(5));
  EXPECT_TRUE(user_ticks.empty());
  EXPECT_EQ(TickCount(), 0u);
  m.Out(0x21, 0x00);
  m.CheckPoint();
  EXPECT_EQ(user_ticks.size(), 1u);
  EXPECT_EQ(TickCount(), 1u);
  // Later ticks keep their own times.
  m.AdvanceVirtual(pc::TickTimeNs(6) - m.Now());
  EXPECT_EQ(user_ticks.size(), 2u);
  EXPECT_EQ(user_ticks.back(), pc::TickTimeNs(6));
}

TEST_F(TimerFixture, DisabledInterruptsHoldTheTickBack) {
  m.Cli();
  m.AdvanceVirtual(pc::TickTimeNs(2));
  EXPECT_TRUE(user_ticks.empty());
  m.Sti();
  m.CheckPoint();
  EXPECT_EQ(user_ticks.size(), 1u);
}

TEST_F(TimerFixture, CountRollsOverAtMidnight) {
  // Two ticks short of a full day, 1800B0h. The first tick gives 1800AFh, and the second sets the
  // count to 0 and the midnight byte to 1.
  m.Poke32(pc::Machine::Bda(pc::bda::kTickCount), 0x1800AE);
  m.AdvanceVirtual(pc::TickTimeNs(1));
  EXPECT_EQ(TickCount(), 0x1800AFu);
  EXPECT_EQ(m.Peek8(pc::Machine::Bda(pc::bda::kMidnight)), 0);
  m.AdvanceVirtual(pc::TickTimeNs(2) - m.Now());
  EXPECT_EQ(TickCount(), 0u);
  EXPECT_EQ(m.Peek8(pc::Machine::Bda(pc::bda::kMidnight)), 1);
}

}  // namespace
