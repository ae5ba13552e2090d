#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

struct PicFixture : ::testing::Test {
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  int taken = 0;
  void SetUp() override {
    m.SetVector(8, m.MakeVector([this](pc::Regs&) {
      ++taken;
      // The end of interrupt clears the in-service bit, which the first test checks through isr.
      m.Out(0x20, 0x20);
    }));
  }
};

TEST_F(PicFixture, MaskedRequestIsHeldAndTakenOnceWhenTheMaskClears) {
  m.Out(0x21, 0x01);
  m.RaiseIrq(0);
  m.RaiseIrq(0);
  m.CheckPoint();
  EXPECT_EQ(taken, 0);
  m.Out(0x21, 0x00);
  m.CheckPoint();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(m.pic().isr, 0);
}

TEST_F(PicFixture, NonSpecificEoiClearsHighestInServiceAndNothingWhenNone) {
  pc::Pic p;
  p.isr = 0x06;
  p.NonSpecificEoi();
  EXPECT_EQ(p.isr, 0x04);
  p.isr = 0;
  p.NonSpecificEoi();
  EXPECT_EQ(p.isr, 0);
}

TEST_F(PicFixture, InterruptFlagHoldsRequestsBack) {
  m.Cli();
  m.RaiseIrq(0);
  m.CheckPoint();
  EXPECT_EQ(taken, 0);
  m.Sti();
  m.CheckPoint();
  EXPECT_EQ(taken, 1);
}

TEST_F(PicFixture, ChainedVectorSeesThePreviousHandler) {
  const pc::Vector old = m.GetVector(0x1C);
  int calls = 0;
  m.SetVector(0x1C, m.MakeVector([&](pc::Regs&) { ++calls; }));
  const pc::Vector mine = m.GetVector(0x1C);
  m.SetVector(0x1C, m.MakeVector([&, mine](pc::Regs& r) {
    calls += 10;
    mine(r);
  }));
  pc::Regs r;
  m.Int(0x1C, r);
  EXPECT_EQ(calls, 11);
  m.SetVector(0x1C, old);
  EXPECT_TRUE(m.GetVector(0x1C) == old);
}

TEST(TickTime, TicksComeEvery54925Microseconds) {
  EXPECT_EQ(pc::TickTimeNs(1), 54925493);
  // Computed from the whole count, not as ten rounded ticks, which would give 549254930.
  EXPECT_EQ(pc::TickTimeNs(10), 549254932);
  EXPECT_EQ(pc::TickTimeNs(1193180), 65536LL * 1000000000);
}

}  // namespace
