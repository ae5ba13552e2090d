#include "display/measurements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analyser/hooks_fixture.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "printer_probe_fixture.h"
#include "rtl/numbers.h"

namespace {

using analyser::Hardware;
using pc::ChannelSignal;
using Kind = pc::ChannelSignal::Kind;

constexpr ChannelSignal kHigh{Kind::High};
constexpr ChannelSignal kLow{Kind::Low};
ChannelSignal Square(double hz, double duty = 0.5, double phase = 0.0) {
  return {Kind::Square, hz, duty, phase};
}
// The step of a frequency readout with this gate.
double Step(int gate) {
  return 1.0 / ((gate - 1) * display::kTickSeconds);
}

// ---- the engines, on a machine of the test thread ----------------------------------------

// The simulated probe behind a tap that can run actions at chosen reads of the input port.
struct TapPort : pc::PortDevice {
  pc::PortDevice* inner = nullptr;
  size_t reads = 0;
  std::map<size_t, std::function<void()>> at;
  uint8_t In(uint16_t port) override {
    if (auto a = at.find(reads++); a != at.end()) a->second();
    return inner->In(port);
  }
  void Out(uint16_t port, uint8_t value) override { inner->Out(port, value); }
  int64_t BusTimeNs() const override { return inner->BusTimeNs(); }
};

struct MeasureEngineTest : acqtest::HooksFixture {
  TapPort tap;
  void SetUp() override {
    HooksFixture::SetUp();
    m->log_ports = false;  // millions of reads
    tap.inner = &Probe();
    tap.reads = 0;
    tap.at.clear();
    m->MapPorts(629, 629, &tap);
  }
  pc::SimProbe& Probe() { return *m->Part<pc::SimProbe>(); }
  // The target channel gets its signal, every other channel a square wave of its own, so a
  // wrong channel mask shows.
  void Signals(int channel, const ChannelSignal& s) {
    const double others[] = {0, 3000.0, 700.0, 1500.0, 120.0};
    for (int ch = 1; ch <= 4; ++ch) Probe().SetChannel(ch, ch == channel ? s : Square(others[ch]));
  }
  void SetMask(uint8_t mask) { m->Out(0x21, mask); }
  bool BufferEmpty() const { return Word(pc::bda::kKbdHead) == Word(pc::bda::kKbdTail); }
};

TEST_F(MeasureEngineTest, FrequencyCountsThePeriodsOfTheGate) {
  struct Case {
    const char* what;
    int channel;
    ChannelSignal signal;
    int gate;
    int64_t bus_ns;
    double want_hz;
    double extra_hz = 0;  // beyond one step
  };
  const Case cases[] = {
      {"1 kHz on channel 2, short gate", 2, Square(1000), 6, 1000, 1000},
      {"100 Hz on channel 1, long gate", 1, Square(100), 20, 1000, 100},
      {"50 Hz short pulses on channel 4", 4, Square(50, 0.1), 6, 1000, 50},
      {"4 kHz on channel 3, shifted", 3, Square(4000, 0.5, 0.25), 6, 1000, 4000},
      // The timer interrupt's own time hides a period or two at each tick.
      {"2 MHz with a fast bus", 2, Square(2e6), 6, 10, 2e6, 50},
      {"channel 1 steady high", 1, kHigh, 6, 1000, 0},
      {"channel 3 steady low, long gate", 3, kLow, 20, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Signals(c.channel, c.signal);
    Probe().SetBusTimeNs(c.bus_ns);
    SetMask(0xB8);
    const pc::Vector tick_vector = m->GetVector(0x1C);
    const int64_t t0 = m->Now();
    const double hz = display::MeasureFrequency(c.channel, c.gate);
    const double elapsed = (m->Now() - t0) * 1e-9;
    if (c.want_hz == 0) {
      EXPECT_EQ(hz, 0.0);
    } else {
      const double k = hz / Step(c.gate);
      EXPECT_NEAR(k, std::round(k), 1e-6) << hz << " Hz is not a whole number of steps";
      EXPECT_NEAR(hz, c.want_hz, Step(c.gate) + c.extra_hz);
    }
    // The gate opens on a tick and lasts gate - 1 ticks.
    EXPECT_GE(elapsed, (c.gate - 1) * display::kTickSeconds);
    EXPECT_LE(elapsed, c.gate * display::kTickSeconds + 1e-3);
    EXPECT_EQ(m->pic().imr, 0xB8);
    EXPECT_TRUE(m->GetVector(0x1C) == tick_vector);
    EXPECT_TRUE(m->interrupts_enabled());
  }
}

// Only the timer runs during the gate: a key waits and arrives when the mask is back.
TEST_F(MeasureEngineTest, FrequencyGateHoldsKeysBackAndRestoresTheMaskExactly) {
  for (const uint8_t saved : {uint8_t{0x00}, uint8_t{0xB8}, uint8_t{0x01}, uint8_t{0x7C}}) {
    SCOPED_TRACE(testing::Message() << "mask before " << std::hex << int(saved));
    SetUp();
    Signals(2, Square(1000));
    SetMask(saved);
    uint8_t mask_in_gate = 0;
    bool empty_in_gate = false;
    tap.at[1000] = [this] { m->Part<pc::Keyboard>()->PostScan(0x1E); };
    tap.at[20000] = [&] {
      mask_in_gate = m->pic().imr;
      empty_in_gate = BufferEmpty();
    };
    display::MeasureFrequency(2, 6);
    EXPECT_EQ(mask_in_gate, 0xFE);
    EXPECT_TRUE(empty_in_gate);
    EXPECT_EQ(m->pic().imr, saved);
    m->AdvanceVirtual(1000000);
    EXPECT_EQ(BufferedKeys(), (std::vector<uint16_t>{0x1E61}));
  }
}

TEST_F(MeasureEngineTest, DutyCycleIsTheHighShareOfChannel1) {
  struct Case {
    ChannelSignal signal;
    double want;
  };
  const Case cases[] = {
      {Square(1000, 0.25), 25.0},
      {Square(250, 0.5), 50.0},
      {Square(50, 0.1), 10.0},
      {Square(4000, 0.75, 0.3), 75.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.signal.hz << " Hz, " << c.signal.duty * 100 << " % high");
    SetUp();
    Signals(1, c.signal);
    SetMask(0xB8);
    const pc::Vector int9 = m->GetVector(9);
    EXPECT_NEAR(display::MeasureDutyCycle(), c.want, 0.5);
    EXPECT_EQ(m->pic().imr, 0xB8);
    EXPECT_TRUE(m->GetVector(9) == int9);
    EXPECT_NE(Hardware().SampleIndex, analyser::kAbortSentinel);
    EXPECT_FALSE(uilib::Lib().Escaped);
  }
}

// The input port as a script of reads: read j gives levels[j] ('H' high, a clear bit; 'L' low)
// on one channel, the last one after the script; every other bit changes at every read, so
// a wrong channel mask shows.
struct ScriptedLevels : pc::PortDevice {
  std::string levels;
  uint8_t mask = 64;
  size_t reads = 0;
  uint8_t In(uint16_t) override {
    const size_t j = std::min(reads++, levels.size() - 1);
    const uint8_t others = (j % 2 == 0) ? uint8_t(0xFF & ~mask) : uint8_t(0);
    return uint8_t(others | (levels[j] == 'L' ? mask : 0));
  }
  void Out(uint16_t, uint8_t) override {}
  int64_t BusTimeNs() const override { return 1000; }
};

// The one pulse counter, as the batch measurement and the dialog use it: a pulse counts once,
// at its first edge away from the level seen before it.
TEST_F(MeasureEngineTest, PulsesCountAtTheirFirstEdgeAwayFromTheLevelSeenBefore) {
  const struct {
    const char* what;
    const char* levels;
    uint32_t pulses;
  } cases[] = {
      {"a square wave from its low level", "LLHHLLHHLL", 2},
      {"a square wave from inside a pulse: the gaps count", "HHLLHHLLH", 2},
      {"one read long", "LLLHLLLHL", 2},
      {"a pulse that has not ended", "LLHHHH", 1},
      {"no change", "LLLL", 0},
      {"always high", "H", 0},
  };
  for (const auto& c : cases) {
    for (int channel : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.what << ", channel " << channel);
      ScriptedLevels port;
      port.levels = c.levels;
      port.mask = analyser::kChannelMask[channel];
      m->MapPorts(629, 629, &port);
      // 2 ms: the script, then 2000 reads of its last level.
      EXPECT_EQ(display::CountPulses(channel, 0.002), c.pulses) << "batch";
      EXPECT_GT(port.reads, 1000u);

      // As the dialog waits for a pulse: until a key, here the end of the script.
      port.reads = 0;
      const size_t script = port.levels.size();
      display::PulseCounter counter(channel);
      auto key = [&] { return port.reads >= script; };
      while (!key()) counter.Next(key, [&] { return true; });
      EXPECT_EQ(counter.count(), c.pulses) << "dialog";
    }
  }
}

// A pulse whose first edge comes with a key is not counted (the dialog then handles the key);
// the wait ends at the key whether or not the channel has left its level.
TEST_F(MeasureEngineTest, APulseIsNotCountedWhenTheWaitForItEndsByAKey) {
  ScriptedLevels port;
  port.levels = "LLHHLLLL";
  m->MapPorts(629, 629, &port);
  display::PulseCounter counter(1);
  counter.Next([] { return false; }, [] { return false; });  // the edge came with a key
  EXPECT_EQ(counter.count(), 0u);
  EXPECT_EQ(port.reads, 5u) << "the wait went on to the edge back";
  counter.Next([&] { return port.reads >= 7; }, [] { return true; });  // a key, no edge
  EXPECT_EQ(counter.count(), 0u);
  port.levels = "LHL";
  port.reads = 1;
  counter.Next([] { return false; }, [] { return true; });
  EXPECT_EQ(counter.count(), 1u);
}

// A channel without edges keeps the duty cycle waiting; a key ends it, and goes nowhere.
TEST_F(MeasureEngineTest, KeyAbortsTheDutyCycle) {
  for (const uint8_t scan : {uint8_t{0x39}, uint8_t{0x2A}, uint8_t{0xB9}}) {
    SCOPED_TRACE(testing::Message() << "scan code " << std::hex << int(scan));
    SetUp();
    Signals(1, kHigh);
    SetMask(0x00);
    const pc::Vector int9 = m->GetVector(9);
    tap.at[5000] = [this, scan] { m->Part<pc::Keyboard>()->PostScan(scan); };
    display::MeasureDutyCycle();
    EXPECT_EQ(Hardware().SampleIndex, analyser::kAbortSentinel);
    EXPECT_TRUE(uilib::Lib().Escaped);
    EXPECT_LT(tap.reads, 5100u) << "the passes after the abort must not run";
    EXPECT_EQ(m->pic().imr, 0x00);
    EXPECT_TRUE(m->GetVector(9) == int9);
    m->AdvanceVirtual(1000000);
    EXPECT_TRUE(BufferEmpty());
    const auto& log = m->Part<pc::Speaker>()->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().hz, 220u);  // the abort beep
  }
}

// ---- the dialogs, in a program on the headless host --------------------------------------

using wc_test::ChannelBar;
using wc_test::kChannel1Bar;
using wc_test::kSmallBar;
using wc_test::ShownStepNear;
using wc_test::Shows;

struct Outcome {
  bool escaped = true;
  int depth = -1;
  uint8_t mask = 0;
  bool restored = false;
};

struct MeasureDialogTest : printer_probe_test::PrinterProbeFixture {
  Outcome out;
  // The program: a busy picture, a mask of its own, the dialog, and what it left behind.
  bool Run(std::function<void()> dialog, int64_t limit_ms) {
    out = Outcome{};
    return Start(
        [this, dialog] {
          pc::Graphics& g = *uilib::Gfx();
          for (int y = 0; y < printer_probe_test::kH; y += 4)
            for (int x = 0; x < printer_probe_test::kW; x += 4) {
              g.SetFill(pc::kFillSolid, (x / 4 + y / 12) & 15);
              g.Bar(x, y, x + 3, y + 3);
            }
          pc::M().Out(0x21, 0xB8);
          const printer_probe_test::Frame before = Snapshot();
          dialog();
          out.escaped = uilib::Lib().Escaped;
          out.depth = uilib::GraphWindowDepth();
          out.mask = pc::M().pic().imr;
          out.restored = Snapshot() == before;
        },
        limit_ms);
  }
  // Opens the dialog, which waits for input once its first readout is shown, and lets it
  // measure on for ms of virtual time.
  void RunFor(void (*dialog)(), int64_t ms) {
    ASSERT_TRUE(Run(dialog, 5000)) << "no wait for input after the first readout";
    ASSERT_FALSE(host->Finished());
    host->Wait(ms);
    ASSERT_FALSE(host->Finished()) << "the dialog should be measuring";
  }
  pc::Config Channels(std::array<ChannelSignal, 4> ch, int64_t bus_ns = 1000) {
    pc::Config cfg = Config();
    cfg.channels = ch;
    cfg.probe_bus_ns = bus_ns;
    return cfg;
  }
  void ExpectClosedCleanly() {
    ASSERT_TRUE(host->Finished()) << "the dialog is still open";
    EXPECT_EQ(host->ExitCode(), 0) << host->error();
    EXPECT_FALSE(out.escaped);
    EXPECT_EQ(out.depth, 0);
    EXPECT_EQ(out.mask, 0xB8);
    EXPECT_TRUE(out.restored);
  }
};

TEST_F(MeasureDialogTest, FourChannelReadouts) {
  const std::string none = "----- ";
  struct Case {
    const char* what;
    std::array<ChannelSignal, 4> channels;
    int64_t bus_ns;
    std::array<std::string, 4> want;
  };
  const Case cases[] = {
      {"1 kHz on channel 2 only",
       {kHigh, Square(1000), kLow, kHigh},
       1000,
       {none, "1.0 KHz", none, none}},
      {"2 MHz on channel 3 with a fast bus",
       {kLow, kHigh, Square(2e6), kLow},
       10,
       {none, none, "2.0 MHz", none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewHost(Channels(c.channels, c.bus_ns));
    ASSERT_NO_FATAL_FAILURE(RunFor(display::FrequencyDialog, 1200));
    const printer_probe_test::Frame f = Snapshot();
    for (int i = 1; i <= 4; ++i)
      EXPECT_TRUE(Shows(f, ChannelBar(i), c.want[i - 1]))
          << "channel " << i << " should read \"" << c.want[i - 1] << "\"";
    host->Key("Esc");
    ASSERT_TRUE(host->RunUntilIdle(5000));
    ExpectClosedCleanly();
  }
}

TEST_F(MeasureDialogTest, FourChannelReadoutInHzNearAStep) {
  NewHost(Channels({kHigh, kHigh, kHigh, Square(250)}));
  ASSERT_NO_FATAL_FAILURE(RunFor(display::FrequencyDialog, 1200));
  const double shown = ShownStepNear(Snapshot(), ChannelBar(4), 250, Step(6));
  EXPECT_NEAR(shown, 250, Step(6)) << "no step near 250 Hz is shown";
}

TEST_F(MeasureDialogTest, ChannelOneReadsWholeStepsInHz) {
  for (const double hz : {100.0, 2000.0}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    NewHost(Channels({Square(hz), kHigh, kHigh, kHigh}));
    ASSERT_NO_FATAL_FAILURE(RunFor(display::ChannelFrequencyDialog, 0));
    const double shown = ShownStepNear(Snapshot(), kChannel1Bar, hz, Step(20));
    EXPECT_NEAR(shown, hz, Step(20)) << "no step near " << hz << " Hz is shown in Hz";
    host->Mouse(300, 300, 2);
    ASSERT_TRUE(host->RunUntilIdle(5000));
    ExpectClosedCleanly();
  }
}

// Another key leaves the dialog measuring (a new signal gets its readout); Esc or the right
// button closes it.
TEST_F(MeasureDialogTest, EscAndTheRightButtonCloseOtherKeysDoNot) {
  enum class Close { Esc, RightButton };
  struct Case {
    const char* what;
    void (*dialog)();
    ChannelSignal before, after;
    const char* other_key;
    int64_t first_ms;  // where the program is when the other key comes
    std::function<bool(const printer_probe_test::Frame&)> shows_after;
  };
  const Case cases[] = {
      {"four channels", display::FrequencyDialog, kHigh, Square(1000), "x", 700,
       [](const printer_probe_test::Frame& f) {
         // 274 or 275 periods in the gate, by the phase: 997.7 Hz or 1.0 KHz.
         return Shows(f, ChannelBar(1), "1.0 KHz") ||
                ShownStepNear(f, ChannelBar(1), 1000, Step(6)) > 0;
       }},
      {"channel 1", display::ChannelFrequencyDialog, kHigh, Square(100), "F5", 500,
       [](const printer_probe_test::Frame& f) {
         return ShownStepNear(f, kChannel1Bar, 100, Step(20)) > 0;
       }},
      {"pulse count", display::PulseCountDialog, kHigh, Square(8), "Down", 50,
       [](const printer_probe_test::Frame& f) {
         for (int k = 17; k <= 23; ++k)  // 8 Hz for 2.5 s
           if (Shows(f, kSmallBar, rtl::FormatInt(k, 10))) return true;
         return false;
       }},
      {"duty cycle", display::DutyCycleDialog, Square(1000, 0.25), Square(1000, 0.5), "x", 100,
       [](const printer_probe_test::Frame& f) { return Shows(f, kSmallBar, "50.0 %"); }},
  };
  for (const Case& c : cases) {
    for (const Close close : {Close::Esc, Close::RightButton}) {
      SCOPED_TRACE(testing::Message() << c.what << (close == Close::Esc ? ", Esc" : ", right"));
      NewHost(Channels({c.before, kHigh, kHigh, kHigh}));
      Run(c.dialog, c.first_ms);
      ASSERT_FALSE(host->Finished());
      host->Key(c.other_key);
      Probe().SetChannel(1, c.after);
      host->Wait(2500);
      ASSERT_FALSE(host->Finished()) << c.other_key << " closed the dialog";
      EXPECT_TRUE(c.shows_after(Snapshot())) << "the readout did not follow the new signal";
      if (close == Close::Esc)
        host->Key("Esc");
      else
        host->Mouse(100, 100, 2);
      // The pulse count looks at the button after each pulse.
      host->Wait(1000);
      ExpectClosedCleanly();
    }
  }
}

// Each dialog waits for input as soon as its first readout is shown (a script or a test gets
// its turn there) and stays open for Esc.
TEST_F(MeasureDialogTest, EachDialogWaitsForInputOnceItsFirstReadoutIsShown) {
  using Check = std::function<bool(const printer_probe_test::Frame&)>;
  struct Case {
    const char* what;
    void (*dialog)();
    Check first;
  };
  const Case cases[] = {
      {"four channels", display::FrequencyDialog,
       [](const printer_probe_test::Frame& f) {
         return Shows(f, ChannelBar(1), "1.0 KHz") ||
                ShownStepNear(f, ChannelBar(1), 1000, Step(6)) > 0;
       }},
      {"channel 1", display::ChannelFrequencyDialog,
       [](const printer_probe_test::Frame& f) {
         return ShownStepNear(f, kChannel1Bar, 1000, Step(20)) > 0;
       }},
      {"pulse count", display::PulseCountDialog,
       [](const printer_probe_test::Frame& f) {
         return Shows(f, kSmallBar, rtl::FormatInt(0, 10));
       }},
      {"duty cycle", display::DutyCycleDialog,
       [](const printer_probe_test::Frame& f) { return Shows(f, kSmallBar, "25.0 %"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewHost(Channels({Square(1000, 0.25), Square(250), Square(4000), Square(50, 0.1)}));
    ASSERT_TRUE(Run(c.dialog, 5000)) << "no wait for input after the first readout";
    ASSERT_FALSE(host->Finished());
    EXPECT_TRUE(c.first(Snapshot())) << "the first readout is not shown";
    host->Key("Esc");
    ASSERT_TRUE(host->RunUntilIdle(5000));
    ExpectClosedCleanly();
  }
}

// While the host lets time pass the pulse count measures on its own time: no idle step skips
// a pulse, so the count follows the signal exactly.
TEST_F(MeasureDialogTest, PulseCountSeesEveryPulseWhileTheHostWaits) {
  struct Case {
    double hz, duty;
  };
  for (const Case& c : {Case{1000, 0.25}, Case{250, 0.5}, Case{3000, 0.1}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.duty * 100 << " % high");
    NewHost(Channels({Square(c.hz, c.duty), kHigh, kHigh, kHigh}));
    ASSERT_NO_FATAL_FAILURE(RunFor(display::PulseCountDialog, 1000));
    const printer_probe_test::Frame f = Snapshot();
    EXPECT_NEAR(wc_test::ShownCountNear(f, int(c.hz)), c.hz, 2)
        << "the count after 1 s is not near " << c.hz;
    host->Key("Esc");
    ASSERT_TRUE(host->RunUntilIdle(5000));
    ExpectClosedCleanly();
  }
}

// A key while the duty cycle is measured aborts it; the dialog closes after one more key.
TEST_F(MeasureDialogTest, DutyCycleAbortedByAKeyClosesAfterTheNextKey) {
  NewHost(Channels({kHigh, kHigh, kHigh, kHigh}));
  ASSERT_FALSE(Run(display::DutyCycleDialog, 1000)) << "no edges: the measurement waits";
  host->Key("x");
  ASSERT_TRUE(host->RunUntilIdle(5000));
  ASSERT_FALSE(host->Finished()) << "the dialog should wait for one more key";
  host->Key("y");
  ASSERT_TRUE(host->RunUntilIdle(5000));
  ExpectClosedCleanly();
}

}  // namespace
