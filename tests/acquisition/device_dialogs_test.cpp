// The time dialog and Speed Info when the probe is libsigrok's demo device (--probe
// sigrok:demo): the grid is the device's rates (1 Hz .. 1 GHz in steps of 1 Hz), and Speed
// Info gives the device and its fastest rate instead of the calibration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/capture.h"
#include "acquisition/settings_dialogs.h"
#include "acquisition/startup.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "devices/devices.h"
#include "devices/sigrok_port.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "pc/keyboard.h"
#include "rtl/halt.h"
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
    if (h) h->Finish();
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
      acquisition::CaptureData().AskTimebase = nullptr;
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

}  // namespace
