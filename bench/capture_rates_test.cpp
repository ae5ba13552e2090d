// The capture benchmark's two rates on the virtual clock, where a read through the machine
// costs exactly the probe's bus time: the bare reads must pay it as the capture's reads do,
// and the sampling loop at the fastest timebase must be measured running free, not at the
// calibration's period.
#include "capture_rates.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "pc/probe.h"
#include "rtl/halt.h"
#include "uilib/graphics_screen.h"
#include "wavecap/reset.h"

namespace {

namespace fs = std::filesystem;

// A virtual-clock machine with the simulated probe (channel 1 a 1 kHz square wave, so that
// "Any change" fires) at the given bus time, DOS on a temporary directory, the graphics screen
// open, and a calibration of 10 us per port read: slower than any bus time below.
struct Rig {
  fs::path dir;
  pc::Config cfg;
  std::unique_ptr<pc::Machine> m;

  explicit Rig(int64_t bus_ns) {
    Reset();
    std::string tmpl = (fs::path(::testing::TempDir()) / "rates_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "no temporary directory";
    dir = tmpl;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    cfg.probe_bus_ns = bus_ns;
    for (auto& c : cfg.channels) c.kind = pc::ChannelSignal::Kind::High;
    cfg.channels[0] = {pc::ChannelSignal::Kind::Square, 1000.0, 0.5, 0.0};
    m = pc::CreateMachine(cfg);
    if (m->Part<pc::Dos>() == nullptr) pc::AttachDos(*m, cfg);
    if (m->Part<pc::SimProbe>() == nullptr) ADD_FAILURE() << "no simulated probe";
    uilib::InitGraphics();
    analyser::AnalyserState& a = analyser::Analyser();
    a.cal.PortReadsPerMicrosecond = 0.1;
    a.cal.DelayStepsPerMicrosecond = 100.0;
    a.acq.SampleCount = 1000;
    a.acq.Timebase = 50.0;
  }
  ~Rig() {
    Reset();
    m.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void Reset() {
    rtl::ResetRuntime();
    wavecap::ResetAnalyserModules();
  }
};

constexpr int64_t kBusTimes[] = {1000, 250, 40};

TEST(BenchCaptureRates, BareReadsGoThroughTheMachineAndPayItsCheckPoint) {
  for (int64_t bus : kBusTimes) {
    SCOPED_TRACE("bus time " + std::to_string(bus) + " ns");
    Rig rig(bus);
    rig.m->log_ports = true;
    const double rate = benchcap::BareReadRate(500);
    EXPECT_NEAR(rate, 1e9 / double(bus), 1e-9 * 1e9 / double(bus));
    ASSERT_EQ(rig.m->port_log.size(), 500u);
    for (const pc::PortAccess& p : rig.m->port_log) {
      EXPECT_FALSE(p.out);
      EXPECT_EQ(p.port, rig.cfg.input_port);
    }
  }
}

TEST(BenchCaptureRates, TheFastestLoopIsMeasuredFreeRunningNotAtTheCalibratedPeriod) {
  for (int64_t bus : kBusTimes) {
    SCOPED_TRACE("bus time " + std::to_string(bus) + " ns");
    Rig rig(bus);
    const benchcap::LoopRun run = benchcap::FreeRunningLoop();
    // Nothing but the reads costs virtual time in a turn that never waits: one read per bus time,
    // far above the calibration's 100000 reads per second.
    EXPECT_NEAR(run.rate, 1e9 / double(bus), 1e-6 * 1e9 / double(bus));
    // The whole capture ran: the pre-trigger reads and SampleCount - 255 after the trigger.
    EXPECT_GT(run.samples, 1000u - analyser::kPreTriggerLast);
    // The settings the benchmark's other captures use are as they were.
    const analyser::AnalyserState& a = analyser::Analyser();
    EXPECT_EQ(a.cal.PortReadsPerMicrosecond, 0.1);
    EXPECT_EQ(a.acq.Timebase, 50.0);
  }
}

}  // namespace
