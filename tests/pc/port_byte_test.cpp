#include "pc/port_byte.h"

#include <gtest/gtest.h>

#include <memory>

#include "pc/probe.h"

namespace {

using Kind = pc::ChannelSignal::Kind;

// The channels' bits are those every capture file holds (CH1 on bit 6 .. CH4 on bit 3), and a
// byte goes to levels and back unchanged, the bits outside the channels untouched.
TEST(PortByte, LevelsAndBytesGoBothWays) {
  const uint8_t bits[] = {0x40, 0x20, 0x10, 0x08};
  for (int c = 1; c <= pc::kProbeChannels; ++c) EXPECT_EQ(pc::ChannelBit(c), bits[c - 1]) << c;
  EXPECT_EQ(pc::kChannelBits, 0x78);
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const uint8_t byte = static_cast<uint8_t>(b);
    const unsigned high = pc::HighLevels(byte);
    EXPECT_EQ(pc::PortByte(high, byte), byte);
    for (int c = 1; c <= pc::kProbeChannels; ++c) {
      EXPECT_EQ(pc::ChannelHigh(byte, c), (high >> (c - 1) & 1) != 0);
      EXPECT_EQ(pc::ChannelHigh(byte, c), (byte & bits[c - 1]) == 0);  // a clear bit is high
    }
  }
  for (unsigned high = 0; high < 16; ++high) {
    EXPECT_EQ(pc::HighLevels(pc::PortByte(high, 0xFF)), high);
  }
}

// The simulated probe puts each channel's level where the layout says.
TEST(PortByte, TheSimulatedProbeUsesTheLayout) {
  for (unsigned high = 0; high < 16; ++high) {
    SCOPED_TRACE(high);
    pc::Config cfg;
    cfg.probe_other_bits = 0x85;
    for (int c = 0; c < 4; ++c) cfg.channels[c].kind = (high >> c & 1) ? Kind::High : Kind::Low;
    pc::Machine m(std::make_unique<pc::VirtualClock>());
    pc::SimProbe* probe = pc::AttachProbe(m, cfg);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->SampleAt(0), pc::PortByte(high, 0x85));
  }
}

}  // namespace
