// The time dialog, Speed Info, Start and the pulse count when the probe is libsigrok's demo
// device (--probe sigrok:demo): the grid is the device's rates (1 Hz .. 1 GHz in steps of
// 1 Hz), Speed Info gives the device and its fastest rate instead of the calibration, and the
// pulse count counts the device's own samples.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/capture.h"
#include "acquisition/command_loop.h"
#include "acquisition/settings_dialogs.h"
#include "acquisition/startup.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "devices/devices.h"
#include "devices/sigrok_cli.h"
#include "devices/sigrok_port.h"
#include "display/main_screen.h"
#include "display/measurements.h"
#include "display/read_command.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "rtl/halt.h"
#include "rtl/numbers.h"
#include "support/frames.h"
#include "support/readouts.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/services.h"
#include "uilib/text_helpers.h"
#include "uilib/text_screen.h"
#include "wavecap/reset.h"

namespace {

namespace fs = std::filesystem;
using analyser::Analyser;

struct DeviceDialogs : ::testing::Test {
  fs::path dir;
  pc::Config cfg;
  std::unique_ptr<hosts::Headless> h;

  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "devdlg_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    cfg.probe = "sigrok:demo";
    devices::ConnectDevices(cfg);
    rtl::ResetRuntime();
    wavecap::ResetAnalyserModules();
  }
  void TearDown() override {
    devices::ReleaseHungStops();
    if (h) h->Finish();
    devices::Seam() = devices::SigrokSeam{};
    h.reset();
    rtl::ResetRuntime();
    wavecap::ResetAnalyserModules();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Start(std::function<void()> body) {
    h = std::make_unique<hosts::Headless>(cfg);
    ASSERT_NE(h->machine().Part<devices::SigrokProbe>(), nullptr);
    ASSERT_TRUE(h->Start([body] {
      uilib::MouseInit();
      uilib::InitMessages();
      uilib::InitGraphics();
      uilib::MouseStartGraphicsScreen();
      ASSERT_NE(analyser::DeviceProbe(), nullptr);
      body();
    }));
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Field() { return uilib::TrimRight(uilib::Lib().InputText); }
};

// The demo device's logic channels as sigrok-cli reads them with these options ("-g Logic
// --config pattern=..."): name -> levels as 0/1 text.
std::map<std::string, std::string> CliLevels(const std::string& options, int samples) {
  return sigroktest::Bits(sigroktest::Shell("sigrok-cli -d demo " + options + " --samples " +
                                            std::to_string(samples) +
                                            " -C D0,D1,D2,D3,D4,D5,D6,D7 -O bits:width=0 "
                                            "2>/dev/null"));
}

TEST_F(DeviceDialogs, TimeDialogPutsTheTimeOnTheDevicesRates) {
  struct Case {
    const char* what;
    const char* typed;
    const char* refill;  // the field when the box comes back, "" when accepted
    const char* then;
    double timebase;
  };
  const Case cases[] = {
      {"a rate of its own", "2,5", "", "", 2.5},
      {"between two rates: the nearest", "0.3", "", "", 1e6 / 3333333.0},
      {"faster than its fastest", "0.0001", "0.001", "", 0.001},
      {"slower than its slowest", "5000000", "1000000.00", "", 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    double result = 0;
    Start([&] {
      Analyser().acq.DelayCount = 99;
      result = acquisition::AskTimebase(1.3);
    });
    h->Type(c.typed);
    for (int i = 0; i < 10; ++i) h->Key("Del");
    h->Key("Enter");
    ASSERT_TRUE(h->RunUntilIdle());
    if (*c.refill != '\0') {
      ASSERT_FALSE(h->Finished()) << "the box should come back";
      EXPECT_EQ(Field(), c.refill);
      h->Key("Enter");
      ASSERT_TRUE(h->RunUntilIdle());
    }
    ASSERT_TRUE(h->Finished());
    EXPECT_NEAR(result, c.timebase, 1e-9);
    EXPECT_EQ(Analyser().acq.DelayCount, 0);
  }
}

// The start on a device measures no speed (the device's rates are the grid) and reads nothing
// from it, so no stream runs before Start; Start's capture is then the device's first
// acquisition and gets its samples.
TEST_F(DeviceDialogs, TheStartMakesNoCalibrationAndNothingStreamsBeforeStart) {
  h = std::make_unique<hosts::Headless>(cfg);
  devices::SigrokProbe* probe = h->machine().Part<devices::SigrokProbe>();
  ASSERT_NE(probe, nullptr);
  h->machine().log_ports = true;
  size_t reads = 0;
  uint64_t streams = 0;
  bool running = true;
  analyser::Calibration cal{-1, -1};  // as the start left it
  ASSERT_TRUE(h->Start([&] {
    acquisition::StartUp();
    acquisition::StartCommandLoop();
    for (const pc::PortAccess& a : h->machine().port_log)
      reads += !a.out && a.port == Analyser().hw.InputPort;
    streams = probe->live_streams();
    running = probe->device()->running();
    cal = Analyser().cal;
    Analyser().acq.Timebase = 1.0;
    Analyser().acq.SampleCount = 2000;
    acquisition::StartCommand();
    for (;;) uilib::ReadKey();
  }));
  ASSERT_TRUE(h->RunUntilIdle());
  ASSERT_FALSE(h->Finished());
  EXPECT_EQ(reads, 0u) << "reads of the input port before Start";
  EXPECT_EQ(streams, 0u);
  EXPECT_FALSE(running);
  EXPECT_EQ(cal.DelayStepsPerMicrosecond, analyser::Calibration{}.DelayStepsPerMicrosecond);
  EXPECT_EQ(cal.PortReadsPerMicrosecond, analyser::Calibration{}.PortReadsPerMicrosecond);
  EXPECT_FALSE(analyser::Hardware().TickCounterInstalled);
  EXPECT_EQ(probe->live_streams(), 0u);
  EXPECT_EQ(acquisition::CaptureData().DeviceRateHz, 1'000'000u);
  EXPECT_TRUE(acquisition::CaptureData().DeviceError.empty());
  const std::string file = Read("log_data");
  EXPECT_EQ(file.rfind("WVFM\r\n     1.000\r\n", 0), 0u) << file.substr(0, 40);
}

TEST_F(DeviceDialogs, SpeedInfoNamesTheDeviceAndItsFastestRate) {
  bool done = false;
  Start([&] {
    acquisition::ShowSpeedInfo();
    done = true;
    for (;;) uilib::ReadKey();
  });
  EXPECT_EQ(uilib::GraphWindowDepth(), 1);
  h->Key("x");
  ASSERT_TRUE(h->RunUntilIdle());
  EXPECT_TRUE(done);
  EXPECT_EQ(Read("speed.dat"),
            "Ger\x84t : Demo device\r\n"
            "Maximale Abtastfrequenz : 1 GHz\r\n"
            "K\x81rzeste Zeit           : 0.001 \xE6s\r\n");
}

// Start on the device as the command loop runs it: a key ends a capture that waits for its
// trigger, and a device that stops sending ends it with a box; neither writes "log_data".
TEST_F(DeviceDialogs, CaptureOnTheDeviceAbortsOnAKeyAndTellsOfADeviceThatStopped) {
  const std::string old = "WVFM\r\n     1.000\r\n200\r\n";
  std::ofstream(dir / "log_data", std::ios::binary) << old;
  struct Case {
    const char* probe;
    double timebase;
    bool key;  // a key comes while the capture waits
    bool box;  // the device's box is open at the end
    const char* error;
  };
  const Case cases[] = {
      {"sigrok:demo:pattern=all-low", 1.0, true, false, ""},
      {"sigrok:demo:limit_time=50", 1000.0, false, true, "stopped sending after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    TearDown();
    SetUp();
    std::ofstream(dir / "log_data", std::ios::binary) << old;
    cfg.probe = c.probe;
    bool done = false;
    std::thread key;
    Start([&] {
      Analyser().acq.Timebase = c.timebase;
      Analyser().acq.TriggerMode = 3;  // channel 1 at the high level: never, on all-low
      Analyser().acq.TriggerValue = analyser::kChannelMask[1];
      if (c.key)
        key = std::thread([m = &h->machine()] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          m->Part<pc::Keyboard>()->PostScan(0x39);
          m->Part<pc::Keyboard>()->PostScan(0xB9);
        });
      acquisition::Capture();
      done = true;
    });
    if (key.joinable()) key.join();
    ASSERT_TRUE(h->RunUntilIdle());
    EXPECT_EQ(uilib::GraphWindowDepth(), c.box ? 1 : 0);
    if (c.box) {
      h->Key("Enter");
      ASSERT_TRUE(h->RunUntilIdle());
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(uilib::Lib().Escaped);
    EXPECT_NE(acquisition::CaptureData().DeviceError.find(c.error), std::string::npos)
        << acquisition::CaptureData().DeviceError;
    EXPECT_EQ(c.key, analyser::Hardware().SampleIndex == analyser::kAbortSentinel);
    EXPECT_TRUE(Read("log_data") == old);
  }
}

// The two waits for a device that could hang, through the seam: a device that starts but
// sends nothing, and one whose run does not end when it is stopped. Each capture ends after the
// bound with its message and its box, keeps the older file, and a device that did not stop is
// not started again.
TEST_F(DeviceDialogs, CaptureEndsWhenTheDeviceSendsNothingOrDoesNotStop) {
  const std::string old = "WVFM\r\n     1.000\r\n200\r\n";
  struct Case {
    const char* what;
    bool no_samples, stop_hangs;
    const char* error;
    const char* again;  // the error of a second Start
  };
  const Case cases[] = {
      {"no samples", true, false, "Demo device sent no samples for 0.3 s", nullptr},
      {"no stop", false, true, "Demo device did not stop within 0.3 s",
       "Demo device did not stop its last run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::ofstream(dir / "log_data", std::ios::binary) << old;
    devices::Seam().no_samples = c.no_samples;
    devices::Seam().stop_hangs = c.stop_hangs;
    devices::Seam().sample_wait_ms = 300;
    devices::Seam().stop_wait_ms = 300;
    std::vector<std::string> errors;
    Start([&] {
      Analyser().acq.Timebase = 1.0;
      Analyser().acq.TriggerMode = 1;  // any change: at once on the demo's pattern
      for (int i = 0; i < (c.again ? 2 : 1); ++i) {
        acquisition::Capture();
        errors.push_back(acquisition::CaptureData().DeviceError);
      }
    });
    for (size_t i = 0; i < (c.again ? 2u : 1u); ++i) {
      ASSERT_TRUE(h->RunUntilIdle());
      EXPECT_EQ(uilib::GraphWindowDepth(), 1) << "the device's box";
      h->Key("Enter");
    }
    ASSERT_TRUE(h->RunUntilIdle());
    ASSERT_TRUE(h->Finished());
    ASSERT_EQ(errors.size(), c.again ? 2u : 1u);
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    if (c.again) {
      EXPECT_EQ(errors[1].rfind(c.again, 0), 0u) << errors[1];
    }
    EXPECT_TRUE(uilib::Lib().Escaped);
    EXPECT_TRUE(Read("log_data") == old);
  }
}

// The pulse count on a device counts its samples without a gap, however slowly the program
// polls: the readout is what sigrok-cli reads on the same channel over the same span. The
// span is a whole number of the dialog's passes; where in the demo's repeating pattern the
// count began is not known, so every start within the first periods is allowed.
TEST_F(DeviceDialogs, PulseCountCountsTheDevicesSamplesAsSigrokCliReadsThem) {
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  constexpr int kRate = 1000000;  // the live rate of the demo device
  const int pass = static_cast<int>(display::kDevicePulseSeconds * kRate);
  constexpr int kWaitMs = 400;
  constexpr int kStarts = 256;  // longer than the period of each channel's pattern
  const int most = kWaitMs * (kRate / 1000) / pass + 1;  // passes the wait can hold
  for (const int d : {0, 3, 5}) {
    const std::string ch = "D" + std::to_string(d);
    SCOPED_TRACE(ch);
    TearDown();
    SetUp();
    cfg.probe = "sigrok:demo:channels=" + ch;
    // The device runs D0 up to the chosen channel; so does sigrok-cli here.
    std::string on = "D0";
    for (int i = 1; i <= d; ++i) on += ",D" + std::to_string(i);
    const std::string cli = sigroktest::Bits(sigroktest::Shell(
        "sigrok-cli -d demo --config samplerate=1m --samples " +
        std::to_string(most * pass + kStarts) + " -C " + on + " -O bits:width=0 2>/dev/null"))[ch];
    ASSERT_EQ(cli.size(), static_cast<size_t>(most * pass + kStarts));
    // rises[i], falls[i]: the changes to 1 and to 0 among the samples up to i.
    std::vector<int> rises(cli.size(), 0), falls(cli.size(), 0);
    for (size_t i = 1; i < cli.size(); ++i) {
      rises[i] = rises[i - 1] + (cli[i] == '1' && cli[i - 1] == '0');
      falls[i] = falls[i - 1] + (cli[i] == '0' && cli[i - 1] == '1');
    }
    // A pulse counts at each change away from the level the count began on.
    std::set<int> allowed;
    for (int k = 1; k <= most; ++k)
      for (int o = 0; o < kStarts; ++o) {
        const int last = o + k * pass - 1;
        allowed.insert(cli[o] == '0' ? rises[last] - rises[o] : falls[last] - falls[o]);
      }
    Start([] { display::PulseCountDialog(); });
    ASSERT_FALSE(h->Finished());
    h->Wait(kWaitMs);
    ASSERT_FALSE(h->Finished());
    const wc_test::Frame f = wc_test::Snapshot();
    int shown = -1;
    for (int n : allowed)
      if (wc_test::Shows(f, wc_test::kSmallBar, rtl::FormatInt(n, 10))) shown = n;
    EXPECT_NE(shown, -1) << "the readout is none of sigrok-cli's counts over whole passes";
    EXPECT_GT(shown, 0);
    h->Key("Esc");
    ASSERT_TRUE(h->RunUntilIdle());
    EXPECT_TRUE(h->Finished());
  }
}

// The main screen's level indicators on a device: yellow for a channel that sigrok-cli reads
// high on the same pattern, black for a low one and for a CH without a device channel.
TEST_F(DeviceDialogs, LevelIndicatorsShowTheLevelsSigrokCliReads) {
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  struct Case {
    const char* probe;
    const char* cli;                    // sigrok-cli's options for the same pattern
    std::vector<std::string> channels;  // CH1..CH4; "" for none
  };
  const Case cases[] = {
      {"sigrok:demo:pattern=all-high",
       "-g Logic --config pattern=all-high",
       {"D0", "D1", "D2", "D3"}},
      {"sigrok:demo:pattern=all-low",
       "-g Logic --config pattern=all-low",
       {"D0", "D1", "D2", "D3"}},
      {"sigrok:demo:channels=D7", "", {"D7", "", "", ""}},  // the logo leaves D7 high
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    TearDown();
    SetUp();
    cfg.probe = c.probe;
    std::map<std::string, std::string> cli = CliLevels(c.cli, 1000);
    Start([] {
      display::DrawMainScreen();
      display::ReadCommand();
    });
    ASSERT_FALSE(h->Finished());
    // The indicators come with the first refresh of the waiting program (CH1's place filled).
    wc_test::Frame f = wc_test::Snapshot();
    auto drawn = [&f] {
      return wc_test::Count(f, 14, 75, 25, 95, 45) + wc_test::Count(f, 0, 75, 25, 95, 45) ==
             21 * 21;
    };
    for (int waits = 0; waits < 60 && !drawn(); ++waits) {
      h->Wait(250);
      f = wc_test::Snapshot();
    }
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(testing::Message() << "CH" << i);
      bool high = false;
      if (const std::string& name = c.channels[i - 1]; !name.empty()) {
        const std::string& levels = cli[name];
        ASSERT_EQ(levels.size(), 1000u);
        ASSERT_EQ(levels.find(levels[0] == '1' ? '0' : '1'), std::string::npos)
            << name << " does not keep its level";
        high = levels[0] == '1';
      }
      EXPECT_EQ(wc_test::Count(f, high ? 14 : 0, 30 * i + 45, 25, 30 * i + 65, 45), 21 * 21);
    }
  }
}

// F2, Shift+F2 and F4 on a device: the demo's counting pattern gives each channel a period of
// its own; each readout is the live rate over the period sigrok-cli reads, and the high share.
TEST_F(DeviceDialogs, FrequencyAndDutyDialogsShowWhatSigrokCliReads) {
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  std::map<std::string, std::string> cli = CliLevels("-g Logic --config pattern=incremental", 4096);
  // Period and high samples of a channel, the same for each of its periods.
  struct Wave {
    int period = 0, high = 0;
  };
  auto wave = [&cli](const std::string& name) {
    const std::string& l = cli[name];
    std::vector<size_t> rises;
    for (size_t i = 1; i < l.size(); ++i)
      if (l[i] == '1' && l[i - 1] == '0') rises.push_back(i);
    Wave w;
    EXPECT_GE(rises.size(), 3u) << name;
    if (rises.size() < 3) return w;
    w.period = static_cast<int>(rises[1] - rises[0]);
    for (size_t k = 1; k < rises.size(); ++k)
      EXPECT_EQ(static_cast<int>(rises[k] - rises[k - 1]), w.period) << name;
    for (size_t i = rises[0]; i < rises[1]; ++i) w.high += l[i] == '1';
    return w;
  };
  auto readout = [](double hz, bool hz_only) {
    if (!hz_only && hz >= 1e6) return rtl::FormatReal(hz / 1e6, 1) + " MHz";
    if (!hz_only && hz >= 1e3) return rtl::FormatReal(hz / 1e3, 1) + " KHz";
    return rtl::FormatReal(hz, 1) + " Hz";
  };
  const Wave d[4] = {wave("D0"), wave("D1"), wave("D2"), wave("D3")};
  ASSERT_GT(d[0].period, 0);
  struct Case {
    const char* what;
    void (*dialog)();
    int wait_ms;                                             // time for every readout of the dialog
    std::vector<std::pair<wc_test::ReadoutBox, int>> boxes;  // box, the channel it shows
    bool duty;
  };
  const Case cases[] = {
      {"F2",
       display::FrequencyDialog,
       1500,
       {{wc_test::ChannelBar(1), 0},
        {wc_test::ChannelBar(2), 1},
        {wc_test::ChannelBar(3), 2},
        {wc_test::ChannelBar(4), 3}},
       false},
      {"Shift+F2", display::ChannelFrequencyDialog, 100, {{wc_test::kChannel1Bar, 0}}, false},
      {"F4", display::DutyCycleDialog, 100, {{wc_test::kSmallBar, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    cfg.probe = "sigrok:demo:pattern=incremental";
    Start([&c] { c.dialog(); });
    ASSERT_FALSE(h->Finished());
    h->Wait(c.wait_ms);
    const double rate = static_cast<double>(h->machine().Part<devices::SigrokProbe>()->live_rate());
    const wc_test::Frame f = wc_test::Snapshot();
    for (const auto& [box, ch] : c.boxes) {
      SCOPED_TRACE(testing::Message() << "CH" << ch + 1);
      const std::string want =
          c.duty ? rtl::FormatReal(100.0 * d[ch].high / d[ch].period, 1) + " %"
                 : readout(rate / d[ch].period, c.dialog == display::ChannelFrequencyDialog);
      EXPECT_TRUE(wc_test::Shows(f, box, want)) << "not " << want;
    }
    h->Key("Esc");
    ASSERT_TRUE(h->RunUntilIdle());
    EXPECT_TRUE(h->Finished());
  }
}

}  // namespace
