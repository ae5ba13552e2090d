// The libsigrok probe as the machine's input port: reads play the device's samples back on the
// machine's clock, and a capture pauses them. On the demo device's counting pattern the levels
// of a read tell exactly which sample it gave.
#include "devices/sigrok_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kPort = 629;

// The count 0..15 whose four low bits a port byte shows as CH1..CH4 (16 when none does).
unsigned CountOf(uint8_t byte) {
  for (unsigned v = 0; v < 16; ++v)
    if (devices::SigrokPortByte(v) == byte) return v;
  return 16;
}

struct PortFixture : ::testing::Test {
  std::unique_ptr<pc::Machine> m;
  devices::SigrokProbe* probe = nullptr;

  void Make(const std::string& text) {
    pc::Config cfg;
    cfg.probe = text;
    cfg.input_port = kPort;
    m = std::make_unique<pc::Machine>(std::make_unique<pc::VirtualClock>());
    devices::AttachSigrokProbe(*m, cfg);
    probe = m->Part<devices::SigrokProbe>();
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(probe->error(), "");
  }
};

// The demo's "incremental" pattern counts up by one per sample: D0..D3 are the count's low bits.
TEST_F(PortFixture, ReadsGiveTheDevicesSamplesAtTheMachinesTime) {
  Make("sigrok:demo:pattern=incremental");
  EXPECT_EQ(probe->live_rate(), 1000000u);
  EXPECT_EQ(probe->Rates().Describe(), "1 Hz .. 1 GHz in steps of 1 Hz");
  // The count at the first read, from its four levels; every later read is that many more.
  unsigned k0 = CountOf(probe->In(kPort));
  for (unsigned step : {1u, 1u, 3u, 7u, 16u, 1000u, 250001u}) {
    m->AdvanceVirtual(step * 1000);  // `step` periods of 1 us
    k0 += step;
    EXPECT_EQ(probe->In(kPort), devices::SigrokPortByte(k0 & 15)) << "after " << step;
  }
  // The port below the input port keeps what was written.
  probe->Out(kPort - 1, 0x3F);
  EXPECT_EQ(probe->output(), 0x3F);
}

TEST_F(PortFixture, ConstantPatternsShowTheirLevels) {
  struct Case {
    const char* pattern;
    uint8_t byte;
  };
  const Case cases[] = {{"all-high", devices::SigrokPortByte(0xF)},
                        {"all-low", devices::SigrokPortByte(0x0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Make(std::string("sigrok:demo:pattern=") + c.pattern);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(probe->In(kPort), c.byte);
      m->AdvanceVirtual(123457);
    }
  }
}

TEST_F(PortFixture, CountsAndCapturesUseTheDevicesSamples) {
  Make("sigrok:demo:pattern=incremental");
  pc::TimedProbe::Counts c;
  ASSERT_TRUE(probe->Count(0x10, 0.01, c));  // CH3 = D2: high for 4 samples of every 8
  EXPECT_EQ(c.samples, 10000u);
  EXPECT_DOUBLE_EQ(c.Frequency(), 125000.0);
  EXPECT_DOUBLE_EQ(c.Duty(), 50.0);
  // A capture at another rate pauses the reads; they come back at the live rate after it.
  std::vector<uint8_t> got;
  std::string error;
  ASSERT_TRUE(probe->StartCapture(
      250000,
      [&](const uint8_t* b, size_t n) {
        got.insert(got.end(), b, b + n);
        return got.size() < 5000;
      },
      error))
      << error;
  for (int i = 0; i < 500 && probe->Sampling(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  probe->EndCapture();
  ASSERT_GE(got.size(), 5000u);
  // In order and none missing: the count goes up by one from sample to sample.
  const unsigned k0 = CountOf(got[0]);
  for (size_t i = 1; i < 5000; ++i)
    ASSERT_EQ(got[i], devices::SigrokPortByte((k0 + i) & 15)) << "sample " << i;
  EXPECT_EQ(probe->StopReason(), "");
  const uint8_t a = probe->In(kPort);
  m->AdvanceVirtual(1000);
  const uint8_t b = probe->In(kPort);
  EXPECT_NE(a, b);  // D0 toggles at every sample of the live rate
}

// Counts taken in turns go on from the sample after the last one: the rises of CH3 (D2, high
// for 4 samples of every 8) stay 8 samples apart across each turn, so the frequency and the duty
// over all turns are exact, and no sample is counted twice or left out.
TEST_F(PortFixture, CountsInTurnsMissNoSample) {
  Make("sigrok:demo:pattern=incremental");
  pc::TimedProbe::Counts c;
  struct Turn {
    double seconds;  // exact in binary, so that the samples are too
    uint64_t samples;
  };
  for (const Turn& t : {Turn{1.0 / 256, 3906}, Turn{1.0 / 512, 1953}, Turn{1.0 / 1024, 976}}) {
    SCOPED_TRACE(t.samples);
    const uint64_t before = c.samples;
    ASSERT_TRUE(probe->CountOn(0x10, t.seconds, c));
    EXPECT_EQ(c.samples - before, t.samples);
    EXPECT_DOUBLE_EQ(c.Frequency(), 125000.0);
    EXPECT_DOUBLE_EQ(c.Duty(), 50.0);
    EXPECT_EQ((c.last_rise - c.first_rise) % 8, 0);
    EXPECT_EQ(c.rises, static_cast<uint64_t>((c.last_rise - c.first_rise) / 8 + 1));
  }
}

}  // namespace
