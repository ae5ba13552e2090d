#include "devices/sigrok_port_byte.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// CH1..CH4 come from the logic channels they were given, in any byte of a wide sample; a CH
// without a channel, or with one beyond the sample's width, is low.
TEST(SigrokLanes, EachChannelReadsItsOwnBitOfTheSample) {
  struct Case {
    const char* name;
    std::vector<int> channels;  // the logic channel of CH1, CH2 ...
    std::vector<uint8_t> sample;
    unsigned high;  // the levels CH1..CH4 get (bit i: CH i + 1)
  };
  const Case cases[] = {
      {"first four, all set", {0, 1, 2, 3}, {0x0F}, 0xF},
      {"first four, bits above them only", {0, 1, 2, 3}, {0xF0}, 0x0},
      {"in reverse", {3, 2, 1, 0}, {0x01}, 0x8},
      {"in the second byte", {9, 8}, {0xFF, 0x02}, 0x1},
      {"the sixteenth channel", {15, 0, 7}, {0x80, 0x80}, 0x5},
      {"no channel for CH3 and CH4", {4, 5}, {0xFF}, 0x3},
      {"a channel beyond the sample", {12, 0}, {0x01}, 0x2},
      {"one channel twice", {6, 6}, {0x40}, 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices::SigrokLanes lanes;
    for (size_t i = 0; i < c.channels.size(); i++) lanes.Set(static_cast<int>(i), c.channels[i]);
    const uint8_t b = lanes.PortByte(c.sample.data(), static_cast<unsigned>(c.sample.size()));
    EXPECT_EQ(b, devices::SigrokPortByte(c.high));
    EXPECT_EQ(pc::HighLevels(b), c.high);
  }
}

}  // namespace
