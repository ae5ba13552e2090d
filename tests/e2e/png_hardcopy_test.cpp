// The Print command's hardcopy into the picture printer: both streams as the program sends
// them through DOS and the BIOS come out as a page that shows every dot of the screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/hardware.h"
#include "acquisition/shared_state.h"
#include "display/hardcopy.h"
#include "hosts/headless.h"
#include "pc/graphics.h"
#include "pc/printer.h"
#include "pc/snapshot.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "acquisition/analyser_reset.h"

namespace {

namespace fs = std::filesystem;
using Frame = std::vector<uint8_t>;
constexpr int kW = pc::Graphics::kWidth, kH = pc::Graphics::kHeight;

void ResetProgram() {
  rtl::ResetRuntime();
  acquisition::ResetAnalyserModules();
}

// A headless machine per case, whose program opens the graphics screen as wavecap does.
struct PngHardcopyTest : ::testing::Test {
  fs::path dir;
  std::unique_ptr<hosts::Headless> host;
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "pnghc_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    host.reset();
    ResetProgram();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool Run(const pc::Config& cfg, std::function<void()> body) {
    host.reset();
    ResetProgram();
    host = std::make_unique<hosts::Headless>(cfg);
    return host->Start([body] {
      uilib::MouseInit();
      uilib::InitMessages();
      uilib::InitGraphics();
      uilib::MouseStartGraphicsScreen();
      body();
    });
  }
  pc::Printer& Prn() { return *host->machine().Part<pc::Printer>(); }
};

// A screen with the hardcopy background, shapes in several colours and single pixels in
// the corners.
void DrawScreen() {
  pc::Graphics& g = *uilib::Gfx();
  g.SetFill(pc::kFillSolid, display::kHardcopyBackground);
  g.Bar(0, 0, kW - 1, kH - 1);
  g.SetColour(15);
  g.Rectangle(10, 20, 300, 200);
  g.SetColour(0);
  g.Line(0, 479, 639, 100);
  g.SetColour(7);
  g.Circle(400, 300, 77);
  for (int c = 0; c < 16; ++c) g.PutPixel(500 + 3 * c, 50 + c, c);
  g.PutPixel(0, 0, 14);
  g.PutPixel(639, 0, 14);
  g.PutPixel(0, 479, 14);
  g.PutPixel(639, 479, 14);
}

TEST_F(PngHardcopyTest, BothHardcopiesPrintTheScreenDotForDot) {
  struct Case {
    const char* name;
    bool laser;
    int w, h;
    int (*px)(int x, int y);
    int (*py)(int x, int y);
  };
  const Case cases[] = {
      {"dot matrix", false, 680, 792, [](int x, int) { return x; },
       [](int, int y) { return 84 + y; }},
      {"PCL", true, 638, 825, [](int, int y) { return 48 + (kH - 1 - y); },
       [](int x, int) { return 87 + x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir / (std::string(c.laser ? "pcl" : "dots") + ".png")).string();
    pc::Config cfg;
    cfg.printers = {"png:" + file, "none", "none"};
    Frame screen(kW * kH);
    ASSERT_TRUE(Run(cfg, [&] {
      DrawScreen();
      uilib::Gfx()->CopyFrame(screen.data());
      if (c.laser) {
        display::HardcopyPcl(1, display::kHardcopyBackground, display::kHardcopyTitle);
      } else {
        display::HardcopyDotMatrix(1, display::kHardcopyBackground, 2, display::kHardcopyTitle);
      }
    }));
    Prn().Close();
    EXPECT_EQ(Prn().Problem(0), "");
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;
    ASSERT_TRUE(pc::ReadPng(file, w, h, rgb));
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool dot = screen[y * kW + x] != display::kHardcopyBackground;
        ASSERT_EQ(rgb[static_cast<size_t>(c.py(x, y)) * w + c.px(x, y)] == 0, dot)
            << "screen " << x << "," << y;
      }
    int title = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < w; ++x) title += rgb[static_cast<size_t>(y) * w + x] == 0;
    EXPECT_GT(title, 0) << "the title line";
  }
}

}  // namespace
