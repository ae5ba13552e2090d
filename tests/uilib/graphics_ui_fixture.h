// A headless machine whose program opens the graphics screen the way wavecap does, plus
// helpers that look at the framebuffer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hosts/headless.h"
#include "pc/graphics.h"
#include "pc/mouse.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "support/frames.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/library_reset.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace wc_test {

inline void ResetLibraryState() {
  rtl::ResetRuntime();
  uilib::ResetLibraryModules();
}

struct GraphicsUiFixture : ::testing::Test {
  hosts::Headless h{Config()};

  static pc::Config Config() {
    pc::Config cfg;
    // Printers that are ready: files in the test's temporary directory.
    const std::string dir = ::testing::TempDir();
    cfg.printers = {"file:" + dir + "gui_lpt1.prn", "file:" + dir + "gui_lpt2.prn",
                    "file:" + dir + "gui_lpt3.prn"};
    return cfg;
  }

  void SetUp() override { ResetLibraryState(); }
  void TearDown() override {
    h.Finish();
    ResetLibraryState();
  }

  pc::Graphics& G() { return *h.machine().Part<pc::Graphics>(); }
  pc::Mouse& Driver() { return *h.machine().Part<pc::Mouse>(); }

  // Starts a program that sets up the library and the graphics screen as wavecap does, then
  // runs body. Returns when the program waits for input or ends. A test that needs a fresh
  // machine per case passes its own host.
  static void Start(hosts::Headless& host, std::function<void()> body) {
    ASSERT_TRUE(host.Start([body] {
      uilib::MouseInit();
      uilib::InitMessages();
      uilib::InitGraphics();
      uilib::MouseStartGraphicsScreen();
      body();
    }));
  }
  void Start(std::function<void()> body) { Start(h, std::move(body)); }
  // Starts body and expects it to run to its end without input.
  static void RunToEnd(hosts::Headless& host, std::function<void()> body) {
    Start(host, std::move(body));
    ASSERT_TRUE(host.Finished()) << "the program waits for input";
    ASSERT_EQ(host.ExitCode(), 0);
  }
  void RunToEnd(std::function<void()> body) { RunToEnd(h, std::move(body)); }
  // A left click at driver position (x, y): pressed, then released.
  void Click(int x, int y, int buttons = 1) {
    h.Mouse(x, y, buttons);
    h.Mouse(x, y, 0);
  }

  // A busy picture: every pixel gets a colour from its position, so lost or moved pixels show.
  static void Scribble() {
    pc::Graphics& g = *uilib::Gfx();
    for (int y = 0; y < pc::Graphics::kHeight; ++y)
      for (int x = 0; x < pc::Graphics::kWidth; ++x) g.PutPixel(x, y, (x * 7 + y * 3 + x / 5) & 15);
  }
  // Pixels that differ between two frames, as a bounding box; x1 > x2 when none differ.
  struct Box {
    int x1, y1, x2, y2;
  };
  static Box Diff(const Frame& a, const Frame& b) {
    Box r{pc::Graphics::kWidth, pc::Graphics::kHeight, -1, -1};
    for (int y = 0; y < pc::Graphics::kHeight; ++y)
      for (int x = 0; x < pc::Graphics::kWidth; ++x)
        if (At(a, x, y) != At(b, x, y)) {
          r.x1 = std::min(r.x1, x);
          r.y1 = std::min(r.y1, y);
          r.x2 = std::max(r.x2, x);
          r.y2 = std::max(r.y2, y);
        }
    return r;
  }
};

}  // namespace wc_test

// The tests of the graphics library read the framebuffer through these.
using wc_test::At;
using wc_test::Count;
using wc_test::Frame;
using wc_test::Snapshot;
