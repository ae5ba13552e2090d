// A headless machine whose program opens the graphics screen as wavecap does before it runs a
// test body, with printers that write into a temporary directory and keep what they took, probe
// signals of the test's choice, and a reference drawing surface for texts on the screen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/hardware.h"
#include "acquisition/shared_state.h"
#include "hosts/headless.h"
#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/printer.h"
#include "pc/probe.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "acquisition/analyser_reset.h"

namespace printer_probe_test {

using Frame = std::vector<uint8_t>;
constexpr int kW = pc::Graphics::kWidth, kH = pc::Graphics::kHeight;

inline void ResetProgramState() {
  rtl::ResetRuntime();
  acquisition::ResetAnalyserModules();
}

struct PrinterProbeFixture : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<hosts::Headless> host;

  void SetUp() override {
    ResetProgramState();
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "display_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    host.reset();
    ResetProgramState();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Settings with ready printers (files in the test's directory) and the given channels.
  pc::Config Config() const {
    pc::Config cfg;
    for (int n = 0; n < 3; ++n)
      cfg.printers[n] = "file:" + (dir / ("lpt" + std::to_string(n + 1) + ".prn")).string();
    return cfg;
  }
  // A fresh machine for each run; the printers keep a copy of what they take.
  hosts::Headless& NewHost(const pc::Config& cfg) {
    host.reset();
    ResetProgramState();
    host = std::make_unique<hosts::Headless>(cfg);
    Prn().SetCapture(true);
    return *host;
  }
  pc::Printer& Prn() { return *host->machine().Part<pc::Printer>(); }
  pc::SimProbe& Probe() { return *host->machine().Part<pc::SimProbe>(); }

  // Starts body after the library and graphics start-up of wavecap; returns when the program
  // waits for input, ends, or has run for limit_ms of virtual time (then false).
  bool Start(std::function<void()> body, int64_t limit_ms = hosts::Headless::kDefaultLimitMs) {
    return host->Start(
        [body] {
          uilib::MouseInit();
          uilib::InitMessages();
          uilib::InitGraphics();
          uilib::MouseStartGraphicsScreen();
          body();
        },
        limit_ms);
  }

  static Frame Snapshot() {
    Frame f(kW * kH);
    uilib::Gfx()->CopyFrame(f.data());
    return f;
  }
};

// The rectangle (x1, y1)-(x2, y2) of a frame, row by row.
inline Frame Region(const Frame& f, int x1, int y1, int x2, int y2) {
  Frame r;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) r.push_back(f[y * kW + x]);
  return r;
}

// Draws, on a graphics layer of its own, a solid bar in fill colour `back` with a text in
// `colour` at (x, y) in the given font, left-justified and centred vertically, and returns
// the bar's pixels: what a readout bar that shows this text looks like.
inline Frame ReadoutBar(int x1, int y1, int x2, int y2, int x, int y, const std::string& text,
                        int font_size, int colour = 15, int back = 0) {
  pc::Machine m(std::make_unique<pc::VirtualClock>());
  pc::Graphics& g = pc::AttachGraphics(m, pc::Config{});
  g.Open();
  g.SetFill(pc::kFillSolid, back);
  g.Bar(x1, y1, x2, y2);
  g.SetColour(colour);
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, font_size);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.DrawText(x, y, text);
  Frame f(kW * kH);
  g.CopyFrame(f.data());
  return Region(f, x1, y1, x2, y2);
}

}  // namespace printer_probe_test
