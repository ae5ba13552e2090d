// The simulated probe: a port device at the input port whose sample byte is computed from
// machine time, four channels of test signals (see Config::DefaultChannels in pc/pc.h), and
// the output port below it, which keeps the last byte written.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

class SimProbe : public PortDevice, public Machine::PartBase {
 public:
  SimProbe(Machine& m, const Config& cfg);
  // The sample byte at machine time ns: channels 1..4 in bits 6..3 (clear = high level),
  // bits 7 and 2..0 from probe_other_bits.
  uint8_t SampleAt(int64_t ns) const;
  // The first time after ns at which a bit of `mask` changes (INT64_MAX: never): every byte
  // from ns up to it has the bits of `mask` as at ns.
  int64_t NextChange(int64_t ns, uint8_t mask) const;
  // Input port: SampleAt(now). Output port (input port - 1): the last byte written.
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  int64_t BusTimeNs() const override { return bus_time_ns_; }

  // Program thread only (tests change signals between reads).
  void SetChannel(int channel, const ChannelSignal& s);  // channel 1..4; others are ignored
  ChannelSignal channel(int channel) const;              // channel 1..4
  void SetOtherBits(uint8_t v);
  void SetBusTimeNs(int64_t ns) { bus_time_ns_ = ns; }
  uint8_t output() const { return output_; }
  uint16_t input_port() const { return port_; }

 private:
  // A square wave as a phase accumulator: the position in the period is (ns * step - offset)
  // modulo 2^64, so one multiplication per channel, and a frequency that does not divide a
  // second keeps its phase over days (the step is exact to 2^-64 periods per ns).
  struct Square {
    uint8_t bit = 0;      // the channel's bit in the sample byte
    uint64_t step = 0;    // periods per ns, times 2^64 (rounded up)
    uint64_t high = 0;    // end of the high share, times 2^64
    uint64_t offset = 0;  // start of the first period, times 2^64 (rounded down)
  };
  void Prepare();

  Machine& m_;
  uint16_t port_;
  std::array<ChannelSignal, 4> sig_;
  uint8_t other_ = 0;
  uint8_t fixed_ = 0;              // bits of the High / Low channels and the other bits
  std::array<Square, 4> squares_;  // the Square channels, first `square_count_` used
  int square_count_ = 0;
  uint8_t output_ = 0;
  int64_t bus_time_ns_ = 1000;
};

// Adds the probe and maps its two ports when cfg.probe is "sim"; nullptr otherwise, after
// handing any setting but "none" to cfg.attach_probe when there is one.
SimProbe* AttachProbe(Machine& m, const Config& cfg);

}  // namespace pc
