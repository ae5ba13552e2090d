// A headless machine for wavecap's screen: drive C: on a fresh temporary directory (the
// current directory), the library and the graphics screen started as wavecap starts them, and
// helpers for capture files and the framebuffer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/read_command.h"
#include "display/time_cursor.h"
#include "display/traces.h"
#include "hosts/headless.h"
#include "pc/graphics.h"
#include "pc/mouse.h"
#include "pc/probe.h"
#include "pc/speaker.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "rtl/numbers.h"
#include "support/frames.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"
#include "wavecap/reset.h"

namespace display_test {

namespace fs = std::filesystem;
using wc_test::At;
using wc_test::Frame;

inline void ResetAll() {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
}

struct DisplayFixture : ::testing::Test {
  fs::path dir;
  std::unique_ptr<hosts::Headless> h;

  void SetUp() override {
    ResetAll();
    std::string tmpl = (fs::path(::testing::TempDir()) / "display_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    h = std::make_unique<hosts::Headless>(Config());
  }
  void TearDown() override {
    EndHost();
    ResetAll();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void EndHost() {
    if (h) h->Finish();
    h.reset();
  }
  // A new machine and fresh module state for the next case of a table (files stay).
  void FreshHost() {
    EndHost();
    ResetAll();
    h = std::make_unique<hosts::Headless>(Config());
  }

  pc::Config Config() const {
    pc::Config cfg;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    return cfg;
  }

  // Starts a program that opens the graphics screen as wavecap does and then runs body; it
  // returns when the program waits for input or has ended.
  void Start(std::function<void()> body) {
    ASSERT_TRUE(h->Start([body] {
      uilib::MouseInit();
      uilib::InitMessages();
      uilib::InitGraphics();
      uilib::MouseStartGraphicsScreen();
      body();
    }));
  }
  // Starts body and expects it to end without input.
  void RunToEnd(std::function<void()> body) {
    Start(std::move(body));
    ASSERT_TRUE(h->Finished()) << "the program waits for input";
    ASSERT_EQ(h->ExitCode(), 0) << h->error();
  }
  // The main screen, then ReadCommand; its result goes to *code when it returns.
  void StartReadCommand(int* code, std::function<void()> before = {}) {
    Start([code, before] {
      if (before) before();
      display::DrawMainScreen();
      *code = display::ReadCommand();
    });
  }
  // Input, then the program runs until it waits again or ends.
  void Key(const char* name) {
    h->Key(name);
    ASSERT_TRUE(h->RunUntilIdle());
  }
  // The mouse at the position ReadCommand reads as (x, y) (the driver's pixel + 1).
  void Mouse(int x, int y, int buttons) {
    h->Mouse(x - 1, y - 1, buttons);
    ASSERT_TRUE(h->RunUntilIdle());
  }
  void Click(int x, int y) {
    Mouse(x, y, 1);
    Mouse(x, y, 0);
  }

  pc::Graphics& Gfx() { return *h->machine().Part<pc::Graphics>(); }
  pc::Mouse& Driver() { return *h->machine().Part<pc::Mouse>(); }
  pc::SimProbe& Probe() { return *h->machine().Part<pc::SimProbe>(); }
  pc::Speaker& Speaker() { return *h->machine().Part<pc::Speaker>(); }

  // The beeps of the speaker log as their lengths in ms.
  std::vector<int64_t> BeepsMs() {
    std::vector<int64_t> out;
    int64_t on = -1;
    for (const pc::SpeakerEvent& e : Speaker().log()) {
      if (e.hz != 0 && on < 0) on = e.ns;
      if (e.hz == 0 && on >= 0) {
        out.push_back((e.ns - on) / 1000000);
        on = -1;
      }
    }
    return out;
  }

  // ---- capture files ---------------------------------------------------------------------------
  static std::string CaptureText(const std::vector<uint8_t>& samples, double timebase = 1.0) {
    std::string s = "WVFM\r\n" + rtl::FormatReal(timebase, 3, 10) + "\r\n";
    for (uint8_t v : samples) s += std::to_string(v) + "\r\n";
    return s;
  }
  void PutFile(const std::string& name, const std::string& content) const {
    std::ofstream f(dir / name, std::ios::binary);
    f << content;
  }
  void WriteCapture(const std::string& name, const std::vector<uint8_t>& samples,
                    double timebase = 1.0) const {
    PutFile(name, CaptureText(samples, timebase));
  }

  // ---- the framebuffer -------------------------------------------------------------------------
  // Whether the frames differ inside (x1, y1)-(x2, y2).
  static bool Differ(const Frame& a, const Frame& b, int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (At(a, x, y) != At(b, x, y)) return true;
    return false;
  }
  // The frames differ only inside (x1, y1)-(x2, y2), if at all.
  static bool SameOutside(const Frame& a, const Frame& b, int x1, int y1, int x2, int y2) {
    for (int y = 0; y < pc::Graphics::kHeight; ++y)
      for (int x = 0; x < pc::Graphics::kWidth; ++x) {
        const bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
        if (!inside && At(a, x, y) != At(b, x, y)) return false;
      }
    return true;
  }
};

}  // namespace display_test

// The display tests read the framebuffer through these.
using wc_test::At;
using wc_test::Count;
using wc_test::Frame;
using wc_test::Snapshot;
