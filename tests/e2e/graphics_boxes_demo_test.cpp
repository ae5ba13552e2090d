// Opens each graphics box of the UI library over a busy backdrop and writes a PNG picture of
// it into the build tree (snapshots/graphics_*.png), so that the boxes can be looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "devices/png_file.h"
#include "pc/dos/dos.h"
#include "pc/printer.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "uilib/editor_graphic.h"
#include "uilib/graphics_ui_fixture.h"
#include "uilib/help_viewer.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSnapshots = fs::path(WC_BINARY_DIR) / "snapshots";

// Something like wavecap's screen: a grey field with four traces and a title line.
void Backdrop() {
  pc::Graphics& g = *uilib::Gfx();
  g.SetFill(pc::kFillSolid, 7);
  g.Bar(0, 0, 639, 479);
  g.SetFill(pc::kFillCloseDot, 8);
  g.Bar(20, 60, 619, 459);
  g.SetColour(10);
  for (int ch = 0; ch < 4; ++ch) {
    const int y = 120 + ch * 90;
    for (int x = 20; x < 619; x += 20) {
      // Bit ch of x / 20 gives the level, so trace ch flips every 2^ch steps of 20 pixels: trace 0
      // at each step, trace 3 every 160 pixels. At x = 40 the step is 2, so only trace 1 is high,
      // at y = 210 - 30 = 180.
      const int level = ((x / 20) >> ch) & 1 ? y - 30 : y;
      g.Line(x, level, x + 20, level);
      g.Line(x + 20, y - 30, x + 20, y);
    }
  }
  g.SetColour(1);
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 2);
  g.DrawText(24, 20, "wavecap");
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
}

// One box and the input that ends it. `box` has to wait for input, because Show takes the first
// picture while it is open; `after` must leave the program able to run to its end, which Show
// checks last.
struct Demo {
  const char* name;
  std::function<void()> box;                    // runs on the program thread
  std::function<void(hosts::Headless&)> after;  // input after the first picture (may snap more)
};

struct GraphicsBoxesDemo : wc_test::GraphicsUiFixture {
  fs::path dir;

  void SetUp() override {
    GraphicsUiFixture::SetUp();
    rtl::ResetFiles();
    fs::create_directories(kSnapshots);
    std::string tmpl = (fs::path(::testing::TempDir()) / "gui_demo_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    std::ofstream out(dir / "WAVECAP.HLP", std::ios::binary);
    for (int k = 1; k <= 60; ++k) {
      std::string l = k == 30 ? "Line 30: the Trigger button chooses the trigger mode"
                              : "Line " + std::to_string(k) + " of the help text for wavecap";
      l.resize(72, ' ');
      out.put(72);
      out << l;
    }
  }
  void TearDown() override {
    GraphicsUiFixture::TearDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Writes snapshots/graphics_<name>.png and checks that it reads back as the screen.
  static void Snap(hosts::Headless& host, const std::string& name) {
    const std::string path = (kSnapshots / ("graphics_" + name + ".png")).string();
    ASSERT_TRUE(host.Snap(path)) << path;
    int w = 0, hgt = 0;
    std::vector<uint32_t> rgb;
    ASSERT_TRUE(devices::ReadPng(path, w, hgt, rgb)) << path;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(hgt, 480);
  }

  void Show(const Demo& d) {
    SCOPED_TRACE(d.name);
    // Library and file state outlive a host, so both are reset before each box; otherwise a demo
    // could show what the one before it left behind, such as the InputText set by input_box.
    wc_test::ResetLibraryState();
    rtl::ResetFiles();
    pc::Config cfg = Config();
    // The temporary directory becomes drive C: and the start directory, so that wavecap.hlp is
    // found without a path.
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    hosts::Headless host(cfg);
    if (!host.machine().Part<pc::Dos>()) pc::AttachDos(host.machine(), cfg);
    host.machine().Part<pc::Printer>()->SetFault(0, pc::Printer::Fault::NotReady);
    Start(host, [&d] {
      Backdrop();
      d.box();
    });
    ASSERT_FALSE(host.Finished()) << "the box did not wait";
    Snap(host, d.name);
    d.after(host);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_TRUE(host.Finished());
  }
};

TEST_F(GraphicsBoxesDemo, EachBoxAsAPicture) {
  auto key = [](const char* k) { return [k](hosts::Headless& host) { host.Key(k); }; };
  const Demo demos[] = {
      {"error_box", [] { uilib::ErrorBox(0); }, key("Enter")},
      {"info_box", [] { uilib::InfoBox("< Info >", "Capture stored", "as LOG_0001"); },
       key("Enter")},
      {"input_box",
       [] {
         uilib::Lib().InputText = "1000";
         uilib::InputBox(uilib::Lib().InputText, "< Time in µs >"_cp437);
       },
       key("Enter")},
      {"printer_box", [] { uilib::PrinterErrorBox(1); }, key("Esc")},
      {"graph_window",
       [] {
         uilib::OpenGraphWindow(200, 200, 440, 280, 7, "< Speedinfo >");
         // Holds the window open until a key is pressed; without the loop it would close before
         // the picture is taken.
         while (!uilib::KeyPressed()) {
         }
         uilib::CloseGraphWindow();
       },
       key("Enter")},
      {"help_viewer", [] { uilib::ShowHelpGraphics("wavecap.hlp"); },
       [](hosts::Headless& host) {
         host.Key("Enter");
         host.Type("trigger");
         // The typed keys have to be handled before the picture, or it would miss the search word.
         ASSERT_TRUE(host.RunUntilIdle());
         Snap(host, "help_search_box");
         host.Key("Enter");
         ASSERT_TRUE(host.RunUntilIdle());
         EXPECT_EQ(uilib::HelpViewer().view.highlight, 13);
         Snap(host, "help_search_hit");
         host.Key("Esc");
       }},
  };
  // A fatal failure ends just that call of Show, so the remaining boxes still get their pictures.
  for (const Demo& d : demos) Show(d);
}

}  // namespace
