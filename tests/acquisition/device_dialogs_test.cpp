// The time dialog and Speed Info when the probe is libsigrok's demo device (--probe
// sigrok:demo): the grid is the device's rates (1 Hz .. 1 GHz in steps of 1 Hz), and Speed
// Info gives the device and its fastest rate instead of the calibration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/settings_dialogs.h"
#include "acquisition/startup.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "devices/devices.h"
#include "devices/sigrok_port.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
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

}  // namespace
