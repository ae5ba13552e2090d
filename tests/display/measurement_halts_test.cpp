// The measuring engines and the pulse-count dialog on a real-time host with the simulated
// probe: the CPU halts while the measured time passes instead of reading the port in a busy
// loop, and the results are those of the probe's signal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "display/measurements.h"
#include "hosts/host_common.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/probe.h"
#include "support/readouts.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "wavecap/reset.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Measured {
  double result = -1;
  int64_t elapsed_ns = 0;  // machine time the measurement took
  int64_t halted_ns = 0;   // of which the CPU halted (the waited polls' time)
};

// Runs `measure` on a real-time host whose probe has `signal` on channel 1, with Esc posted
// `esc_after_ms` after the start when that is not negative.
Measured Measure(const pc::ChannelSignal& signal, const std::function<double()>& measure,
                 int esc_after_ms = -1,
                 const std::function<void(pc::Machine&)>& before_esc = nullptr) {
  wavecap::ResetAnalyserModules();
  Measured run;
  hosts::HostHooks hooks;
  hooks.loop = [&](hosts::HostSession& s) {
    if (esc_after_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(esc_after_ms));
      if (before_esc) before_esc(s.machine());
      pc::Keyboard* kb = s.machine().Part<pc::Keyboard>();
      kb->PostScan(0x01);
      kb->PostScan(0x81);
      s.link().Wake();
    }
    s.WaitFinished(20000);
  };
  pc::Config cfg;
  cfg.printers = {"none", "none", "none"};
  const int code = hosts::RunHosted(
      cfg,
      [&] {
        uilib::MouseInit();
        uilib::InitMessages();
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
        pc::Machine& m = pc::M();
        m.Part<pc::SimProbe>()->SetChannel(1, signal);
        const int64_t t0 = m.Now(), w0 = m.WaitedPolls();
        run.result = measure();
        run.elapsed_ns = m.Now() - t0;
        run.halted_ns = (m.WaitedPolls() - w0) * pc::Machine::kIdlePollNs;
        uilib::CloseGraphics();
      },
      nullptr, hooks);
  EXPECT_EQ(code, 0);
  wavecap::ResetAnalyserModules();
  return run;
}

TEST(MeasurementHalts, TheEnginesHaltThroughTheMeasuredTimeAndMeasureTheSignal) {
  using Kind = pc::ChannelSignal::Kind;
  struct Case {
    const char* name;
    pc::ChannelSignal signal;
    std::function<double()> measure;
    double expected, tolerance;
    int64_t sleeps_ns = 0;  // sleeps of the engine that are not idle waits
  };
  const Case cases[] = {
      // A gate of 5 ticks: readouts in steps of 3.64 Hz.
      {"four-channel gate, 1 kHz",
       {Kind::Square, 1000.0, 0.5, 0.0},
       [] { return display::MeasureFrequency(1, display::kFourChannelGateTicks); },
       1000.0,
       3.7},
      {"four-channel gate, 4 kHz",
       {Kind::Square, 4000.0, 0.5, 0.3},
       [] { return display::MeasureFrequency(1, display::kFourChannelGateTicks); },
       4000.0,
       3.7},
      {"a steady channel reads 0",
       {Kind::High, 1000.0, 0.5, 0.0},
       [] { return display::MeasureFrequency(1, display::kFourChannelGateTicks); },
       0.0,
       0.0},
      // Three passes over whole periods of a slow signal, high for a quarter of each.
      {"duty cycle, 5 Hz",
       {Kind::Square, 5.0, 0.25, 0.0},
       [] { return display::MeasureDutyCycle(); },
       25.0,
       0.5,
       3 * 200'000'000},  // each pass first lets the keyboard settle for 200 ms
      {"pulses of 100 Hz over 0.5 s",
       {Kind::Square, 100.0, 0.5, 0.1},
       [] { return static_cast<double>(display::CountPulses(1, 0.5)); },
       50.0,
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measured run = Measure(c.signal, c.measure);
    EXPECT_NEAR(run.result, c.expected, c.tolerance);
    ASSERT_GT(run.elapsed_ns, 100'000'000);
    // Polling, the CPU does not halt at all.
    EXPECT_GE(run.halted_ns, (run.elapsed_ns - c.sleeps_ns) * 8 / 10)
        << "halted " << run.halted_ns / 1000000 << " ms of " << run.elapsed_ns / 1000000;
  }
}

// The dialog waits for Esc while it counts: the CPU halts between its readouts, the readout
// follows the pulses, and Esc closes it at once.
TEST(MeasurementHalts, ThePulseCountDialogHaltsBetweenItsReadoutsAndEscClosesIt) {
  const auto started = Clock::now();
  wc_test::Frame shown;
  const Measured run = Measure(
      {pc::ChannelSignal::Kind::Square, 10.0, 0.5, 0.05},
      [] {
        display::PulseCountDialog();
        return uilib::Lib().Escaped ? 1.0 : 0.0;
      },
      1000,
      [&shown](pc::Machine& m) {
        shown.resize(pc::Graphics::kWidth * pc::Graphics::kHeight);
        m.Part<pc::Graphics>()->CopyFrame(shown.data());
      });
  // About ten pulses in the second before the picture (a readout at most 0.1 s old).
  const int count = wc_test::ShownCountNear(shown, 9);
  EXPECT_GE(count, 7) << "the readout does not follow the pulses";
  EXPECT_EQ(run.result, 0.0) << "Escaped is left set";
  EXPECT_GE(run.elapsed_ns, 600'000'000);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << "Esc did not close the dialog";
  EXPECT_GE(run.halted_ns, run.elapsed_ns * 8 / 10)
      << "halted " << run.halted_ns / 1000000 << " ms of " << run.elapsed_ns / 1000000;
}

}  // namespace
