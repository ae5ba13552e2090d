/*
 * Checks the simulated probe, whose four channels are waves computed from machine time and read as
 * bits of an input port. SampleAt and NextChange are asked directly about chosen times, while the
 * port tests go through the machine, where a read also costs bus time. The last tests cover which
 * settings AttachProbe answers itself and which it passes to a factory.
 */
#include "pc/probe.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Kind = pc::ChannelSignal::Kind;

struct ProbeFixture : ::testing::Test {
  pc::Config cfg;
  std::unique_ptr<pc::Machine> m;
  pc::SimProbe* probe = nullptr;
  void SetUp() override {
    cfg.probe_other_bits = 0xFF;  // the channel bits in it must not leak into the sample
    for (auto& c : cfg.channels) c.kind = Kind::High;
    m = std::make_unique<pc::Machine>(std::make_unique<pc::VirtualClock>());
    probe = pc::AttachProbe(*m, cfg);
    ASSERT_NE(probe, nullptr);
  }
};

TEST_F(ProbeFixture, LevelsAtChosenTimes) {
  constexpr int64_t kHour = 3600LL * 1000000000;
  struct Case {
    pc::ChannelSignal sig;
    int64_t ns;
    bool high;
  };
  // One period is 1000000 ns and a quarter of it is high, so the level falls at 250000 ns exactly.
  const pc::ChannelSignal k1kHzQuarter{Kind::Square, 1000, 0.25, 0};
  // The high half ends at 166666.7 ns and the next period starts at 333333.3 ns, so the levels
  // change between 166666 and 166667 and between 333333 and 333334.
  const pc::ChannelSignal k3kHz{Kind::Square, 3000, 0.5, 0};            // period 333333.3 ns
  // A period of 4 ms moved by a quarter starts at 1 ms and stays high for 2 ms, up to 3 ms.
  const pc::ChannelSignal k250HzShifted{Kind::Square, 250, 0.5, 0.25};  // periods start at 1 ms
  const Case cases[] = {
      {k1kHzQuarter, 0, true},
      {k1kHzQuarter, 249999, true},
      {k1kHzQuarter, 250000, false},
      {k1kHzQuarter, 999999, false},
      {k1kHzQuarter, 1000000, true},
      {k1kHzQuarter, kHour + 249999, true},
      {k1kHzQuarter, kHour + 250000, false},
      {k3kHz, 166666, true},
      {k3kHz, 166667, false},
      {k3kHz, 333333, false},
      {k3kHz, 333334, true},
      {k3kHz, kHour - 1, false},  // an hour is 10.8 million whole periods: no drift
      {k3kHz, kHour, true},
      {k3kHz, kHour + 166666, true},
      {k3kHz, kHour + 166667, false},
      {k250HzShifted, 0, false},
      {k250HzShifted, 999999, false},
      {k250HzShifted, 1000000, true},
      {k250HzShifted, 2999999, true},
      {k250HzShifted, 3000000, false},
      {{Kind::High, 1000, 0.5, 0}, 250000, true},
      {{Kind::Low, 1000, 0.5, 0}, 0, false},
      {{Kind::Square, 1000, 0.0, 0}, 0, false},      // no high share
      {{Kind::Square, 1000, 1.0, 0}, 999999, true},  // high all the time
      {{Kind::Square, 0, 0.5, 0}, kHour, true},      // no frequency: stays at a period's start
      {{Kind::Square, -5, 0.5, 0}, kHour, true},
      {{Kind::Square, NAN, NAN, NAN}, kHour, true},
  };
  for (const Case& c : cases) {
    for (int ch = 1; ch <= 4; ++ch) {
      SCOPED_TRACE(testing::Message()
                   << "hz " << c.sig.hz << " duty " << c.sig.duty << " phase " << c.sig.phase
                   << " kind " << int(c.sig.kind) << " at " << c.ns << " ns on channel " << ch);
      // Setting all four channels high first removes the wave of the case before, so only the
      // channel under test can set a bit.
      for (int other = 1; other <= 4; ++other) probe->SetChannel(other, {Kind::High, 1, 0.5, 0});
      probe->SetChannel(ch, c.sig);
      // Channel 1 is bit 6 (40h) and each further channel one bit lower, down to 08h for channel
      // 4.
      const uint8_t bit = 0x40 >> (ch - 1);
      // The bits are inverted: a low channel sets its bit and a high one leaves it clear. 87h is
      // FFh without the four channel bits 78h, so the other bits come through and the channel bits
      // do not.
      EXPECT_EQ(probe->SampleAt(c.ns), 0x87 | (c.high ? 0 : bit));
    }
  }
}

// NextChange lets a reader skip the bytes that cannot differ: checked against the bytes
// themselves, nanosecond by nanosecond, for fast and slow waves, a phase, several channels
// under one mask and a channel outside it, and from start times far into a run.
TEST_F(ProbeFixture, NextChangeIsTheFirstByteWhoseBitsDiffer) {
  struct Case {
    const char* what;
    std::array<pc::ChannelSignal, 4> sig;
    uint8_t mask;
    int64_t from, span;  // start times from..from+span, each looked at over 3 of its changes
  };
  const pc::ChannelSignal kHigh{Kind::High, 0, 0.5, 0};
  const pc::ChannelSignal k3MHz{Kind::Square, 3e6, 0.3, 0};
  const pc::ChannelSignal k1kHz{Kind::Square, 1000, 0.25, 0.5};
  const pc::ChannelSignal k7kHz{Kind::Square, 7000, 0.6, 0.1};
  const pc::ChannelSignal kStopped{Kind::Square, 0, 0.5, 0};
  // Mask 50h watches channels 1 and 3 together. Mask 20h watches channel 2 alone while the fast
  // wave on channel 1 must not count.
  const Case cases[] = {
      {"3 MHz, 0.3 high", {k3MHz, kHigh, kHigh, kHigh}, 0x40, 0, 2000},
      {"3 MHz an hour in", {k3MHz, kHigh, kHigh, kHigh}, 0x40, 3600LL * 1000000000, 2000},
      {"1 kHz and 7 kHz under one mask", {k1kHz, kHigh, k7kHz, kHigh}, 0x50, 123456, 400},
      {"a change outside the mask is none", {k3MHz, k1kHz, kHigh, kHigh}, 0x20, 998000, 300},
      {"a stopped wave never changes", {kStopped, kHigh, kHigh, kHigh}, 0x40, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int ch = 1; ch <= 4; ++ch) probe->SetChannel(ch, c.sig[ch - 1]);
    for (int64_t ns = c.from; ns <= c.from + c.span; ns += 7) {
      const uint8_t at = probe->SampleAt(ns) & c.mask;
      const int64_t next = probe->NextChange(ns, c.mask);
      // INT64_MAX means that nothing under the mask will change. That cannot be checked to the
      // end, so bytes are sampled over the next 2 ms.
      if (next == INT64_MAX) {
        for (int64_t t = ns; t < ns + 2000000; t += 997) ASSERT_EQ(probe->SampleAt(t) & c.mask, at);
        continue;
      }
      ASSERT_GT(next, ns);
      // This bound also keeps the scan below short.
      ASSERT_LT(next - ns, 1000000) << "no wave here is that slow";
      // The byte stays the same up to next and differs at next, which together prove that next is
      // the first change, neither early nor late.
      for (int64_t t = ns + 1; t < next; ++t) ASSERT_EQ(probe->SampleAt(t) & c.mask, at) << ns;
      ASSERT_NE(probe->SampleAt(next) & c.mask, at) << ns;
    }
  }
}

TEST_F(ProbeFixture, PortReadSamplesAtTheMachineTimeAfterTheBusCycle) {
  probe->SetChannel(1, {Kind::Square, 1000, 0.5, 0});
  probe->SetChannel(2, {Kind::Low, 1, 0.5, 0});
  probe->SetOtherBits(0x01);
  struct Case {
    int64_t bus_ns, start_ns;
    uint8_t expected;
  };
  // 01h comes from the other bits and 20h from channel 2, which is low; 40h is added when channel
  // 1 is low. Starting at 499500 ns, a 300 ns cycle samples at 499800, before the fall at 500000;
  // starting at 499700 it samples just on it.
  const Case cases[] = {
      {1000, 0, 0x21},       // read at 1 us: channel 1 high
      {1000, 499000, 0x61},  // read at 500 us: channel 1 low
      {300, 499500, 0x21},   // read at 499.8 us
      {300, 499700, 0x61},   // read at 500.0 us
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bus " << c.bus_ns << " start " << c.start_ns);
    probe->SetBusTimeNs(c.bus_ns);
    // The clock is set, not advanced, because some cases start earlier than the one before ended:
    // 499500 follows a read that ended at 500000.
    static_cast<pc::VirtualClock&>(m->clock()).Set(c.start_ns);
    EXPECT_EQ(m->In(cfg.input_port), c.expected);
    EXPECT_EQ(m->Now(), c.start_ns + c.bus_ns);
  }
}

TEST_F(ProbeFixture, OutputPortKeepsTheLastByteAndInputPortIgnoresWrites) {
  const uint16_t out = cfg.input_port - 1;
  m->log_ports = true;
  m->Out(out, 63);
  // The probe ignores this write, yet the machine's port log records it like the others.
  m->Out(cfg.input_port, 0x00);
  EXPECT_EQ(probe->output(), 63);
  EXPECT_EQ(m->In(out), 63);
  m->Out(out, 0);
  EXPECT_EQ(probe->output(), 0);
  const std::vector<pc::PortAccess> expected = {
      {true, out, 63}, {true, cfg.input_port, 0}, {false, out, 63}, {true, out, 0}};
  EXPECT_EQ(m->port_log, expected);
}

TEST(ProbeAttach, OnlyTheSimulatedProbeAnswers) {
  for (const char* kind : {"none", "parport:/dev/parport0", ""}) {
    SCOPED_TRACE(kind);
    pc::Config cfg;
    // No factory is set here, so these settings attach nothing and the port stays empty.
    cfg.probe = kind;
    pc::Machine m{std::make_unique<pc::VirtualClock>()};
    EXPECT_EQ(pc::AttachProbe(m, cfg), nullptr);
    EXPECT_EQ(m.DeviceAt(cfg.input_port), nullptr);
  }
  // The default probe setting gives the simulated probe. It takes the input port and the one below
  // it, and leaves the next one free.
  pc::Config cfg;
  cfg.input_port = 0x3BD;
  cfg.probe_bus_ns = 250;
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  pc::SimProbe* p = pc::AttachProbe(m, cfg);
  EXPECT_EQ(m.DeviceAt(0x3BD), p);
  EXPECT_EQ(m.DeviceAt(0x3BC), p);
  EXPECT_EQ(m.DeviceAt(0x3BE), nullptr);
  m.In(0x3BD);
  EXPECT_EQ(m.Now(), 250) << "a read costs the configured bus time";
}

// Settings other than "sim" and "none" go to the factory of whoever builds the machine, once.
TEST(ProbeAttach, OtherSettingsGoToTheProbeFactory) {
  struct Case {
    const char* probe;
    bool to_factory;
  };
  const Case cases[] = {{"sim", false},
                        {"none", false},
                        {"parport:/dev/parport0", true},
                        {"usb:demo", true},
                        {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    std::vector<std::string> asked;
    pc::Config cfg;
    cfg.probe = c.probe;
    cfg.attach_probe = [&asked](pc::Machine&, const pc::Config& given) {
      asked.push_back(given.probe);
    };
    pc::Machine m{std::make_unique<pc::VirtualClock>()};
    const pc::SimProbe* sim = pc::AttachProbe(m, cfg);
    // The result is null for settings handed to the factory as well, so a null does not mean that
    // no probe was attached.
    EXPECT_EQ(sim != nullptr, std::string(c.probe) == "sim");
    // Comparing the whole list also checks that the factory was asked once and not twice.
    EXPECT_EQ(asked, c.to_factory ? std::vector<std::string>{c.probe} : std::vector<std::string>{});
  }
}

}  // namespace
