// The built wavecap program on libsigrok's demo device (--probe sigrok:demo): the probe list,
// captures under each trigger mode (in batch and in the window) checked against what
// sigrok-cli reads from the same device,
// the device's rate grid, exports that keep the exact rate (VCD, .sr) and the .sr import, and
// every error the demo device and a machine without USB analysers can produce.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/capture_formats.h"
#include "devices/busy_cores.h"
#include "devices/sigrok_cli.h"
#include "devices/sr_zip.h"
#include "e2e/batch_fixture.h"
#include "formats/capture_format.h"
#include "formats/vcd_export.h"
#include "hosts/virtual_display.h"
#include "rtl/numbers.h"
#include "rtl/text.h"
#include "support/window_click.h"

namespace {

namespace fs = std::filesystem;
using e2e::ProgramRun;
using formats::CaptureContent;
using formats::ShownLevel;

struct DeviceProgram : e2e::WavecapRunTest {};

// The levels of CH1..CH4 of a capture as four strings of 0/1, from sample `from` on.
std::array<std::string, 4> LevelText(const CaptureContent& c, size_t from = 0) {
  std::array<std::string, 4> t;
  for (size_t i = from; i < c.samples.size(); ++i)
    for (int ch = 1; ch <= 4; ++ch) t[ch - 1] += ShownLevel(c.samples[i], ch) ? '1' : '0';
  return t;
}

int Edges(const std::string& levels) {
  int n = 0;
  for (size_t i = 1; i < levels.size(); ++i) n += levels[i] != levels[i - 1];
  return n;
}

// The demo device's D0..D3 as sigrok-cli reads them, `samples` long at 1 MHz.
std::array<std::string, 4> CliDemo(int samples) {
  auto bits = sigroktest::Bits(
      sigroktest::Shell("sigrok-cli -d demo --samples " + std::to_string(samples) +
                        " --config samplerate=1m -C D0,D1,D2,D3 -O bits:width=0 2>/dev/null"));
  return {bits["D0"], bits["D1"], bits["D2"], bits["D3"]};
}

// Where the levels `got` lie in the device's stream `cli` (npos when nowhere).
size_t StretchAt(const std::array<std::string, 4>& cli, const std::array<std::string, 4>& got) {
  for (size_t o = 0; o + got[0].size() <= cli[0].size(); ++o) {
    bool same = true;
    for (int ch = 0; ch < 4 && same; ++ch) same = cli[ch].compare(o, got[ch].size(), got[ch]) == 0;
    if (same) return o;
  }
  return std::string::npos;
}

TEST_F(DeviceProgram, ListProbesNamesTheDemoDeviceAndTheSimulatedProbe) {
  const ProgramRun r = Wavecap("--list-probes");
  ASSERT_EQ(r.code, 0) << r.Said();
  EXPECT_NE(r.out.find("sim "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sigrok:demo           Demo device, 8 logic channels: D0 D1 D2 D3 D4 D5 D6 "
                       "D7\n"),
            std::string::npos)
      << r.out;
  // The text it lists selects the device.
  const ProgramRun cap =
      Wavecap("--batch capture --probe sigrok:demo --virtual-clock --samples 1000 --out c");
  EXPECT_EQ(cap.code, 0) << cap.Said();
  EXPECT_EQ(cap.Value("device"), "Demo device");
}

// The trigger runs on the device's stream in order: the file holds consecutive device samples
// (found in what sigrok-cli reads from the same pattern), the triggering one where the file
// says, and no earlier one met the condition.
TEST_F(DeviceProgram, CaptureUnderEachTriggerModeHoldsTheDevicesStreamInOrder) {
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  const std::array<std::string, 4> cli = CliDemo(90000);
  ASSERT_EQ(cli[0].size(), 90000u);
  struct Case {
    const char* trigger;
    std::function<bool(const std::array<bool, 4>&, const std::array<bool, 4>&)> meets;
  };
  const Case cases[] = {
      {"any", [](auto& h, auto& prev) { return h != prev; }},
      {"pattern:1111", [](auto& h, auto&) { return h[0] && h[1] && h[2] && h[3]; }},
      {"pattern:0000", [](auto& h, auto&) { return !h[0] && !h[1] && !h[2] && !h[3]; }},
      {"channel:C2-", [](auto& h, auto&) { return !h[1]; }},
      {"channel:C4+", [](auto& h, auto&) { return h[3]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    const ProgramRun r = Wavecap(std::string("--batch capture --probe sigrok:demo --virtual-clock "
                                             "--timebase 1 --samples 40000 --out c --trigger ") +
                                 c.trigger);
    ASSERT_EQ(r.code, 0) << r.Said();
    EXPECT_EQ(r.Value("rate"), "1000000 Hz");
    EXPECT_EQ(r.Value("period"), "1.000 us");
    const CaptureContent file = Capture(dir / "c");
    const int t = std::stoi(r.Value("trigger").substr(7));  // "sample N"
    ASSERT_GE(t, 1);
    ASSERT_EQ(file.samples.size(), static_cast<size_t>(t + 1 + 39745));
    auto levels = [&](size_t i) {
      return std::array<bool, 4>{ShownLevel(file.samples[i], 1), ShownLevel(file.samples[i], 2),
                                 ShownLevel(file.samples[i], 3), ShownLevel(file.samples[i], 4)};
    };
    EXPECT_TRUE(c.meets(levels(t), levels(t - 1)));
    for (int i = 1; i < t && t < 255; ++i) ASSERT_FALSE(c.meets(levels(i), levels(i - 1))) << i;
    // Where the file's samples lie in the device's stream.
    const size_t at = StretchAt(cli, LevelText(file));
    ASSERT_NE(at, std::string::npos) << "the file is no stretch of the device's samples";
    // The ring was full (or the trigger came before it was): the stretch starts at the
    // oldest sample kept.
    if (t < 255) {
      EXPECT_EQ(at, 0u);
    }
  }
}

// Must show: 40 000 samples at 1 MHz, the same edges on each channel as sigrok-cli gives.
TEST_F(DeviceProgram, EdgeCountsAgreeWithSigrokCli) {
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  const ProgramRun r = Wavecap(
      "--batch capture --probe sigrok:demo --timebase 1 --samples 40000 --out c --trigger any");
  ASSERT_EQ(r.code, 0) << r.Said();
  const CaptureContent file = Capture(dir / "c");
  const std::array<std::string, 4> got = LevelText(file);
  const std::array<std::string, 4> cli = CliDemo(static_cast<int>(file.samples.size()));
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(Edges(got[ch]), Edges(cli[ch])) << "CH" << ch + 1;
    EXPECT_EQ(got[ch], cli[ch]) << "CH" << ch + 1;
  }
  EXPECT_EQ(r.err, "") << r.Said();  // no late samples, no warning
}

// wavecap --window on the device, driven as a person does with xdotool: Start clicked (the
// first click highlights it, the next one or Enter fires it), 1 us typed into the box that
// asks for the time, Enter. log_data holds a
// stretch of the device's samples at 1 MHz, from the oldest the ring kept, with each channel's
// edges as sigrok-cli reads them from the same pattern.
TEST_F(DeviceProgram, TheWindowCapturesTheDeviceAsSigrokCliReadsIt) {
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  hosts::VirtualDisplay xvfb;
  if (!hosts::StartVirtualDisplay(xvfb)) GTEST_SKIP() << xvfb.error;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    freopen("/dev/null", "r", stdin);
    freopen(P("window.out").c_str(), "w", stdout);
    freopen(P("window.err").c_str(), "w", stderr);
    execl(Program().c_str(), "wavecap", "--window", "--probe", "sigrok:demo",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Ends {  // the program and the X server go, whatever the test's outcome
    pid_t& pid;
    hosts::VirtualDisplay& xvfb;
    ~Ends() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      hosts::StopVirtualDisplay(xvfb);
    }
  } ends{pid, xvfb};
  auto xdotool = [](const std::string& args) {
    return sigroktest::Shell("xdotool " + args + " 2>/dev/null");
  };
  auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  std::string window;
  for (int i = 0; i < 600 && window.empty(); ++i) {
    window = xdotool("search --name '^wavecap$'");
    window = window.substr(0, window.find('\n'));
    if (window.empty()) pause(100);
  }
  ASSERT_FALSE(window.empty()) << "no window";
  // A window just made may not have its size yet.
  wc_test::WindowGeometry g =
      wc_test::ParseGeometry(xdotool("getwindowgeometry --shell " + window));
  for (int i = 0; i < 100 && g.width < 640; ++i) {
    pause(100);
    g = wc_test::ParseGeometry(xdotool("getwindowgeometry --shell " + window));
  }
  ASSERT_GE(g.width, 640);
  ASSERT_GE(g.height, 480);
  const std::string click = wc_test::ClickArgs(window, g, 530, 106);
  // Until the file comes (a program still starting takes none of it): a click on Start
  // highlights it or fires it, and an Enter fires it; the time goes into the box that asks.
  xdotool("windowfocus " + window);
  for (int i = 0; i < 30 && !fs::exists(dir / "log_data"); ++i) {
    xdotool(click);
    pause(300);
    xdotool("type --delay 50 1");
    for (int k = 0; k < 10; ++k) xdotool("key Delete");
    xdotool("key Return");
    for (int t = 0; t < 20 && !fs::exists(dir / "log_data"); ++t) pause(100);
  }
  ASSERT_TRUE(fs::exists(dir / "log_data")) << "no capture file";
  pause(500);
  kill(pid, SIGTERM);  // as a closed window
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Get(dir / "window.err"), "");

  const CaptureContent file = Capture(dir / "log_data");
  EXPECT_NEAR(file.period_us, 1.0, 1e-9);
  ASSERT_GT(file.samples.size(), 39745u);  // the samples after the trigger and some before
  const std::array<std::string, 4> got = LevelText(file);
  const std::array<std::string, 4> cli = CliDemo(static_cast<int>(file.samples.size()) + 256);
  const size_t at = StretchAt(cli, got);
  ASSERT_NE(at, std::string::npos) << "the file is no stretch of the device's samples";
  EXPECT_EQ(at, 0u) << "the pattern changes at once: the ring holds the first samples";
  for (int ch = 0; ch < 4; ++ch)
    EXPECT_EQ(Edges(got[ch]), Edges(cli[ch].substr(at, got[ch].size()))) << "CH" << ch + 1;
}

// The timebase goes to the device's nearest rate; the file keeps three decimals, the VCD
// and the .sr file the exact rate, and the .sr file comes back in as the same capture.
TEST_F(DeviceProgram, RateGridAndExportsKeepTheExactRate) {
  struct Case {
    const char* timebase;
    const char* rate;
    const char* period;
  };
  const Case cases[] = {
      {"0.3", "3333333 Hz", "0.300 us"},
      {"0.041666667", "24000000 Hz", "0.042 us"},
      {"2.5", "400000 Hz", "2.500 us"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timebase);
    const ProgramRun r = Wavecap(std::string("--batch capture --probe sigrok:demo --virtual-clock "
                                             "--samples 1000 --out c --vcd c.vcd --sr c.sr "
                                             "--timebase ") +
                                 c.timebase);
    ASSERT_EQ(r.code, 0) << r.Said();
    EXPECT_EQ(r.Value("rate"), c.rate);
    EXPECT_EQ(r.Value("period"), c.period);
    const CaptureContent file = Capture(dir / "c");
    const uint64_t hz = std::stoull(c.rate);
    // VCD: the last time stamp closes the recording at n periods of the exact rate.
    const std::string vcd = Get(dir / "c.vcd");
    EXPECT_NE(vcd.find("sample rate " + std::to_string(hz) + " Hz"), std::string::npos);
    const size_t last = vcd.rfind('#');
    ASSERT_NE(last, std::string::npos);
    const double end_s = std::stod(vcd.substr(last + 1));
    // "$timescale N U $end": N of 1, 10, 100 and U of s .. fs.
    const size_t ts = vcd.find("$timescale ");
    ASSERT_NE(ts, std::string::npos);
    std::istringstream tsin(vcd.substr(ts + 11, 20));
    double unit = 0;
    std::string u;
    tsin >> unit >> u;
    const std::map<std::string, double> units = {{"s", 1},     {"ms", 1e-3},  {"us", 1e-6},
                                                 {"ns", 1e-9}, {"ps", 1e-12}, {"fs", 1e-15}};
    ASSERT_TRUE(units.count(u)) << u;
    unit *= units.at(u);
    EXPECT_NEAR(end_s * unit, static_cast<double>(file.samples.size()) / static_cast<double>(hz),
                1e-15 * 2);
    // .sr: the rate and the levels as sigrok-cli reads them.
    if (sigroktest::HaveSigrokCli()) {
      const std::string show = sigroktest::Shell("sigrok-cli -i " + P("c.sr") + " --show 2>&1");
      EXPECT_NE(show.find("Samplerate: " + std::to_string(hz)), std::string::npos) << show;
      auto bits = sigroktest::Bits(
          sigroktest::Shell("sigrok-cli -i " + P("c.sr") + " -O bits:width=0 2>&1"));
      const std::array<std::string, 4> got = LevelText(file);
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(bits["CH" + std::to_string(ch + 1)], got[ch]);
    }
    // And back in.
    const ProgramRun back = Wavecap("--batch import c.sr --out back");
    ASSERT_EQ(back.code, 0) << back.Said();
    EXPECT_EQ(back.Value("period"), c.period);
    EXPECT_EQ(back.Value("signals"), "CH1, CH2, CH3, CH4");
    EXPECT_EQ(Capture(dir / "back").samples, file.samples);
  }
}

// The demo's "incremental" pattern counts up at the live rate (1 MHz): D0 toggles at every
// sample, D3 every eighth. The measurements count the device's own samples, on either clock.
TEST_F(DeviceProgram, MeasurementsComeFromTheDevicesTimedSamples) {
  struct Case {
    const char* args;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"frequency --channel 1", "frequency", "500000.0 Hz"},
      {"frequency --channel 2", "frequency", "250000.0 Hz"},
      {"frequency --channel 4 --seconds 0.1", "frequency", "62500.0 Hz"},
      {"duty", "duty", "50.0 %"},
      {"pulses --channel 4 --seconds 0.1", "pulses", "6250"},
  };
  for (const char* clock : {"--virtual-clock", ""}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.args) + " " + clock);
      const ProgramRun r = Wavecap(std::string("--batch measure ") + c.args +
                                   " --probe sigrok:demo:pattern=incremental " + clock);
      ASSERT_EQ(r.code, 0) << r.Said();
      EXPECT_EQ(r.Value(c.key), c.value) << r.Said();
    }
  }
}

TEST_F(DeviceProgram, DeviceErrorsSayWhatIsWrongAndKeepTheOldCapture) {
  const std::string old = "WVFM\r\n     1.000\r\n200\r\n200\r\n";
  std::ofstream(dir / "log_data", std::ios::binary) << old;
  struct Case {
    const char* args;
    int code;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {"--probe sigrok:fx2lafw", 1, {"No device found", "fx2lafw", "--list-probes"}},
      {"--probe sigrok:nosuch", 2, {"no driver named \"nosuch\"", "--list-probes"}},
      {"--probe sigrok:demo:channels=D0,D9", 2, {"no logic channel D9"}},
      {"--probe sigrok:demo:frobnicate=1", 2, {"no option named \"frobnicate\""}},
      {"--probe sigrok:demo:limit_time=abc", 2, {"does not take the value \"abc\""}},
      {"--probe sigrok: ", 2, {"driver name"}},
      {"--probe sigrok:demo:pattern=nosuch",
       2,
       {"does not take the value \"nosuch\" for pattern", "sigrok random incremental"}},
      {"--probe 'sigrok:demo:pattern=\xff'", 2, {"the value of pattern, \"\\xff\", is not UTF-8"}},
      {"--probe sigrok:demo --timebase 0.0001", 2, {"has no such rate", "1 Hz .. 1 GHz"}},
      // The device ends its run after 50 ms of a capture that needs 40 s.
      {"--probe sigrok:demo:limit_time=50 --timebase 1000 --timeout 60",
       1,
       {"stopped sending after", "log_data is as it was"}},
      // A trigger that the device's samples never meet: the timeout ends the wait.
      {"--probe sigrok:demo:pattern=all-low --timebase 1 --timeout 0.5 --trigger channel:C1+",
       3,
       {"no trigger within 0.500 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = Wavecap(std::string("--batch capture --virtual-clock ") + c.args);
    EXPECT_EQ(r.code, c.code) << r.Said();
    for (const char* s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.Said();
    EXPECT_EQ(r.err.find("GLib"), std::string::npos) << r.Said();
    EXPECT_TRUE(rtl::IsUtf8(r.err)) << r.Said();
    EXPECT_TRUE(Get(dir / "log_data") == old) << "log_data changed";
  }
}

// A trigger that never comes on the device's fastest rate (1 GHz, the default), on a host with
// every core busy: each run ends with the timeout's exit code, and no later than half a second
// after its time. The time is measured against the same run whose trigger comes at once, which
// takes the program's start and end without the wait.
// AddressSanitizer slows the program's own stop path several times over.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kStopSlack{1500};
#else
constexpr std::chrono::milliseconds kStopSlack{500};
#endif

TEST_F(DeviceProgram, TimeoutEndsAWaitAtTheFastestRateInTimeWithEveryCoreBusy) {
  using Clock = std::chrono::steady_clock;
  const std::string probe = "--batch capture --probe sigrok:demo:channels=D4 --timeout 2 ";
  sigroktest::BusyCores busy;
  auto t0 = Clock::now();
  const ProgramRun at_once = Wavecap(probe + "--trigger channel:C1+");
  const auto base = Clock::now() - t0;
  ASSERT_EQ(at_once.code, 0) << at_once.Said();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    t0 = Clock::now();
    const ProgramRun r = Wavecap(probe + "--trigger channel:C2+");  // CH2 has no channel: low
    const auto took = Clock::now() - t0;
    EXPECT_EQ(r.code, 3) << r.Said();
    EXPECT_NE(r.err.find("no trigger within 2.000 s"), std::string::npos) << r.Said();
    EXPECT_LT(took - base, std::chrono::milliseconds(2000) + kStopSlack)
        << std::chrono::duration<double>(took).count() << " s against "
        << std::chrono::duration<double>(base).count() << " s";
  }
}

// The .sr import takes any period it is given: one a capture file cannot hold is refused before
// the file is read, as a bad --period (exit code 2 from the program), and nothing is written.
TEST_F(DeviceProgram, SessionImportRefusesAPeriodACaptureCannotHold) {
  std::string chunk;
  for (int i = 0; i < 1024; i++) chunk += static_cast<char>(i & 0xFF);
  ASSERT_TRUE(sigroktest::WriteFile(
      P("good.sr"),
      sigroktest::ZipOf(
          {{"version", "2"}, {"metadata", sigroktest::SrMetadata()}, {"logic-1-1", chunk}})));
  const formats::CaptureFormat* sr = batch::CaptureFormats().Find("sr");
  ASSERT_NE(sr, nullptr);
  const double bad[] = {1e300, 1e10, -1, 1e-300, std::nan(""), INFINITY, -INFINITY};
  for (double period : bad) {
    SCOPED_TRACE(period);
    formats::ImportReport report;
    std::string error;
    EXPECT_LT(formats::ImportCapture(*sr, P("good.sr"), P("out"), {{}, period}, error, report), 0);
    EXPECT_TRUE(report.bad_request);
    EXPECT_EQ(error.rfind("--period ", 0), 0u) << error;
    EXPECT_NE(error.find("0.001 .. 1000000000 microseconds"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  // At the edges of the range and from the file: read, one capture sample per period.
  const std::pair<double, size_t> good[] = {{0, 1024}, {2, 512}, {0.001, 40001}, {1e9, 1}};
  for (const auto& [period, samples] : good) {
    SCOPED_TRACE(period);
    formats::ImportReport report;
    std::string error;
    EXPECT_EQ(formats::ImportCapture(*sr, P("good.sr"), P("out"), {{}, period}, error, report),
              static_cast<int>(samples))
        << error;
    EXPECT_FALSE(report.bad_request);
  }
  for (const char* period : {"1e300", "1e10"}) {
    SCOPED_TRACE(period);
    fs::remove(dir / "x");
    const ProgramRun r = Wavecap(std::string("--batch import good.sr --out x --period ") + period);
    EXPECT_EQ(r.code, 2) << r.Said();
    EXPECT_NE(r.err.find("--period 1e"), std::string::npos) << r.Said();
    EXPECT_FALSE(fs::exists(dir / "x"));
  }
}

}  // namespace
