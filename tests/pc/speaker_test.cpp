/*
 * Checks the speaker's state and its log of tone changes, driven by Sound and NoSound and by
 * writes to port 61h. The keyboard is attached as well, because its acknowledge pulse goes through
 * bit 7 of that port.
 */
#include "pc/speaker.h"

#include <gtest/gtest.h>

#include "pc/bios_data.h"
#include "pc/keyboard.h"

namespace {

using Events = std::vector<pc::SpeakerEvent>;

struct SpeakerFixture : ::testing::Test {
  pc::Config cfg;
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  pc::Speaker* spk = nullptr;
  void SetUp() override {
    pc::AttachBiosData(m, cfg);
    pc::AttachKeyboard(m, cfg);
    spk = &pc::AttachSpeaker(m, cfg);
  }
};

TEST_F(SpeakerFixture, ToneChangesAreLoggedWithTheirTimes) {
  spk->Sound(440);
  m.AdvanceVirtual(10000000);
  spk->Sound(440);  // no change
  EXPECT_TRUE(spk->on());
  EXPECT_EQ(spk->hz(), 440u);
  spk->Sound(880);
  m.AdvanceVirtual(5000000);
  spk->NoSound();
  spk->NoSound();  // no change
  EXPECT_FALSE(spk->on());
  spk->Sound(0);  // silence too
  // Six calls leave three entries, since only a change is logged; silence is logged as 0 Hz.
  EXPECT_EQ(spk->log(), (Events{{0, 440}, {10000000, 880}, {15000000, 0}}));
  spk->ClearLog();
  EXPECT_TRUE(spk->log().empty());
}

TEST_F(SpeakerFixture, LogKeepsTheLastEntries) {
  // Seven more than the log holds, so entries 0 to 6 drop out and the oldest left is number 7, at
  // 7 * 1000 ns with 107 Hz.
  const size_t n = pc::Speaker::kLogSize + 7;
  for (size_t i = 0; i < n; ++i) {
    spk->Sound(100 + static_cast<unsigned>(i));
    m.AdvanceVirtual(1000);
  }
  const Events log = spk->log();
  ASSERT_EQ(log.size(), pc::Speaker::kLogSize);
  EXPECT_EQ(log.front(), (pc::SpeakerEvent{7000, 107}));
  EXPECT_EQ(log.back().hz, 100 + n - 1);
}

TEST_F(SpeakerFixture, PortGateSwitchesTheLastFrequency) {
  // NoSound leaves 1200 Hz remembered, which the port gate can then switch on again.
  spk->Sound(1200);
  spk->NoSound();
  spk->ClearLog();
  struct Case {
    uint8_t port_b;
    bool on;
  };
  const Case cases[] = {
      {0x03, true},                  // gate and data: tone
      {0x83, true},                  // acknowledge pulse of the keyboard leaves the tone alone
      {0x03, true},  {0x01, false},  // data off
      {0x02, false}, {0x00, false}, {0x03, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.port_b));
    m.Out(0x61, c.port_b);
    EXPECT_EQ(spk->on(), c.on);
    EXPECT_EQ(m.In(0x61), c.port_b);
  }
  EXPECT_EQ(spk->hz(), 1200u);
  const Events log = spk->log();
  // Eight port writes, or seven distinct steps of the table, change the tone only at the first
  // 03h, at 01h and at the last 03h.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].hz, 1200u);
  EXPECT_EQ(log[1].hz, 0u);
  EXPECT_EQ(log[2].hz, 1200u);
}

}  // namespace
