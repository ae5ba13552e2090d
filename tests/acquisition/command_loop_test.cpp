#include "acquisition/command_loop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "analyser/hardware.h"
#include "analyser/keyboard_extension.h"
#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/overview.h"
#include "display/read_command.h"
#include "display/traces.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "pc/graphics.h"
#include "pc/probe.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"
#include "wavecap/program.h"
#include "wavecap/reset.h"

namespace {

namespace fs = std::filesystem;
using analyser::Analyser;

constexpr int kFullCapture = 40001;

void ResetAll() {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
}

// The library and the graphics screen as start-up leaves them, then the command loop.
void LoopBody() {
  uilib::MouseInit();
  uilib::InitGraphics();
  uilib::MouseStartGraphicsScreen();
  acquisition::RunCommandLoop();
}

// Sample k of the test capture: 200 up to sample 999, 136 up to 39989, then 200 again, so
// that Scan finds a change at 1000 and one near the end.
uint8_t TestSample(int k) {
  return k < 1000 || k >= 39990 ? 200 : 136;
}

// The analyser's command loop on a headless machine whose drive C: is a fresh directory.
struct CommandLoopTest : ::testing::Test {
  fs::path dir;
  pc::Config cfg;
  std::unique_ptr<hosts::Headless> h;

  void SetUp() override {
    ResetAll();
    std::string tmpl = (fs::path(::testing::TempDir()) / "loop_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
  }
  void TearDown() override {
    if (h) h->Finish();
    h.reset();
    ResetAll();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A capture file: the signature line, the period and `count` samples.
  void WriteCapture(const std::string& name, int count, const std::string& signature = "WVFM") {
    std::ofstream f(dir / name, std::ios::binary);
    f << signature << "\r\n     1.000\r\n";
    for (int k = 0; k < count; ++k) f << int(TestSample(k)) << "\r\n";
  }
  // The lines of a host file after the two header lines.
  int SampleLines(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    int lines = 0;
    for (std::string l; std::getline(f, l);) ++lines;
    return lines - 2;
  }
  // Starts body as a program and runs it until it waits for input.
  void Start(std::function<void()> body = LoopBody) {
    h = std::make_unique<hosts::Headless>(cfg);
    if (!h->machine().Part<pc::Dos>()) pc::AttachDos(h->machine(), cfg);
    rtl::SetErrorOutput([](const std::string&) {});
    Analyser().acq.Timebase = 1.0;  // no time dialog before a capture
    Analyser().acq.SampleCount = 1000;
    ASSERT_TRUE(h->Start(std::move(body)));
    ASSERT_FALSE(h->Finished());
  }
  void Press(const std::string& key) {
    h->Key(key);
    ASSERT_TRUE(h->RunUntilIdle());
  }
  pc::Graphics& Gfx() { return *h->machine().Part<pc::Graphics>(); }
  int Pixel(int x, int y) { return Gfx().GetPixel(x, y); }
  // Whether a trace (colour 3 or 11) is drawn on channel 1's levels somewhere in the window.
  bool TracesShown() {
    for (int x = 20; x < 465; ++x)
      for (int y : {200, 220}) {
        const int c = Pixel(x, y);
        if (c == 3 || c == 11) return true;
      }
    return false;
  }
  static std::vector<int> ViewButtons() {
    std::vector<int> on;
    for (int n = 3; n <= 7; ++n) on.push_back(display::Toolbar().ButtonEnabled[n]);
    return on;
  }
};

const std::vector<int> kOn = {1, 1, 1, 1, 1}, kOff = {0, 0, 0, 0, 0};

TEST(ViewArithmetic, MaxViewPositionIsTheLastFirstSampleAndZeroForShortCaptures) {
  struct Case {
    uint16_t length;
    uint8_t zoom;
    uint16_t max;
  };
  const Case cases[] = {{40001, 2, 39780}, {40001, 4, 39891}, {40001, 64, 39996}, {1256, 8, 1202},
                        {222, 2, 1},       {221, 2, 0},       {100, 2, 0},        {0, 64, 0},
                        {6, 64, 1},        {5, 64, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " samples at zoom " << int(c.zoom));
    EXPECT_EQ(acquisition::MaxViewPositionFor(c.length, c.zoom), c.max);
  }
}

TEST_F(CommandLoopTest, ViewCommandsMoveAndZoomTheViewAndRedrawIt) {
  struct Case {
    const char* key;
    int zoom, position;
    int want_zoom, want_position;
  };
  const Case cases[] = {
      {"+", 2, 1000, 4, 1056},      {"-", 4, 1056, 2, 943},    {"+", 64, 1000, 64, 1000},
      {"-", 2, 1000, 2, 1000},      {"+", 2, 39900, 4, 39891}, {"-", 8, 10, 4, 0},
      {"R", 2, 1000, 2, 1050},      {"R", 4, 1000, 4, 1025},   {"R", 8, 1000, 8, 1001},
      {"R", 16, 1000, 16, 1001},    {"R", 32, 1000, 32, 1001}, {"R", 64, 1000, 64, 1001},
      {"R", 2, 39770, 2, 39780},    {"R", 2, 39780, 2, 39780}, {"L", 2, 30, 2, 0},
      {"L", 4, 1000, 4, 975},       {"L", 16, 1000, 16, 999},  {"L", 2, 0, 2, 0},
      {"S", 2, 254, 2, 997},        {"S", 2, 39700, 2, 39780}, {"Ctrl+Right", 4, 100, 4, 125},
      {"Ctrl+Left", 2, 100, 2, 50},
  };
  WriteCapture("log_data", kFullCapture);
  Start();
  EXPECT_EQ(Analyser().view.MaxViewPosition, 39780);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.key << " at zoom " << c.zoom << ", position " << c.position);
    analyser::ViewState& v = Analyser().view;
    v.ZoomFactor = static_cast<uint8_t>(c.zoom);
    v.ViewPosition = c.position;
    v.MaxViewPosition = acquisition::MaxViewPositionFor(v.CaptureLength, v.ZoomFactor);
    Gfx().PutPixel(300, 160, 5);  // a mark that only a redraw of the trace area takes away
    Press(c.key);
    EXPECT_EQ(v.ZoomFactor, c.want_zoom);
    EXPECT_EQ(v.ViewPosition, c.want_position);
    EXPECT_NE(Pixel(300, 160), 5) << "not redrawn";
  }
}

TEST_F(CommandLoopTest, LastCaptureIsShownAtTheStartOnlyWithItsSignature) {
  struct Case {
    const char* what;
    std::string signature;  // empty: no "log_data"
    bool shown;
  };
  const Case cases[] = {{"a capture", "WVFM", true},
                        {"lower case signature", "wvfm", false},
                        {"another first line", "WAVE", false},
                        {"no log_data", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (!c.signature.empty()) WriteCapture("log_data", 1000, c.signature);
    Start();
    EXPECT_EQ(ViewButtons(), c.shown ? kOn : kOff);
    EXPECT_EQ(TracesShown(), c.shown);
    // Inside the trace area: the grid's dark grey, or the main screen's light grey.
    EXPECT_EQ(Pixel(300, 160), c.shown ? 8 : 7);
    if (c.shown) {
      EXPECT_EQ(Analyser().view.ViewPosition, 254);
    }
    TearDown();
  }
}

TEST_F(CommandLoopTest, StartShowsTheNewCaptureFromTheTrigger) {
  Start();
  EXPECT_EQ(ViewButtons(), kOff);
  Press("Down");  // Trigger -> Start
  Press("Enter");
  const analyser::ViewState& v = Analyser().view;
  EXPECT_FALSE(uilib::Lib().Escaped);
  EXPECT_EQ(v.CaptureFileName, "log_data");
  EXPECT_EQ(v.CaptureLength, SampleLines("log_data"));
  EXPECT_GT(v.CaptureLength, 744);  // the post-trigger samples and some before
  EXPECT_EQ(v.ViewPosition, 254);
  EXPECT_EQ(v.ZoomFactor, 2);
  EXPECT_EQ(ViewButtons(), kOn);
  EXPECT_TRUE(TracesShown());
}

TEST_F(CommandLoopTest, AnAbortedStartShowsThePreviousCaptureAgain) {
  struct Case {
    const char* what;
    bool previous;
  };
  for (const Case& c : {Case{"a capture was shown", true}, Case{"none was shown", false}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.previous) WriteCapture("log_data", kFullCapture);
    Start();
    if (c.previous) Press("+");  // zoom 4 at 310
    Analyser().acq.TriggerMode = 2;
    Analyser().acq.TriggerValue = 1;  // a pattern that never comes: the capture waits
    Press("Home");                    // Trigger, then one down to Start
    Press("Down");
    h->Key("Enter");
    h->RunUntilIdle(200);
    ASSERT_EQ(uilib::GraphWindowDepth(), 1) << "the capture waits for its trigger";
    h->Key("x");  // any key aborts
    ASSERT_TRUE(h->RunUntilIdle());
    const analyser::ViewState& v = Analyser().view;
    EXPECT_EQ(uilib::GraphWindowDepth(), 0);
    EXPECT_EQ(ViewButtons(), c.previous ? kOn : kOff);
    EXPECT_EQ(TracesShown(), c.previous);
    EXPECT_EQ(Pixel(300, 160), 8);  // the grid was drawn either way
    EXPECT_EQ(v.ZoomFactor, 2);
    EXPECT_EQ(v.ViewPosition, c.previous ? 254 : 0);
    TearDown();
  }
}

TEST_F(CommandLoopTest, CtrlHomeGoesToTheStartOnlyWhileACaptureIsShown) {
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "a capture is shown" : "no capture is shown");
    SetUp();
    if (shown) WriteCapture("log_data", kFullCapture);
    Start();
    Press("Down");
    Press("Down");  // the highlight on 8 (Timebase) when 3..7 are disabled, else on 3
    const uint8_t selected = display::Toolbar().SelectedButton;
    Analyser().view.ViewPosition = 500;
    Gfx().PutPixel(300, 160, 5);
    Press("Ctrl+Home");
    EXPECT_EQ(display::Toolbar().SelectedButton, selected);
    if (shown) {
      EXPECT_EQ(Analyser().view.ViewPosition, 0);
    }
    EXPECT_EQ(Pixel(300, 160) == 5, !shown) << "redrawn only with a capture";
    TearDown();
  }
}

TEST_F(CommandLoopTest, ButtonCommandsShowTheButtonPressedWhileTheyRun) {
  Start();
  const display::ToolbarState& t = display::Toolbar();
  const int x = t.ButtonX[13], y = t.ButtonY[13];
  const int face = Pixel(x + 5, y + 5);
  Press("End");  // Quit
  Press("Up");   // Speed Info
  Press("Enter");
  ASSERT_EQ(uilib::GraphWindowDepth(), 1);  // the report waits for a key
  EXPECT_EQ(Pixel(x + 5, y + 5), face ^ 7);
  int mx = 0, my = 0;
  uilib::MousePosition(mx, my);
  EXPECT_EQ(mx, x + 10);
  EXPECT_EQ(my, y + 10);
  Press("Enter");
  EXPECT_EQ(uilib::GraphWindowDepth(), 0);
  Press("Down");  // the highlight leaves Speed Info: its face is as it was
  EXPECT_EQ(Pixel(x + 5, y + 5), face);
}

TEST_F(CommandLoopTest, QuitEndsAtOnceWithCodeZeroAndTheOutputLinesOff) {
  struct Case {
    const char* what;
    std::vector<const char*> keys;
  };
  const Case cases[] = {{"right after the start", {"Esc", "Enter"}},
                        {"after zooming in", {"+", "+", "Esc", "Enter"}},
                        {"from the highlight on Quit", {"End", "Enter"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WriteCapture("log_data", 1000);
    Start(wavecap::WavecapMain);
    ASSERT_EQ(h->machine().Part<pc::SimProbe>()->output(), 63);
    for (const char* k : c.keys) h->Key(k);
    ASSERT_TRUE(h->RunUntilIdle());
    ASSERT_TRUE(h->Finished());
    EXPECT_EQ(h->ExitCode(), 0);
    EXPECT_FALSE(h->ended_by_input_end());
    EXPECT_EQ(h->machine().Part<pc::SimProbe>()->output(), 0);
    EXPECT_FALSE(uilib::GraphicsScreen().open);
    EXPECT_FALSE(analyser::KeyboardExtension().installed);
    TearDown();
  }
}

}  // namespace

TEST_F(CommandLoopTest, ACaptureWithTooManyLateReadsIsFollowedByATimingBox) {
  struct Case {
    const char* what;
    double reads_per_us;  // the calibration the capture is paced by (bus time 1 us)
    bool told;
  };
  const Case cases[] = {{"reads due faster than the probe answers", 100.0, true},
                        {"every read on time", 0.8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Start();
    acquisition::CaptureDialogs().tell_late = acquisition::ShowLateCapture;
    Analyser().cal.PortReadsPerMicrosecond = c.reads_per_us;
    Analyser().acq.Timebase = analyser::kTimebaseNotSet;  // the fastest rate: no dialog here
    Press("Down");                                        // Trigger -> Start
    Press("Enter");
    const acquisition::CaptureState& s = acquisition::CaptureData();
    EXPECT_EQ(acquisition::TooManyLate(s.Timing()), c.told);
    ASSERT_EQ(uilib::GraphWindowDepth(), c.told ? 1 : 0) << "the box waits for a key";
    if (c.told) {
      Press("Enter");
      EXPECT_EQ(uilib::GraphWindowDepth(), 0);
    }
    EXPECT_EQ(Analyser().view.CaptureFileName, "log_data");
    EXPECT_TRUE(TracesShown());
    TearDown();
  }
}

namespace {

// The zoomed-out levels: O steps out (above zoom 2 as Zoom -), W shows the whole capture,
// + and - step in and out again; the sample in the middle of the window stays there. Left,
// Right, Scan and Ctrl+Home work at every level.
TEST_F(CommandLoopTest, ZoomedOutKeysStepTheLevelsAndTheViewCommandsWorkThere) {
  struct Case {
    const char* what;
    std::vector<const char*> keys;
    int zoom, level, position;
    int want_zoom, want_level, want_position;
  };
  // 40001 samples: 445 x 64 < 40001 <= 445 x 128, so the whole capture is level 8.
  const Case cases[] = {
      {"O at zoom 2: 1 pixel a sample", {"O"}, 2, 0, 1000, 2, 1, 1000 + 113 - 227},
      {"O above zoom 2 is Zoom -", {"O"}, 8, 0, 1000, 4, 0, 1000 - 455 / 8},
      {"O twice: 2 samples a column", {"O", "O"}, 2, 0, 1000, 2, 2, 1113 - 454},
      {"- zoomed out steps out", {"-"}, 2, 1, 886, 2, 2, 659},
      {"+ steps in", {"+"}, 2, 2, 659, 2, 1, 886},
      {"+ from 1 pixel a sample is zoom 2", {"+"}, 2, 1, 886, 2, 0, 1000},
      {"O at the whole capture stays", {"O"}, 2, 8, 0, 2, 8, 0},
      {"W from zoom 16", {"W"}, 16, 0, 5000, 2, 8, 0},
      {"W zoomed out", {"W"}, 2, 3, 5000, 2, 8, 0},
      {"R moves 100 columns", {"R"}, 2, 1, 1000, 2, 1, 1100},
      {"L moves 100 columns", {"L"}, 2, 3, 5000, 2, 3, 4600},
      {"L stops at 0", {"L"}, 2, 3, 100, 2, 3, 0},
      {"R stops at the last position", {"R"}, 2, 3, 38200, 2, 3, 40001 - 445 * 4},
      {"R at the whole capture", {"R"}, 2, 8, 0, 2, 8, 0},
      {"S: the change at 1000 in the 4th column", {"S"}, 2, 1, 0, 2, 1, 997},
      {"S: the change at 39990, limited", {"S"}, 2, 3, 0, 2, 3, 40001 - 445 * 4},
      {"S with no change after the window", {"S"}, 2, 1, 39556, 2, 1, 39556},
      {"Ctrl+Home", {"Ctrl+Home"}, 2, 3, 5000, 2, 3, 0},
  };
  WriteCapture("log_data", kFullCapture);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    analyser::ViewState& v = Analyser().view;
    v.ZoomFactor = static_cast<uint8_t>(c.zoom);
    display::Overview().level = c.level;
    v.ViewPosition = c.position;
    v.MaxViewPosition = static_cast<uint16_t>(
        c.level > 0 ? display::OverviewMaxPosition(v.CaptureLength, c.level)
                    : acquisition::MaxViewPositionFor(v.CaptureLength, v.ZoomFactor));
    Gfx().PutPixel(300, 160, 5);  // a mark that only a redraw of the trace area takes away
    for (const char* k : c.keys) Press(k);
    EXPECT_EQ(v.ZoomFactor, c.want_zoom);
    EXPECT_EQ(display::Overview().level, c.want_level);
    EXPECT_EQ(v.ViewPosition, c.want_position);
    EXPECT_NE(Pixel(300, 160), 5) << "not redrawn";
  }
}

// Out and back in: the screen of zoom 2 is the one it was, pixel for pixel.
TEST_F(CommandLoopTest, BackAtZoomTwoTheScreenIsAsBefore) {
  WriteCapture("log_data", kFullCapture);
  Start();
  // The timebase panel and the trace window with its band.
  const auto window = [this] {
    std::vector<int> px;
    for (int y = 90; y < 480; ++y)
      for (int x = 0; x <= 480; ++x) px.push_back(Pixel(x, y));
    return px;
  };
  Analyser().view.ViewPosition = 5050;
  Press("L");  // zoom 2 at 5000
  const std::vector<int> before = window();
  for (const std::vector<const char*>& keys :
       {std::vector<const char*>{"O", "+"}, {"O", "O", "O", "+", "+", "+"}, {"W", "+"}}) {
    for (const char* k : keys) Press(k);
    if (keys[0] == std::string("W")) {
      // From the whole capture back in as far as zoom 2, then to where it was.
      while (display::Overview().level > 0) Press("+");
      Analyser().view.ViewPosition = 5050;
      Press("L");
    }
    EXPECT_EQ(display::Overview().level, 0);
    EXPECT_EQ(Analyser().view.ViewPosition, 5000);
    EXPECT_TRUE(window() == before) << "the screen of zoom 2 differs";
  }
}

// The whole capture: of a capture that zoom 2 shows whole, W is zoom 2 from its start and O
// stays at zoom 2; a capture just made opens at zoom 2 whatever level was shown.
TEST_F(CommandLoopTest, ShortCapturesAndNewCapturesOpenAtZoomTwo) {
  WriteCapture("log_data", 222);
  Start();
  analyser::ViewState& v = Analyser().view;
  v.ZoomFactor = 16;
  Press("W");
  EXPECT_EQ(v.ZoomFactor, 2);
  EXPECT_EQ(v.ViewPosition, 0);
  EXPECT_EQ(display::Overview().level, 0);
  Press("O");
  EXPECT_EQ(display::Overview().level, 0);
  EXPECT_EQ(v.ZoomFactor, 2);
  TearDown();
  SetUp();
  WriteCapture("log_data", kFullCapture);
  Start();
  Press("W");
  ASSERT_EQ(display::Overview().level, 8);
  Press("Home");  // Trigger, then Start
  Press("Down");
  Press("Enter");
  EXPECT_EQ(display::Overview().level, 0);
  EXPECT_EQ(Analyser().view.ZoomFactor, 2);
  EXPECT_EQ(Analyser().view.ViewPosition, 254);
  EXPECT_TRUE(TracesShown());
}

}  // namespace
