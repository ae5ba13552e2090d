// The libsigrok probe on libsigrok's demo driver (no hardware needed): scan, open, channel
// choice, rates, limited and continuous acquisitions, and the errors a device can give. The
// samples are checked against what sigrok-cli reads from the same demo device.
#include "devices/sigrok_probe.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/busy_cores.h"
#include "devices/sigrok_cli.h"

namespace {

using devices::SigrokDevice;
using Clock = std::chrono::steady_clock;

using sigroktest::HaveSigrokCli;

// sigrok-cli's demo samples with the channels `enabled` (comma-separated) on, as rows of 0/1
// levels of the channels `wanted`.
std::vector<std::vector<int>> CliSamples(const std::string& enabled,
                                         const std::vector<std::string>& wanted, int samples,
                                         const std::string& rate) {
  // Standard error is dropped so that only channel lines and headers reach Bits. The result maps
  // each channel name to its levels over the whole run.
  auto bits = sigroktest::Bits(sigroktest::Shell(
      "sigrok-cli -d demo --samples " + std::to_string(samples) + " --config samplerate=" + rate +
      " -C " + enabled + " -O bits:width=0 2>/dev/null"));
  std::vector<std::vector<int>> rows;
  for (size_t ch = 0; ch < wanted.size(); ch++) {
    const std::string& b = bits[wanted[ch]];
    // New rows start at -1, which is neither level. A channel that sigrok-cli did not print yields
    // an empty string, keeps -1 in its column and so can never match a sample by accident.
    if (rows.size() < b.size()) rows.resize(b.size(), std::vector<int>(wanted.size(), -1));
    for (size_t i = 0; i < b.size(); i++) rows[i][ch] = b[i] - '0';
  }
  return rows;
}

// The level of CH1..CH4 in a port byte: a clear bit on bits 6..3 is high.
int High(uint8_t b, int ch) {
  // The mask moves down from bit 6 for channel 0 to bit 3 for channel 3. For 0xBF, bit 6 is clear,
  // so channel 0 is high (1), while bit 5 is set, so channel 1 is low (0).
  return (b & (0x40 >> ch)) ? 0 : 1;
}

// The EXPECT records a failure but does not stop the test, so callers must check the result for
// null before using it.
std::unique_ptr<SigrokDevice> OpenOrFail(const std::string& text) {
  std::string error;
  auto dev = SigrokDevice::Open(text, error);
  EXPECT_NE(dev, nullptr) << text << ": " << error;
  return dev;
}

TEST(SigrokPortByte, HighLevelIsAClearBitOnBitsSixToThree) {
  struct Case {
    unsigned high;
    uint8_t byte;
  };
  // Each high channel takes its bit away from 0xFF. In the last row CH1 and CH4 are high: 0xFF -
  // 0x40 - 0x08 = 0xB7.
  const Case cases[] = {
      {0x0, 0xFF},  // all low: every channel bit set, the other bits 0x87
      {0xF, 0x87},  // all high
      {0x1, 0xBF},  // CH1 high: bit 6 clear
      {0x2, 0xDF},  // CH2: bit 5
      {0x4, 0xEF},  // CH3: bit 4
      {0x8, 0xF7},  // CH4: bit 3
      {0x9, 0xB7},
  };
  for (const Case& c : cases) EXPECT_EQ(devices::SigrokPortByte(c.high), c.byte) << c.high;
  // No levels make the capture's empty-slot marker or a short (two-digit) file line.
  for (unsigned h = 0; h < 16; h++) {
    // 254 has bit 0 clear, and no channel uses that bit, so it cannot occur. The smallest byte is
    // 0x87 = 135, with all four channels high, which keeps every value at three digits.
    EXPECT_NE(devices::SigrokPortByte(h), 254);
    EXPECT_GE(devices::SigrokPortByte(h), 100);
  }
}

TEST(SigrokSelection, ParsesDriverOptionsAndChannels) {
  devices::SigrokSelection s;
  std::string error;
  ASSERT_TRUE(
      devices::ParseSigrokSelection("sigrok:fx2lafw:conn=1.5:channels=D4,D5,D6,D7", s, error));
  EXPECT_EQ(s.driver, "fx2lafw");
  ASSERT_EQ(s.options.size(), 1u);
  EXPECT_EQ(s.options[0].first, "conn");
  EXPECT_EQ(s.options[0].second, "1.5");
  EXPECT_EQ(s.channels, (std::vector<std::string>{"D4", "D5", "D6", "D7"}));
  ASSERT_TRUE(devices::ParseSigrokSelection("sigrok:demo", s, error));
  EXPECT_EQ(s.driver, "demo");
  EXPECT_TRUE(s.options.empty());
  EXPECT_TRUE(s.channels.empty());

  struct Bad {
    const char* text;
    const char* says;
  };
  const Bad bad[] = {
      {"sigrok:", "driver name"},
      {"demo", "sigrok:DRIVER"},
      {"sigrok:demo:conn", "KEY=VALUE"},
      {"sigrok:demo:=1", "KEY=VALUE"},
      {"sigrok:demo:channels=D0,,D1", "channel names"},
      {"sigrok:demo:channels=D0,D1,D2,D3,D4", "four"},
      // Bytes that are no UTF-8 never reach libsigrok (GLib would only complain); they are
      // shown escaped.
      {"sigrok:demo:pattern=\xff", "the value of pattern, \"\\xff\", is not UTF-8"},
      {"sigrok:demo:pattern=ab\xc3", "\"ab\\xc3\", is not UTF-8"},
      {"sigrok:demo:channels=D0,D\xe2\x82", "\"D0,D\\xe2\\x82\", is not UTF-8"},
      {"sigrok:demo:pa\x80ttern=1", "option name \"pa\\x80ttern\""},
      {"sigrok:d\xffmo", "driver name \"d\\xffmo\""},
      {"sigrok:demo:\x1b[2J", "\"\\x1b[2J\" in sigrok:demo:\\x1b[2J is not KEY=VALUE"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(devices::ParseSigrokSelection(b.text, s, error)) << b.text;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.text << ": " << error;
  }
  // UTF-8 beyond ASCII is text like any other.
  ASSERT_TRUE(devices::ParseSigrokSelection("sigrok:demo:pattern=Ger\xc3\xa4t", s, error)) << error;
  EXPECT_EQ(s.options[0].second, "Ger\xc3\xa4t");
}

TEST(SigrokRates, NearestRateByPeriod) {
  // Rates come in two forms, a list of fixed values or a range with a step, and the same lookups
  // must work on both.
  devices::SigrokRates listed;
  listed.list = {20000,   25000,   50000,   100000,  200000,  250000,   500000,   1000000,
                 2000000, 3000000, 4000000, 6000000, 8000000, 12000000, 16000000, 24000000};
  devices::SigrokRates range;
  range.min = 1;
  range.max = 1000000000;
  range.step = 1;
  struct Case {
    const devices::SigrokRates* rates;
    double period_us;
    uint64_t hz;
  };
  // Distance is measured in time, not in frequency. For 0.29 us, 4 MHz (0.25 us) is off by 0.04
  // and 3 MHz (0.333 us) by 0.043, so 4 MHz wins, although 1/0.29 us = 3.45 MHz lies nearer to 3
  // MHz. The 7 us row tells the two measures apart in the same way. Periods beyond either end get
  // the nearest end.
  const Case cases[] = {
      {&listed, 1.0, 1000000},    // exact
      {&listed, 0.01, 24000000},  // faster than the fastest
      {&listed, 1000.0, 20000},   // slower than the slowest
      {&listed, 0.30, 3000000},   // 0.333 is nearer than 0.25
      {&listed, 0.29, 4000000},   // 0.25 is nearer than 0.333
      {&listed, 7.0, 200000},     // 5 us is nearer than 10 us
      {&range, 1.0, 1000000},
      {&range, 0.3, 3333333},  // 0.3000000030 us beats 0.2999999700 us
      {&range, 3e6, 1},        // slower than 1 Hz
      {&range, 0.0001, 1000000000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rates->NearestToPeriod(c.period_us), c.hz) << c.period_us;
  EXPECT_EQ(listed.Fastest(), 24000000u);
  EXPECT_TRUE(listed.Has(12000000));
  EXPECT_FALSE(listed.Has(12000001));
  EXPECT_TRUE(range.Has(12345));
  EXPECT_FALSE(range.Has(2000000000));
  EXPECT_EQ(devices::SigrokRateText(24000000), "24 MHz");
  EXPECT_EQ(devices::SigrokRateText(1500000), "1.5 MHz");
  EXPECT_EQ(devices::SigrokRateText(20000), "20 kHz");
  EXPECT_EQ(range.Describe(), "1 Hz .. 1 GHz in steps of 1 Hz");
}

TEST(SigrokExplain, NamesTheCauseOfWhatLibsigrokLogged) {
  struct Case {
    std::vector<std::string> log;
    const char* says;
  };
  // Known libusb and firmware messages turn into a hint about the cause. The demo line matches
  // none of them, so the library's own words are added in brackets, without their full stop.
  const Case cases[] = {
      {{"fx2lafw: Failed to open potential device with VID:PID 0925:3881: LIBUSB_ERROR_ACCESS."},
       "plugdev"},
      {{"fx2lafw: Unable to claim interface: LIBUSB_ERROR_BUSY."}, "busy"},
      {{"resource: Failed to locate 'fx2lafw-saleae-logic.fw'.",
        "fx2lafw: Firmware upload failed for device 1.5 (logical), name fx2lafw-saleae-logic.fw."},
       "sigrok-firmware-fx2lafw"},
      {{"fx2lafw: submit transfer failed: LIBUSB_ERROR_NO_DEVICE."}, "unplugged"},
      {{"demo: something the library said."}, "(demo: something the library said)"},
  };
  for (const Case& c : cases) {
    std::string m = devices::SigrokExplain("Cannot open sigrok:fx2lafw", c.log);
    // A match at position 0 means that the caller's text comes first and the explanation follows
    // it.
    EXPECT_EQ(m.rfind("Cannot open sigrok:fx2lafw", 0), 0u) << m;
    EXPECT_NE(m.find(c.says), std::string::npos) << m;
  }
  EXPECT_EQ(devices::SigrokExplain("Cannot open it", {}), "Cannot open it");
}

TEST(SigrokScan, ListsTheDemoDeviceWithItsProbeText) {
  std::string error;
  auto found = devices::ScanSigrokDevices(&error);
  ASSERT_TRUE(error.empty()) << error;
  bool demo = false;
  for (const auto& d : found) {
    // The host may have other analysers attached, so further entries are allowed and passed over.
    if (d.probe != "sigrok:demo") continue;
    demo = true;
    EXPECT_NE(d.description.find("8 logic channels: D0 D1 D2 D3 D4 D5 D6 D7"), std::string::npos)
        << d.description;
  }
  EXPECT_TRUE(demo);
  // Every listed text opens the device it names.
  for (const auto& d : found) {
    // Only texts that begin with sigrok:demo are opened, which leaves real hardware on the host
    // alone.
    if (d.probe.rfind("sigrok:demo", 0) != 0) continue;
    std::string e;
    EXPECT_NE(SigrokDevice::Open(d.probe, e), nullptr) << d.probe << ": " << e;
  }
}

TEST(SigrokOpen, DemoDeviceChannelsAndRates) {
  auto dev = OpenOrFail("sigrok:demo");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->name(), "Demo device");
  // Without a channels option the first four of the demo's eight logic channels are taken.
  EXPECT_EQ(dev->channel_names(), (std::vector<std::string>{"D0", "D1", "D2", "D3"}));
  EXPECT_EQ(dev->rates().Describe(), "1 Hz .. 1 GHz in steps of 1 Hz");
  EXPECT_EQ(dev->rates().Fastest(), 1000000000u);
  std::string error;
  ASSERT_TRUE(dev->SetRate(1000000, error)) << error;
  EXPECT_EQ(dev->rate(), 1000000u);

  auto chosen = OpenOrFail("sigrok:demo:channels=D7,D2");
  ASSERT_NE(chosen, nullptr);
  // The order asked for is kept, not the device's own order: D7 becomes CH1 and D2 becomes CH2.
  EXPECT_EQ(chosen->channel_names(), (std::vector<std::string>{"D7", "D2"}));
}

// Every error the demo driver and a machine without USB analysers can produce.
TEST(SigrokOpen, ErrorsSayWhatIsWrong) {
  struct Case {
    const char* text;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {"sigrok:nosuchdriver", {"no driver named \"nosuchdriver\"", "--list-probes"}},
      {"sigrok:fx2lafw", {"No device found", "fx2lafw", "--list-probes"}},
      {"sigrok:fx2lafw:conn=250.1", {"No device found", "conn=250.1", "--list-probes"}},
      {"sigrok:demo:channels=D0,D9", {"no logic channel D9", "D0 D1 D2 D3 D4 D5 D6 D7"}},
      {"sigrok:demo:channels=A0", {"no logic channel A0"}},
      {"sigrok:demo:nosuchkey=1", {"no option named \"nosuchkey\""}},
      {"sigrok:demo:logic_channels=many", {"logic_channels", "\"many\""}},
      {"sigrok:demo:conn=1.5", {"does not take the option conn"}},
      // A value the device does not list: the value is named, with the values it lists for
      // each of its channel groups.
      {"sigrok:demo:pattern=nosuch",
       {"does not take the value \"nosuch\" for pattern (sigrok:demo:pattern=nosuch)",
        "Its values for pattern: Logic: sigrok random incremental",
        "; A0, A1, A2, A3, A4: square sine triangle sawtooth random"}},
      {"sigrok:demo:pattern=Ger\xc3\xa4t", {"the value \"Ger\xc3\xa4t\" for pattern", "squid"}},
      {"sigrok:demo:pattern=\xff", {"\"\\xff\", is not UTF-8"}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto t0 = Clock::now();
    EXPECT_EQ(SigrokDevice::Open(c.text, error), nullptr) << c.text;
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10)) << c.text;
    for (const char* s : c.says)
      EXPECT_NE(error.find(s), std::string::npos) << c.text << ": " << error;
    if (std::string(c.text).find("pattern=") != std::string::npos) {
      EXPECT_EQ(error.find("does not take the option"), std::string::npos) << error;
    }
  }
  // A value the device lists but refuses in this state is not said to be unlisted.
  auto dev = OpenOrFail("sigrok:demo:pattern=sine");
  EXPECT_NE(dev, nullptr);

  dev = OpenOrFail("sigrok:demo");
  ASSERT_NE(dev, nullptr);
  std::string error;
  uint64_t before = dev->rate();
  EXPECT_FALSE(dev->SetRate(2000000000, error));
  EXPECT_NE(error.find("no sample rate of 2 GHz"), std::string::npos) << error;
  EXPECT_NE(error.find("1 Hz .. 1 GHz"), std::string::npos) << error;
  EXPECT_EQ(dev->rate(), before);
}

// 40 000 samples at 1 MHz, as sigrok-cli reads them from the same demo device.
TEST(SigrokCapture, SamplesMatchSigrokCli) {
  if (!HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed (scripts/setup)";
  struct Case {
    const char* probe;
    const char* cli_enabled;  // the channels the probe runs: D0 up to the highest chosen
    std::vector<std::string> cli_channels;
  };
  // The names in cli_channels stand in CH order. In the last row CH1 shows D3 and CH2 shows D1,
  // while CH3 and CH4 have no device channel.
  const Case cases[] = {
      {"sigrok:demo", "D0,D1,D2,D3", {"D0", "D1", "D2", "D3"}},
      {"sigrok:demo:channels=D4,D5,D6,D7", "D0,D1,D2,D3,D4,D5,D6,D7", {"D4", "D5", "D6", "D7"}},
      {"sigrok:demo:channels=D3,D1", "D0,D1,D2,D3", {"D3", "D1"}},
  };
  constexpr int kSamples = 40000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    // Two separate runs are compared sample by sample, which works only because the demo pattern
    // starts at the same point in each run.
    auto cli = CliSamples(c.cli_enabled, c.cli_channels, kSamples, "1m");
    ASSERT_EQ(cli.size(), static_cast<size_t>(kSamples));
    auto dev = OpenOrFail(c.probe);
    ASSERT_NE(dev, nullptr);
    std::string error;
    ASSERT_TRUE(dev->SetRate(1000000, error)) << error;
    std::vector<uint8_t> got;
    ASSERT_TRUE(dev->Capture(kSamples, got, error)) << error;
    ASSERT_EQ(got.size(), static_cast<size_t>(kSamples));
    // The number of chosen channels, 4 or 2 in these cases. Reading row 0 relies on the size check
    // above.
    const size_t n = cli[0].size();
    std::array<int, 4> edges_cli{}, edges_got{};
    // Mismatches are counted rather than reported one by one: a stream shifted by one sample could
    // otherwise give up to 160000 failures.
    size_t mismatches = 0;
    for (size_t i = 0; i < got.size(); i++) {
      for (size_t ch = 0; ch < 4; ch++) {
        int want = ch < n ? cli[i][ch] : 0;  // a CH without a device channel stays low
        if (High(got[i], static_cast<int>(ch)) != want) mismatches++;
        // An edge needs a sample before it, so counting starts at the second one. For a CH without
        // a device channel edges_cli stays 0, so the comparison below also demands that this CH
        // never moves.
        if (i > 0) {
          edges_got[ch] +=
              High(got[i], static_cast<int>(ch)) != High(got[i - 1], static_cast<int>(ch));
          if (ch < n) edges_cli[ch] += cli[i][ch] != cli[i - 1][ch];
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(edges_got, edges_cli);
    EXPECT_GT(edges_got[0], 1000);  // the pattern moves: the comparison is not of constants
  }
}

TEST(SigrokCapture, ContinuousRunKeepsTheLatestSampleAndStops) {
  auto dev = OpenOrFail("sigrok:demo");
  ASSERT_NE(dev, nullptr);
  std::string error;
  ASSERT_TRUE(dev->SetRate(100000, error)) << error;
  std::vector<uint8_t> seen;
  std::mutex mu;
  // A count of 0 asks for a run without an end, which goes on until Stop. The callback adds to
  // seen while this thread waits, so both sides take mu. Returning true lets the run continue.
  ASSERT_TRUE(dev->Start(
      0,
      [&](const uint8_t* b, size_t n) {
        std::lock_guard<std::mutex> l(mu);
        seen.insert(seen.end(), b, b + n);
        return true;
      },
      error))
      << error;
  EXPECT_TRUE(dev->running());
  auto deadline = Clock::now() + std::chrono::seconds(10);
  // 50000 samples take half a second at 100 kHz. The deadline only keeps a stalled device from
  // hanging the test; the size check below then fails.
  while (dev->delivered() < 50000 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    std::lock_guard<std::mutex> l(mu);
    ASSERT_GE(seen.size(), 50000u);
    EXPECT_EQ(dev->latest(), seen.back());
  }
  auto t0 = Clock::now();
  dev->Stop();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  EXPECT_FALSE(dev->running());
  EXPECT_EQ(dev->run_error(), "");
  // The stream in order: it holds the device's levels, several of them.
  std::set<uint8_t> values(seen.begin(), seen.end());
  EXPECT_GT(values.size(), 4u);
  // Bits that belong to no channel must be set in each byte, whatever the levels are.
  for (uint8_t v : values) EXPECT_EQ(v & devices::kSigrokOtherBits, devices::kSigrokOtherBits);
  // A second acquisition on the same device works after a stop.
  std::vector<uint8_t> again;
  ASSERT_TRUE(dev->Capture(1000, again, error)) << error;
  EXPECT_EQ(again.size(), 1000u);
}

TEST(SigrokCapture, DeviceThatStopsSendingEndsTheCaptureWithAMessage) {
  // The demo device ends its run after 50 ms (its own time limit), as an unplugged one would.
  auto dev = OpenOrFail("sigrok:demo:limit_time=50");
  ASSERT_NE(dev, nullptr);
  std::string error;
  // At 1 kHz the 50 ms give about 50 samples, far short of the 40000 asked for, so the device ends
  // the run long before the capture is complete.
  ASSERT_TRUE(dev->SetRate(1000, error)) << error;
  std::vector<uint8_t> got;
  auto t0 = Clock::now();
  // The capture has to notice the end by itself and fail. Its message names both the samples
  // received and the number wanted.
  EXPECT_FALSE(dev->Capture(40000, got, error));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  EXPECT_LT(got.size(), 40000u);
  EXPECT_NE(error.find("stopped sending after"), std::string::npos) << error;
  EXPECT_NE(error.find("of 40000 samples"), std::string::npos) << error;
}

TEST(SigrokCapture, NeverWaitsLongerThanItsTimeout) {
  auto dev = OpenOrFail("sigrok:demo");
  ASSERT_NE(dev, nullptr);
  std::string error;
  ASSERT_TRUE(dev->SetRate(1000, error)) << error;  // 40 s of samples
  std::vector<uint8_t> got;
  auto t0 = Clock::now();
  // The last argument limits the wait. Here the device keeps sending, so it is the caller's limit
  // that ends the capture, and not the device as in the test above.
  EXPECT_FALSE(dev->Capture(40000, got, error, 300));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  EXPECT_NE(error.find("given up"), std::string::npos) << error;
  // Giving up must also end the acquisition, or it would go on behind the caller's back.
  EXPECT_FALSE(dev->running());
}

// The demo device at a rate far beyond what the host can generate (1 GHz), running long enough
// for the work it owes to pile up, with every core busy: asked to stop, it stops at once, its
// run ends without an error, and the device starts again. The stop wait is short (0.2 s): a
// device that goes on sending while it stops is never taken for one that does not stop.
TEST(SigrokStop, ARunFasterThanTheHostStopsAtOnceWithEveryCoreBusy) {
  const devices::SigrokSeam saved = devices::Seam();
  devices::Seam().stop_wait_ms = 200;
  {
    auto dev = OpenOrFail("sigrok:demo:channels=D4");
    ASSERT_NE(dev, nullptr);
    std::string error;
    ASSERT_TRUE(dev->SetRate(1000000000, error)) << error;
    sigroktest::BusyCores busy;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(dev->Start(
          0, [](const uint8_t*, size_t) { return true; }, error))
          << error;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      EXPECT_GT(dev->delivered(), 0u);
      const auto t0 = Clock::now();
      dev->Stop();
      EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
      EXPECT_FALSE(dev->running());
      EXPECT_EQ(dev->run_error(), "");
    }
  }
  devices::Seam() = saved;
}

// The demo's counting pattern on D0..D3 is the sample number's low four bits: a long capture at
// 1 GHz, which the demo makes in many rounds of a moving limit, holds every sample once, in
// order, and exactly as many as asked for.
TEST(SigrokStop, AFastCaptureInManyRoundsKeepsEverySampleInOrder) {
  auto dev = OpenOrFail("sigrok:demo:pattern=incremental");
  ASSERT_NE(dev, nullptr);
  std::string error;
  ASSERT_TRUE(dev->SetRate(1000000000, error)) << error;
  constexpr uint64_t kSamples = 6000000;
  std::vector<uint8_t> got;
  ASSERT_TRUE(dev->Capture(kSamples, got, error, 60000)) << error;
  ASSERT_EQ(got.size(), kSamples);
  auto value = [](uint8_t b) {
    int v = 0;
    for (int ch = 0; ch < 4; ch++) v |= High(b, ch) << ch;
    return v;
  };
  size_t breaks = 0;
  for (size_t i = 1; i < got.size(); i++) breaks += value(got[i]) != ((value(got[i - 1]) + 1) & 15);
  EXPECT_EQ(breaks, 0u);
}

}  // namespace
