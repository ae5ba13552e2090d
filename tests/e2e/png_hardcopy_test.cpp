// The Print command's hardcopy into the picture printer: both streams as the program sends
// them through DOS and the BIOS come out as a page that shows every dot of the screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "devices/png_file.h"
#include "devices/png_printer.h"
#include "display/hardcopy.h"
#include "hosts/headless.h"
#include "pc/graphics.h"
#include "pc/printer.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "wavecap/reset.h"

namespace {

namespace fs = std::filesystem;
using Frame = std::vector<uint8_t>;
constexpr int kW = pc::Graphics::kWidth, kH = pc::Graphics::kHeight;

void ResetProgram() {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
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
  bool Run(const pc::Config& cfg, std::function<void()> body, bool capture = false) {
    host.reset();
    ResetProgram();
    host = std::make_unique<hosts::Headless>(cfg);
    if (capture) Prn().SetCapture(true);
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

// Where screen pixel (x, y) lands on the page of each language, and the page's size.
struct PageLayout {
  int w, h;
  int (*px)(int x, int y);
  int (*py)(int x, int y);
};
const PageLayout kDotMatrixPage{680, 792, [](int x, int) { return x; },
                                [](int, int y) { return 84 + y; }};
const PageLayout kPclPage{638, 825, [](int, int y) { return 48 + (kH - 1 - y); },
                          [](int x, int) { return 87 + x; }};

// The picture of a page shows every dot of the screen where the layout puts it, and a title.
void ExpectPageShowsScreen(const std::string& file, bool laser, const Frame& screen) {
  const PageLayout& c = laser ? kPclPage : kDotMatrixPage;
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(devices::ReadPng(file, w, h, rgb));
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

TEST_F(PngHardcopyTest, BothHardcopiesPrintTheScreenDotForDot) {
  struct Case {
    const char* name;
    bool laser;
  };
  const Case cases[] = {{"dot matrix", false}, {"PCL", true}};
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
    ExpectPageShowsScreen(file, c.laser, screen);
  }
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each Print is a job that leaves when the hardcopy closes the printer's device: with the
// program still running, the sink already holds the whole page, the last byte included. A
// file holds the jobs in order, a command runs once per job, a picture printer makes a page
// per job.
TEST_F(PngHardcopyTest, EachPrintLeavesWholeWhileTheProgramStillRuns) {
  enum class Sink { File, Command, Png };
  struct Case {
    const char* name;
    Sink sink;
    bool laser;
  };
  const Case cases[] = {
      {"file, dot matrix", Sink::File, false},       {"file, PCL", Sink::File, true},
      {"command, dot matrix", Sink::Command, false}, {"command, PCL", Sink::Command, true},
      {"png, dot matrix", Sink::Png, false},         {"png, PCL", Sink::Png, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "printed", runs = dir / "runs", png = dir / "page.png";
    fs::remove(out), fs::remove(runs);
    for (const char* page : {"page.png", "page-2.png", "decoded.png", "decoded-2.png"})
      fs::remove(dir / page);
    pc::Config cfg;
    cfg.printers = {c.sink == Sink::File      ? "file:" + out.string()
                    : c.sink == Sink::Command ? "command:cat >> '" + out.string() +
                                                    "' && echo job >> '" + runs.string() + "'"
                                              : "png:" + png.string(),
                    "none", "none"};
    Frame screens[2] = {Frame(kW * kH), Frame(kW * kH)};
    ASSERT_TRUE(Run(
        cfg,
        [&] {
          DrawScreen();
          for (int job = 0; job < 2; ++job) {
            if (job == 1) uilib::Gfx()->PutPixel(320, 240, 15);  // the second page differs
            uilib::Gfx()->CopyFrame(screens[job].data());
            if (c.laser) {
              display::HardcopyPcl(1, display::kHardcopyBackground, display::kHardcopyTitle);
            } else {
              display::HardcopyDotMatrix(1, display::kHardcopyBackground, 1,
                                         display::kHardcopyTitle);
            }
            uilib::ReadKey();  // the program waits after each Print
          }
        },
        true));
    for (int job = 0; job < 2; ++job) {
      SCOPED_TRACE("job " + std::to_string(job + 1));
      if (job == 1) {
        host->Key("Enter");
        ASSERT_TRUE(host->RunUntilIdle());
      }
      ASSERT_FALSE(host->Finished()) << "the program must still be running";
      EXPECT_EQ(Prn().Problem(0), "");
      const std::string page = job == 0 ? "page.png" : "page-2.png";
      if (c.sink == Sink::Png) {
        ExpectPageShowsScreen((dir / page).string(), c.laser, screens[job]);
        continue;
      }
      const std::vector<uint8_t>& sent = Prn().Written(0);
      const std::string held = ReadAll(out);
      ASSERT_EQ(held.size(), sent.size()) << "the sink holds every byte sent so far";
      EXPECT_TRUE(held == std::string(sent.begin(), sent.end()));
      EXPECT_EQ(held.substr(held.size() - (c.laser ? 1 : 2)), c.laser ? "\f" : "\x1b@")
          << "the last bytes of the page";
      if (c.sink == Sink::Command) {
        EXPECT_EQ(ReadAll(runs), job == 0 ? "job\n" : "job\njob\n") << "one command per job";
      }
      // What the sink holds prints as the pages so far, in order.
      devices::PngPrinter decoder((dir / "decoded.png").string());
      for (char b : held) ASSERT_TRUE(decoder.Put(static_cast<uint8_t>(b)));
      ASSERT_TRUE(decoder.EndPage());
      EXPECT_EQ(decoder.pages_written(), job + 1);
      for (int k = 0; k <= job; ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        ExpectPageShowsScreen((dir / (k == 0 ? "decoded.png" : "decoded-2.png")).string(), c.laser,
                              screens[k]);
      }
    }
    host->Finish();
  }
}

}  // namespace
