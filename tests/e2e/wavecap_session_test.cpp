// A whole wavecap session in the window, as a person would use it: the main screen comes up,
// Start is clicked twice (highlight, fire) and a capture of the simulated probe is shown, "+"
// zooms in, "S" scans to the next change, the time cursor is dragged over the traces, and
// two clicks on Quit end the program. Each step's window picture is written to
// snapshots/wavecap_session_*.png in the build tree.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/command_loop.h"
#include "analyser/shared_state.h"
#include "devices/snapshot.h"
#include "display/main_screen.h"
#include "hosts/sdl_host.h"
#include "hosts/virtual_display.h"
#include "pc/palette.h"
#include "uilib/graphics_screen.h"
#include "wavecap/program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSnapshots = fs::path(WC_BINARY_DIR) / "snapshots";

// What the program shows, read on its own thread at every service pass (18 times a second).
struct Observed {
  std::atomic<bool> screen_up{false};
  std::atomic<bool> view_buttons{false};
  std::atomic<int> depth{0}, position{-1}, zoom{0}, length{0};
};

// The newest picture the window presented.
struct LastFrame {
  std::mutex mu;
  std::vector<uint32_t> pixels;
  int width = 0, dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
  uint64_t number = 0;
};

class WavecapSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosts::StartVirtualDisplay(xvfb_, "1280x1024x24")) GTEST_SKIP() << xvfb_.error;
    std::string tmpl = (fs::path(::testing::TempDir()) / "session_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = fs::canonical(tmpl);
    fs::create_directories(kSnapshots);
  }
  void TearDown() override {
    hosts::StopVirtualDisplay(xvfb_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Waits until cond holds, then a little longer for the drawing to settle. False after 30 s.
  bool WaitFor(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(600ms);
    return true;
  }

  // Window coordinates of screen pixel (x, y).
  void ToWindow(int x, int y, int& wx, int& wy) {
    std::lock_guard<std::mutex> g(frame_.mu);
    wx = frame_.dst_x + (2 * x + 1) * frame_.dst_w / 1280;
    wy = frame_.dst_y + (2 * y + 1) * frame_.dst_h / 960;
  }
  void MouseTo(int x, int y, int buttons) {
    SDL_Event e{};
    ToWindow(x, y, e.motion.x, e.motion.y);
    e.type = SDL_MOUSEMOTION;
    e.motion.state = buttons & 1 ? SDL_BUTTON_LMASK : 0;
    SDL_PushEvent(&e);
    std::this_thread::sleep_for(60ms);
  }
  void Button(int x, int y, bool down) {
    SDL_Event e{};
    ToWindow(x, y, e.button.x, e.button.y);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
    std::this_thread::sleep_for(200ms);  // held long enough for the program's polls
  }
  void Click(int x, int y) {
    MouseTo(x, y, 0);
    Button(x, y, true);
    Button(x, y, false);
    std::this_thread::sleep_for(300ms);
  }
  void Key(SDL_Scancode sc) {
    for (bool up : {false, true}) {
      SDL_Event e{};
      e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
      e.key.keysym.scancode = sc;
      e.key.state = up ? SDL_RELEASED : SDL_PRESSED;
      SDL_PushEvent(&e);
      std::this_thread::sleep_for(80ms);
    }
  }
  // The newest picture as palette indices, written to snapshots/wavecap_session_<name>.png.
  std::vector<uint8_t> Snap(const std::string& name) {
    std::vector<uint8_t> idx(640 * 480, 0);
    {
      std::lock_guard<std::mutex> g(frame_.mu);
      if (frame_.pixels.empty()) return idx;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const int wx = frame_.dst_x + (2 * x + 1) * frame_.dst_w / 1280;
          const int wy = frame_.dst_y + (2 * y + 1) * frame_.dst_h / 960;
          const uint32_t rgb = frame_.pixels[wy * frame_.width + wx] & 0xFFFFFF;
          for (uint8_t i = 0; i < 16; ++i)
            if (pc::PaletteColour(i).packed() == rgb) idx[y * 640 + x] = i;
        }
    }
    const std::string path = (kSnapshots / ("wavecap_session_" + name + ".png")).string();
    EXPECT_TRUE(devices::WritePixelsPng(idx.data(), 640, 480, path)) << path;
    return idx;
  }
  static int At(const std::vector<uint8_t>& idx, int x, int y) { return idx[y * 640 + x]; }
  // Pixels of colour c in the rectangle.
  static int Count(const std::vector<uint8_t>& idx, int x1, int y1, int x2, int y2, int c) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) n += At(idx, x, y) == c;
    return n;
  }

  hosts::VirtualDisplay xvfb_;
  fs::path dir_;
  Observed seen_;
  LastFrame frame_;
};

TEST_F(WavecapSession, StartCaptureZoomScanMeasureAndQuit) {
  pc::Config cfg;
  cfg.drives['C'].host_dir = dir_.string();
  cfg.start_dir = dir_.string();
  cfg.printers = {"none", "none", "none"};
  analyser::ResetAnalyser();
  analyser::Analyser().acq.Timebase = 10.0;  // chosen before: Start does not ask

  hosts::WindowOptions opt;
  opt.scale = 1;
  opt.read_pixels = true;
  opt.make_machine = [this](const pc::Config& c) {
    auto m = pc::CreateMachine(c);
    m->AddServiceHook([this] {
      const analyser::ViewState& v = analyser::Analyser().view;
      seen_.screen_up = uilib::GraphicsScreen().open && display::Toolbar().ButtonShown[14] == 1;
      seen_.view_buttons = acquisition::ViewButtonsEnabled();
      seen_.depth = uilib::GraphWindowDepth();
      seen_.position = v.ViewPosition;
      seen_.zoom = v.ZoomFactor;
      seen_.length = v.CaptureLength;
    });
    return m;
  };
  opt.on_frame = [this](const hosts::WindowFrame& f) {
    if (!f.graphics) return;
    std::lock_guard<std::mutex> g(frame_.mu);
    frame_.pixels = f.pixels;
    frame_.width = f.width;
    frame_.dst_x = f.dst_x, frame_.dst_y = f.dst_y, frame_.dst_w = f.dst_w, frame_.dst_h = f.dst_h;
    frame_.number = f.number;
  };

  std::string failure;
  std::atomic<bool> ended{false};
  std::thread person([&] {
    auto fail = [&](const std::string& why) {
      failure = why;
      SDL_Event e{};
      e.type = SDL_QUIT;
      SDL_PushEvent(&e);
    };
    if (!WaitFor([&] { return seen_.screen_up.load(); })) return fail("no main screen");
    const auto start = Snap("1_main_screen");

    Click(530, 106);  // Start: the first click highlights it, the second fires it
    Click(530, 106);
    if (!WaitFor([&] { return seen_.view_buttons && seen_.position == 254; }))
      return fail("no capture shown");
    // A host too busy to hold the period: the timing box over the capture waits for a key.
    if (seen_.depth == 1) Key(SDL_SCANCODE_RETURN);
    if (!WaitFor([&] { return seen_.depth == 0; })) return fail("a box stays over the capture");
    const auto capture = Snap("2_capture");
    if (Count(capture, 20, 190, 465, 320, 11) < 400) return fail("no light cyan traces");
    if (Count(start, 20, 190, 465, 320, 11) != 0) return fail("traces before the capture");

    Key(SDL_SCANCODE_KP_PLUS);
    Key(SDL_SCANCODE_KP_PLUS);
    if (!WaitFor([&] { return seen_.zoom == 8; })) return fail("no zoom to 8");
    Snap("3_zoom_8");
    const int before_scan = seen_.position;

    Key(SDL_SCANCODE_S);
    if (!WaitFor([&] { return seen_.position != before_scan; })) return fail("scan did not move");
    Snap("4_scan");

    MouseTo(100, 250, 0);  // the time cursor: press on the traces and drag to the right
    Button(100, 250, true);
    for (int x = 110; x <= 196; x += 8) MouseTo(x, 250, 1);
    std::this_thread::sleep_for(600ms);
    const auto cursor = Snap("5_time_cursor");
    if (Count(cursor, 283, 99, 391, 131, 14) < 20) return fail("no readout in the box");
    if (Count(cursor, 20, 190, 465, 320, 8 ^ 4) < 100) return fail("no cursor lines");
    Button(196, 250, false);
    std::this_thread::sleep_for(600ms);
    const auto after = Snap("6_cursor_released");
    if (Count(after, 283, 99, 391, 131, 14) != 0) return fail("the readout box stayed");

    Click(600, 446);  // Quit: highlight, then fire
    Click(600, 446);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ended && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    if (!ended) fail("Quit did not end the program");
  });

  const int code = hosts::RunInWindow(cfg, wavecap::WavecapMain, opt);
  ended = true;
  person.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(code, 0);
  EXPECT_GT(seen_.length.load(), 39745);  // the post-trigger samples and some before
  std::ifstream log(dir_ / "log_data");
  std::string first;
  std::getline(log, first);
  EXPECT_EQ(first, "WVFM\r");
}

}  // namespace
