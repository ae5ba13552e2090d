// A device's logic samples as the analyser's port byte: where CH1..CH4 are in a sample of the
// device's logic channels, and the byte a sample becomes (the layout of pc/port_byte.h, with
// the bits of no channel set). The device's acquisitions and the session-file reader both
// turn samples into bytes here.
#pragma once

#include <cstdint>

#include "pc/port_byte.h"

namespace devices {

// Bits 7 and 2..0 of a device's port byte. With them set the byte is 135..255 and never 254
// (the capture's empty-slot marker), so every sample keeps its place in a capture file.
constexpr uint8_t kSigrokOtherBits = static_cast<uint8_t>(~pc::kChannelBits);

// The port byte for the levels of CH1..CH4 (bit i of `high` set = channel i + 1 high).
constexpr uint8_t SigrokPortByte(unsigned high) {
  return pc::PortByte(high, kSigrokOtherBits);
}

// CH1..CH4 in the device's logic samples: each is one logic channel (its bit in a sample) or
// none, and then low.
class SigrokLanes {
 public:
  // CH `ch` + 1 (ch 0..3) is the logic channel of that index (bit index % 8 of byte index / 8).
  void Set(int ch, int index) {
    lanes_[ch].byte = static_cast<unsigned>(index) / 8;
    lanes_[ch].mask = static_cast<uint8_t>(1u << (index % 8));
  }
  // The port byte of one sample `width` bytes wide; a channel beyond the sample is low.
  uint8_t PortByte(const uint8_t* sample, unsigned width) const {
    unsigned high = 0;
    for (int c = 0; c < 4; c++) {
      const Lane& ln = lanes_[c];
      if (ln.mask != 0 && ln.byte < width && (sample[ln.byte] & ln.mask)) high |= 1u << c;
    }
    return SigrokPortByte(high);
  }

 private:
  struct Lane {
    unsigned byte = 0;
    uint8_t mask = 0;  // 0: no channel
  };
  Lane lanes_[4];
};

}  // namespace devices
