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

#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "hosts/headless.h"
#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/printer.h"
#include "pc/probe.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "support/readouts.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "wavecap/reset.h"

namespace printer_probe_test {

using Frame = std::vector<uint8_t>;
constexpr int kW = pc::Graphics::kWidth, kH = pc::Graphics::kHeight;

inline void ResetProgramState() {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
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

// Readout bars as they look with a given text (support/readouts.h).
using wc_test::ReadoutBar;
using wc_test::Region;

}  // namespace printer_probe_test
