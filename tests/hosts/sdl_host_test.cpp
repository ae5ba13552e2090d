#include "hosts/sdl_host.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "hosts/sdl_keys.h"
#include "hosts/virtual_display.h"
#include "pc/fonts.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/palette.h"
#include "pc/speaker.h"
#include "pc/video.h"
#include "rtl/halt.h"
#include "support/window_click.h"

namespace hosts {
namespace {

TEST(SdlKeys, TableHasEachSdlKeyOnceAndEveryPcKeyOfTheUsKeyboard) {
  std::vector<int> seen;
  for (const SdlKey& k : SdlKeys()) {
    SCOPED_TRACE(SDL_GetScancodeName(k.sdl));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), k.sdl), 0) << "listed twice";
    seen.push_back(k.sdl);
    EXPECT_LT(k.code, 0x80);
  }
  const struct {
    SDL_Scancode sc;
    std::vector<uint8_t> make, brk;
  } cases[] = {
      {SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
      {SDL_SCANCODE_F10, {0x44}, {0xC4}},
      {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
      {SDL_SCANCODE_RSHIFT, {0x36}, {0xB6}},
      {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
      {SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.sc));
    const auto k = PcKeyFor(c.sc);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(ScanBytes(*k, false), c.make);
    EXPECT_EQ(ScanBytes(*k, true), c.brk);
  }
  EXPECT_FALSE(PcKeyFor(SDL_SCANCODE_APPLICATION).has_value());
}

// An X server of our own for the window (started and stopped by the fixture).
class SdlHostXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosts::StartVirtualDisplay(xvfb_)) GTEST_SKIP() << xvfb_.error;
  }
  void TearDown() override { hosts::StopVirtualDisplay(xvfb_); }
  hosts::VirtualDisplay xvfb_;
};

// The stages the test program goes through; the window's frame hook checks each picture.
struct Script {
  std::atomic<int> stage{0};
  std::atomic<uint64_t> need_changes{0};  // the picture must be at least this new
  std::atomic<bool> checked{false};
  std::string failure[3];  // per stage: the first pixel that differed (empty: none)
  bool seen[3] = {};
  std::vector<uint16_t> keys;
  bool exit_proc_ran = false;
};

// Compares the picture in the window with the expected colour of each picture pixel.
template <class Colour>
std::string Compare(const WindowFrame& f, int h, Colour&& expected) {
  if (f.pixels.empty()) return "no pixels read back";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int wx = f.dst_x + (2 * x + 1) * f.dst_w / 1280;
      const int wy = f.dst_y + (2 * y + 1) * f.dst_h / (2 * h);
      const uint32_t got = f.pixels[wy * f.width + wx] & 0xFFFFFF;
      const uint32_t want = expected(x, y);
      if (got != want) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "pixel (%d, %d): %06X, expected %06X", x, y, got, want);
        return buf;
      }
    }
  }
  return "";
}

// Pictures are drawn only when something changed: a write of the same byte makes the window
// draw one more, which the frame hook sees in the new stage.
void NextStage(Script& s, int stage) {
  s.checked = false;
  s.stage = stage;
  pc::Video& v = *pc::M().Part<pc::Video>();
  v.WriteText(0, v.ReadText(0));
}

void Wait(pc::Machine& m, const std::atomic<bool>& flag) {
  const int64_t deadline = m.Now() + 10'000'000'000;  // a guard against hanging only
  while (!flag.load() && m.Now() < deadline) {
    pc::Regs r;
    r.ax = 0x1100;
    m.Int(0x16, r);
  }
}

void Program(Script& s) {
  rtl::AddExitProc([&s] { s.exit_proc_ran = true; });
  pc::Machine& m = pc::M();
  pc::Video& v = *m.Part<pc::Video>();
  pc::Regs r;
  r.ax = 0x0100;
  r.cx = 0x2607;  // cursor off
  m.Int(0x10, r);
  const char* text =
      "Gr\x81\xE1"
      "e \xC9\xCD\xBB \xB0\xB1\xB2\xDB wavecap";
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const auto off = static_cast<uint16_t>((row * 80 + col) * 2);
      v.WriteText(off, static_cast<uint8_t>(text[(row + col) % 20]));
      v.WriteText(off + 1, static_cast<uint8_t>((row * 7 + col) & 0x7F));
    }
  }
  s.need_changes = v.changes();
  NextStage(s, 1);
  Wait(m, s.checked);

  pc::Graphics& g = *m.Part<pc::Graphics>();
  g.Open();
  for (int i = 0; i < 16; ++i) {
    g.SetFill(pc::kFillSolid, i);
    g.Bar(i * 40, 0, i * 40 + 39, 239);
    g.SetFill(i % 12 + 1, 15 - i);
    g.Bar(i * 40, 240, i * 40 + 39, 479);
  }
  g.SetColour(14);
  g.Line(0, 0, 639, 479);
  g.Circle(320, 240, 100);
  s.need_changes = g.changes();
  NextStage(s, 2);
  Wait(m, s.checked);

  // A white 16x16 pointer (screen mask 0, cursor mask 1) with its hot spot in the middle.
  uint16_t screen[16], cursor[16];
  for (int i = 0; i < 16; ++i) screen[i] = 0, cursor[i] = 0xFFFF;
  r = {};
  m.Int(0x33, r);  // reset in the graphics mode
  m.Part<pc::Mouse>()->SetGraphicsPointerMasks(screen, cursor);
  r = {};
  r.ax = 9, r.bx = 8, r.cx = 8;
  m.Int(0x33, r);
  r = {};
  r.ax = 4, r.cx = 200, r.dx = 100;
  m.Int(0x33, r);
  r = {};
  r.ax = 1;
  m.Int(0x33, r);
  s.need_changes = g.changes();
  NextStage(s, 3);
  Wait(m, s.checked);

  NextStage(s, 4);  // the window now presses keys
  const int64_t deadline = m.Now() + 10'000'000'000;
  while (s.keys.size() < 4 && m.Now() < deadline) {
    r = {};
    r.ax = 0x1100;
    m.Int(0x16, r);
    if (r.zf) continue;
    r.ax = 0x1000;
    m.Int(0x16, r);
    s.keys.push_back(r.ax);
  }
  NextStage(s, 5);  // and closes the window
  for (;;) {
    r = {};
    r.ax = 0x1000;
    m.Int(0x16, r);
  }
}

void PushKey(SDL_Scancode sc, bool up) {
  SDL_Event e{};
  e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
  e.key.keysym.scancode = sc;
  e.key.state = up ? SDL_RELEASED : SDL_PRESSED;
  SDL_PushEvent(&e);
}

TEST_F(SdlHostXvfb, WindowShowsTextAndGraphicsInTheFramebuffersColoursAndEndsOnClose) {
  Script s;
  WindowOptions opt;
  opt.scale = 2;
  opt.read_pixels = true;
  pc::Machine* machine = nullptr;
  opt.make_machine = [&machine](const pc::Config& cfg) {
    auto m = pc::CreateMachine(cfg);
    machine = m.get();
    return m;
  };
  opt.on_frame = [&](const WindowFrame& f) {
    const int stage = s.stage;
    if (stage >= 1 && stage <= 3 && !s.checked) {
      const bool graphics = stage > 1;
      const uint64_t changes = graphics ? f.graphics_changes : f.video_changes;
      if (f.graphics != graphics || changes < s.need_changes) return;
      if (stage == 1) {
        const pc::Video& v = *machine->Part<pc::Video>();
        s.failure[0] = Compare(f, 400, [&](int x, int y) {
          const int off = ((y / 16) * 80 + x / 8) * 2;
          const uint8_t ch = v.ReadText(off), attr = v.ReadText(off + 1);
          const bool ink = pc::Glyph8x16(ch)[y % 16] & (0x80 >> (x % 8));
          return pc::PaletteColour(ink ? attr & 15 : attr >> 4).packed();
        });
      } else {
        std::vector<uint8_t> fb(640 * 480);
        machine->Part<pc::Graphics>()->CopyFrame(fb.data());
        s.failure[stage - 1] = Compare(f, 480, [&](int x, int y) {
          const bool under_pointer = stage == 3 && x >= 192 && x < 208 && y >= 92 && y < 108;
          return under_pointer ? 0xFFFFFFu : pc::PaletteColour(fb[y * 640 + x]).packed();
        });
      }
      s.seen[stage - 1] = true;
      s.checked = true;
    } else if (stage == 4 && !s.checked) {
      for (SDL_Scancode sc : {SDL_SCANCODE_A, SDL_SCANCODE_UP, SDL_SCANCODE_F1}) {
        PushKey(sc, false);
        PushKey(sc, true);
      }
      PushKey(SDL_SCANCODE_LSHIFT, false);
      PushKey(SDL_SCANCODE_B, false);
      PushKey(SDL_SCANCODE_B, true);
      PushKey(SDL_SCANCODE_LSHIFT, true);
      s.checked = true;
    } else if (stage == 5) {
      SDL_Event e{};
      e.type = SDL_QUIT;
      SDL_PushEvent(&e);
    }
  };
  const int code = RunInWindow(
      pc::Config{}, [&s] { Program(s); }, opt);
  EXPECT_EQ(code, 0);
  const char* names[3] = {"text screen", "graphics screen", "graphics pointer"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(s.seen[i]) << "never shown";
    EXPECT_EQ(s.failure[i], "");
  }
  EXPECT_EQ(s.keys, (std::vector<uint16_t>{0x1E61, 0x48E0, 0x3B00, 0x3042}));
  EXPECT_TRUE(s.exit_proc_ran);
}

// Clicks whose press and release reach the window together, as a synthetic click or a light
// tap does, must each reach a program that polls the buttons, the position and the keyboard
// in turn, as the toolbar does.
TEST_F(SdlHostXvfb, EveryQuickClickReachesAProgramThatPollsButtonsAndPosition) {
  constexpr int kClicks = 12;
  std::atomic<bool> shown{false}, ready{false}, done{false};
  std::atomic<int> seen{0};
  WindowOptions opt;
  opt.scale = 1;
  opt.on_frame = [&](const WindowFrame&) { shown = true; };
  std::thread clicker([&] {
    const auto wait_for = [](const std::atomic<bool>& flag) {
      for (int i = 0; i < 1000 && !flag; ++i) SDL_Delay(10);
    };
    wait_for(shown);
    wait_for(ready);
    for (int i = 0; i < kClicks; ++i) {
      // One click at a time: the next comes once the program saw this one, so that a loaded
      // machine that holds the program back cannot fold two clicks into one press.
      for (int w = 0; w < 500 && seen < i; ++w) SDL_Delay(2);
      SDL_Delay(5);
      for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = 100 + 10 * i;
        e.button.y = 100;
        SDL_PushEvent(&e);
      }
    }
    for (int i = 0; i < 100 && seen < kClicks; ++i) SDL_Delay(10);
    done = true;
  });
  const int code = RunInWindow(
      pc::Config{},
      [&] {
        pc::Machine& m = pc::M();
        pc::Regs r;
        m.Int(0x33, r);  // reset
        r = {};
        r.ax = 1;
        m.Int(0x33, r);
        ready = true;
        bool down = false;
        while (!done) {
          r = {};
          r.ax = 3;
          m.Int(0x33, r);  // the buttons
          const bool left = r.bx & 1;
          if (left && !down) ++seen;
          down = left;
          r = {};
          r.ax = 3;
          m.Int(0x33, r);  // the position
          r = {};
          r.ax = 0x1100;
          m.Int(0x16, r);  // a key?
        }
      },
      opt);
  clicker.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, kClicks);
}

// What the window's frame hook saw, for a program that waits for the picture it needs.
struct Pictures {
  std::mutex mu;
  std::vector<WindowFrame> frames;
  // Waits (halting in key polls) until a picture satisfies ok; a guard against hanging only.
  template <class Ok>
  std::optional<WindowFrame> WaitFor(Ok&& ok) {
    pc::Machine& m = pc::M();
    const int64_t deadline = m.Now() + 10'000'000'000;
    while (m.Now() < deadline) {
      {
        std::lock_guard<std::mutex> g(mu);
        for (const WindowFrame& f : frames)
          if (ok(f)) return f;
      }
      pc::Regs r;
      r.ax = 0x1100;
      m.Int(0x16, r);
    }
    return std::nullopt;
  }
};

// A picture copies from the framebuffer only the rows the program gave new pixels, and sends
// only those to the window; a redraw of what is there copies nothing.
TEST_F(SdlHostXvfb, PicturesCopyOnlyTheFramebufferRowsWhosePixelsChanged) {
  Pictures pics;
  WindowOptions opt;
  opt.scale = 1;
  opt.read_pixels = true;
  std::string mismatch = "not compared";
  std::atomic<uint64_t> compare_at{~uint64_t{0}};  // the generation whose picture is compared
  pc::Machine* machine = nullptr;
  opt.make_machine = [&machine](const pc::Config& cfg) {
    auto m = pc::CreateMachine(cfg);
    machine = m.get();
    return m;
  };
  opt.on_frame = [&](const WindowFrame& f) {
    WindowFrame copy = f;
    copy.pixels.clear();
    if (f.graphics && f.graphics_generation == compare_at) {
      std::vector<uint8_t> fb(640 * 480);
      machine->Part<pc::Graphics>()->CopyFrame(fb.data());
      mismatch = Compare(f, 480,
                         [&](int x, int y) { return pc::PaletteColour(fb[y * 640 + x]).packed(); });
    }
    std::lock_guard<std::mutex> g(pics.mu);
    pics.frames.push_back(std::move(copy));
  };
  std::optional<WindowFrame> whole, redrawn, bar;
  const int code = RunInWindow(
      pc::Config{},
      [&] {
        pc::Machine& m = pc::M();
        pc::Graphics& g = *m.Part<pc::Graphics>();
        pc::Video& v = *m.Part<pc::Video>();
        const auto stripes = [&g] {
          for (int i = 0; i < 16; ++i) {
            g.SetFill(pc::kFillSolid, i);
            g.Bar(0, i * 30, 639, i * 30 + 29);
          }
        };
        g.Open();
        stripes();
        uint64_t gen = g.generation();
        whole = pics.WaitFor([&](const WindowFrame& f) { return f.graphics_generation >= gen; });
        // The same stripes again; a write of the same text byte makes the window draw a picture.
        stripes();
        EXPECT_EQ(g.generation(), gen);
        v.WriteText(0, v.ReadText(0));
        const uint64_t video = v.changes();
        redrawn = pics.WaitFor([&](const WindowFrame& f) { return f.video_changes >= video; });
        // Ten rows in a new colour, across two stripes.
        g.SetFill(pc::kFillSolid, 12);
        g.Bar(0, 25, 639, 34);
        gen = g.generation();
        compare_at = gen;
        bar = pics.WaitFor([&](const WindowFrame& f) { return f.graphics_generation >= gen; });
      },
      opt);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(whole && redrawn && bar) << "a picture never came";
  const auto first = std::find_if(pics.frames.begin(), pics.frames.end(),
                                  [](const WindowFrame& f) { return f.graphics; });
  ASSERT_NE(first, pics.frames.end());
  EXPECT_EQ(first->framebuffer_rows, 480) << "the first graphics picture copies every row";
  EXPECT_EQ(redrawn->graphics_generation, whole->graphics_generation);
  EXPECT_EQ(redrawn->framebuffer_rows, 0);
  EXPECT_EQ(redrawn->uploaded_rows, 0);
  EXPECT_EQ(bar->graphics_generation, compare_at.load());
  EXPECT_EQ(bar->framebuffer_rows, 10);
  EXPECT_EQ(bar->uploaded_rows, 10);
  EXPECT_EQ(mismatch, "");
}

// The sound device plays only while the speaker sounds: it opens paused, plays during a tone,
// pauses when the tone ends, closes after a silent while and opens again for the next tone.
TEST_F(SdlHostXvfb, SoundDevicePlaysOnlyWhileTheSpeakerSounds) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // a sound device on any machine
  struct State {
    bool open, playing;
    bool operator==(const State&) const = default;
  };
  std::mutex mu;
  std::vector<State> states;
  WindowOptions opt;
  opt.scale = 1;
  opt.audio_hold_ms = 100;
  opt.on_audio = [&](bool open, bool playing) {
    std::lock_guard<std::mutex> g(mu);
    states.push_back({open, playing});
  };
  const auto count = [&] {
    std::lock_guard<std::mutex> g(mu);
    return states.size();
  };
  const int code = RunInWindow(
      pc::Config{},
      [&] {
        pc::Machine& m = pc::M();
        pc::Speaker& speaker = *m.Part<pc::Speaker>();
        const auto wait_for = [&](size_t n) {
          const int64_t deadline = m.Now() + 10'000'000'000;  // a guard against hanging only
          while (count() < n && m.Now() < deadline) m.Wait(1'000'000);
        };
        wait_for(1);
        speaker.Sound(440);
        wait_for(2);
        speaker.NoSound();
        wait_for(4);  // paused, then closed
        speaker.Sound(880);
        wait_for(6);  // opened, then playing
        speaker.NoSound();
        wait_for(7);
      },
      opt);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(code, 0);
  std::lock_guard<std::mutex> g(mu);
  const std::vector<State> want = {{true, false}, {true, true}, {true, false}, {false, false},
                                   {true, false}, {true, true}, {true, false}};
  ASSERT_EQ(states.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(states[i].open, want[i].open);
    EXPECT_EQ(states[i].playing, want[i].playing);
  }
}

// A SIGINT from the launching terminal ends the program through its exit procedures with
// exit code 130, as on the terminal host.
TEST_F(SdlHostXvfb, SigintEndsTheProgramThroughItsExitProceduresWithCode130) {
  std::atomic<bool> waiting{false};
  bool exit_proc_ran = false;
  std::thread signaller([&] {
    for (int i = 0; i < 1000 && !waiting; ++i) SDL_Delay(10);
    if (waiting) kill(getpid(), SIGINT);  // only while the window host is there to take it
  });
  const int code = RunInWindow(pc::Config{}, [&] {
    rtl::AddExitProc([&] { exit_proc_ran = true; });
    waiting = true;
    for (;;) {
      pc::Regs r;
      r.ax = 0x1000;
      pc::M().Int(0x16, r);
    }
  });
  signaller.join();
  EXPECT_EQ(code, 130);
  EXPECT_TRUE(exit_proc_ran);
}

// The built analyser in a window, as a user starts it on a machine without a sound card.
class WavecapWindow : public SdlHostXvfb {
 protected:
  void SetUp() override {
    SdlHostXvfb::SetUp();
    if (IsSkipped()) return;
    if (access(kWavecap, X_OK) != 0) GTEST_SKIP() << kWavecap << " is not built";
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "wcwin_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    err_ = dir_ / "stderr.txt";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    SdlHostXvfb::TearDown();
  }

  // Starts wavecap --window in its own directory, stderr to a file, with the sound library
  // left to find out that there is no sound card. False when no window shows within 60 s (a
  // machine loaded by other builds can take long to start the program).
  bool Start() {
    // A second try when the first start shows no window: on a machine loaded by a parallel
    // sanitizer run a start has once shown none within 60 s (under investigation).
    for (int attempt = 0; attempt < 2 && window_.empty(); ++attempt) {
      if (attempt > 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
      pid_ = fork();
      if (pid_ == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(126);
        unsetenv("SDL_AUDIODRIVER");
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stdout);
        freopen(err_.c_str(), "w", stderr);
        execl(kWavecap, "wavecap", "--window", static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 600 && window_.empty(); ++i) {
        window_ = Xdotool("search --name '^wavecap$'");
        if (window_.empty()) SDL_Delay(100);
      }
    }
    return !window_.empty();
  }
  // The first line xdotool prints.
  std::string Xdotool(const std::string& args) {
    const std::string cmd = "xdotool " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char line[256] = {};
    std::string out = fgets(line, sizeof line, p) ? line : "";
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The exit code once the program has ended, -1 while it runs.
  int ExitCode() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int WaitExit(int timeout_ms) {
    for (int t = 0; t < timeout_ms; t += 50) {
      if (const int code = ExitCode(); code >= 0) return code;
      SDL_Delay(50);
    }
    return -1;
  }
  std::string Stderr() const {
    std::ifstream in(err_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static constexpr const char* kWavecap = WC_BINARY_DIR "/src/apps/wavecap";
  std::filesystem::path dir_, err_;
  pid_t pid_ = -1;
  std::string window_;
};

// A SIGINT ends as on a terminal; a SIGTERM as a closed window.
TEST_F(WavecapWindow, StartsWithoutAWordOnStderrAndEndsOnASignal) {
  const struct { int sig, code; } cases[] = {{SIGINT, 130}, {SIGTERM, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    window_.clear();
    ASSERT_TRUE(Start()) << "no window";
    SDL_Delay(1000);
    kill(pid_, c.sig);
    EXPECT_EQ(WaitExit(15000), c.code);
    EXPECT_EQ(Stderr(), "");
  }
}

// Clicks on the Quit button: the first one moves the highlight there, the next one quits.
// Each click is a press and a release at once, as xdotool sends them.
TEST_F(WavecapWindow, ClicksOnTheToolbarReachTheProgram) {
  ASSERT_TRUE(Start()) << "no window";
  const wc_test::WindowGeometry g =
      wc_test::ParseGeometry(Xdotool("getwindowgeometry --shell " + window_ + " | tr '\\n' ' '"));
  ASSERT_GE(g.width, 640);
  ASSERT_GE(g.height, 480);
  const std::string click = wc_test::ClickArgs(window_, g, 600, 446);
  int code = -1;
  for (int i = 0; i < 60 && code < 0; ++i) {
    Xdotool(click);
    code = WaitExit(500);
  }
  EXPECT_EQ(code, 0) << "the clicks did not reach the toolbar";
  EXPECT_EQ(Stderr(), "");
}

}  // namespace
}  // namespace hosts
