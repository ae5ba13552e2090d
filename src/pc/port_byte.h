// The probe's byte at the input port: CH1..CH4 on bits 6..3, a clear bit for the high level;
// bits 7 and 2..0 belong to no channel. Everything that turns levels into port bytes or port
// bytes into levels (the probes, the analyser, the formats, the screens, batch mode) takes
// the layout from here.
#pragma once

#include <cstdint>

namespace pc {

constexpr int kProbeChannels = 4;

// The bit of channel 1..4.
constexpr uint8_t ChannelBit(int channel) {
  return static_cast<uint8_t>(0x80 >> channel);
}

// The bits of all four channels.
constexpr uint8_t kChannelBits = ChannelBit(1) | ChannelBit(2) | ChannelBit(3) | ChannelBit(4);

// Whether channel 1..4 of a port byte is at the high level.
constexpr bool ChannelHigh(uint8_t byte, int channel) {
  return (byte & ChannelBit(channel)) == 0;
}

// The levels of a port byte as a logic analyser's sample: bit c set = channel c + 1 high.
constexpr unsigned HighLevels(uint8_t byte) {
  unsigned high = 0;
  for (int c = 1; c <= kProbeChannels; ++c)
    if (ChannelHigh(byte, c)) high |= 1u << (c - 1);
  return high;
}

// The port byte of such levels, with the bits of `other` outside kChannelBits as they are.
constexpr uint8_t PortByte(unsigned high, uint8_t other = 0) {
  uint8_t b = static_cast<uint8_t>(other & ~kChannelBits);
  for (int c = 1; c <= kProbeChannels; ++c)
    if (!(high & (1u << (c - 1)))) b |= ChannelBit(c);
  return b;
}

}  // namespace pc
