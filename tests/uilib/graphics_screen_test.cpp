#include "uilib/graphics_screen.h"

#include <gtest/gtest.h>

#include <array>

#include "graphics_ui_fixture.h"
#include "pc/video.h"
#include "uilib/services.h"

namespace {

using uilib::GraphicsScreen;
using wc_test::Frame;

struct GraphicsScreenTest : wc_test::GraphicsUiFixture {};

struct WindowCase {
  int x1, y1, x2, y2;
  const char* title;
  int sx1, sy1, sx2, sy2;  // stored after clamping
};

// Each window saves exactly the pixels under itself and its 10-pixel shadow and gives them
// back; the stored rectangle is the clamped one.
TEST_F(GraphicsScreenTest, WindowSavesAndRestoresEveryPixelUnderItAndItsShadow) {
  const WindowCase cases[] = {
      {100, 120, 300, 250, "< Test >", 100, 120, 300, 250},
      {200, 200, 440, 280, "", 200, 200, 440, 280},
      {0, 0, 639, 479, "< Big >", 0, 0, 629, 469},
      {-20, -5, 628, 468, "   ", 0, 0, 628, 468},
      {30, 40, 629, 469, "x", 30, 40, 629, 469},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "window (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << ","
                                    << c.y2 << ") title \"" << c.title << "\"");
    wc_test::ResetLibraryState();
    hosts::Headless host(Config());
    Frame before, open, after;
    uilib::GraphWindowLevel stored;
    size_t heap_before = 0, heap_open = 0, heap_after = 0;
    RunToEnd(host, [&] {
      Scribble();
      before = Snapshot();
      heap_before = rtl::HeapUsed();
      uilib::OpenGraphWindow(c.x1, c.y1, c.x2, c.y2, 3, c.title);
      open = Snapshot();
      stored = GraphicsScreen().level[1];
      heap_open = rtl::HeapUsed();
      uilib::CloseGraphWindow();
      after = Snapshot();
      heap_after = rtl::HeapUsed();
    });
    const std::array<int, 4> got{stored.x1, stored.y1, stored.x2, stored.y2};
    const std::array<int, 4> want{c.sx1, c.sy1, c.sx2, c.sy2};
    EXPECT_EQ(got, want);
    const auto d = Diff(before, open);
    EXPECT_GE(d.x1, c.sx1);
    EXPECT_GE(d.y1, c.sy1);
    EXPECT_LE(d.x2, c.sx2 + 10);
    EXPECT_LE(d.y2, c.sy2 + 10);
    // Shadow, panel, white outline and the black inner rectangle.
    EXPECT_EQ(At(open, c.sx2 + 10, c.sy2 + 10), 0);
    EXPECT_EQ(At(open, c.sx2 + 5, c.sy2 + 5), 0);
    EXPECT_EQ(At(open, c.sx1 + 2, c.sy2 - 2), 3);
    EXPECT_EQ(At(open, c.sx1, c.sy1), 15);
    EXPECT_EQ(At(open, c.sx2, c.sy2), 15);
    EXPECT_EQ(At(open, c.sx1 + 5, c.sy2 - 5), 0);
    EXPECT_EQ(At(open, c.sx2 - 5, c.sy2 - 5), 0);
    EXPECT_EQ(Diff(before, after).x2, -1) << "pixels not restored";
    EXPECT_EQ(stored.size, (c.sx2 + 10 - c.sx1 + 1) * (c.sy2 + 10 - c.sy1 + 1) + 4u);
    EXPECT_EQ(heap_open - heap_before, stored.size);
    EXPECT_EQ(heap_after, heap_before);
  }
}

// The shadow is in the current background colour. The title sits on a bar of the panel colour from
// x1 + 7 to x1 + 8n + 5, written in blue; a title of spaces draws nothing, and the drawing colour
// tells which happened.
TEST_F(GraphicsScreenTest, TitleBarAndDrawingColourAfterOpening) {
  struct Case {
    const char* title;
    bool mono;
    int background;  // the shadow's colour
    int colour_after;
  };
  const Case cases[] = {{"< Help >", false, 0, 1}, {"    ", false, 6, 0}, {"< Mono >", true, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "title \"" << c.title << "\" mono " << c.mono);
    wc_test::ResetLibraryState();
    hosts::Headless host(Config());
    Frame open;
    int colour = -1;
    RunToEnd(host, [&] {
      uilib::Lib().MonoScreen = c.mono;
      uilib::Gfx()->SetBackground(c.background);
      uilib::OpenGraphWindow(100, 100, 400, 300, 7, c.title);
      colour = uilib::Gfx()->Colour();
      open = Snapshot();
    });
    EXPECT_EQ(colour, c.colour_after);
    const int n = static_cast<int>(std::string(c.title).size());
    const int panel = c.mono ? 0 : 7;
    EXPECT_EQ(At(open, 150, 200), panel);
    EXPECT_EQ(At(open, 405, 305), c.background);
    EXPECT_EQ(At(open, 110, 310), c.background);
    if (c.colour_after == 1) {
      // The bar is in the given colour even on a monochrome screen.
      EXPECT_EQ(At(open, 100 + 7, 101), 7);
      EXPECT_EQ(At(open, 100 + 8 * n + 5, 115), 7);
      EXPECT_GT(Count(open, 1, 107, 101, 100 + 8 * n + 5, 115), 20) << "no blue title text";
      EXPECT_EQ(Count(open, 1, 100 + 8 * n + 6, 101, 399, 299), 0);
    } else {
      EXPECT_EQ(Count(open, 1, 101, 101, 399, 299), 0);
    }
  }
}

TEST_F(GraphicsScreenTest, TenNestedWindowsUnwindInOrder) {
  std::vector<Frame> frames;   // frames[k]: with k windows open
  std::vector<Frame> closing;  // closing[k]: after closing back down to k windows
  int refused_depth = -1;
  RunToEnd([&] {
    Scribble();
    frames.push_back(Snapshot());
    for (int k = 1; k <= uilib::kGraphWindowLevels; ++k) {
      uilib::OpenGraphWindow(20 * k, 15 * k, 20 * k + 200, 15 * k + 150, k,
                             "< " + std::to_string(k) + " >");
      frames.push_back(Snapshot());
    }
    // An 11th is beyond the stack: refused, and its close leaves the 10th open.
    uilib::OpenGraphWindow(0, 0, 50, 50, 4, "");
    refused_depth = uilib::GraphWindowDepth();
    EXPECT_EQ(Diff(Snapshot(), frames.back()).x2, -1);
    uilib::CloseGraphWindow();
    EXPECT_EQ(uilib::GraphWindowDepth(), 10);
    closing.resize(uilib::kGraphWindowLevels);
    for (int k = uilib::kGraphWindowLevels - 1; k >= 0; --k) {
      uilib::CloseGraphWindow();
      closing[k] = Snapshot();
    }
  });
  EXPECT_EQ(refused_depth, 10);
  ASSERT_EQ(frames.size(), 11u);
  for (int k = 0; k < uilib::kGraphWindowLevels; ++k) {
    SCOPED_TRACE(testing::Message() << "closed down to " << k << " windows");
    EXPECT_EQ(Diff(closing[k], frames[k]).x2, -1);
  }
  EXPECT_EQ(rtl::HeapUsed(), 0u);
}

TEST_F(GraphicsScreenTest, CloseGraphicsUnwindsEveryWindowAndLeavesGraphics) {
  Frame before, after_windows;
  RunToEnd([&] {
    Scribble();
    before = Snapshot();
    for (int k = 0; k < 3; ++k) uilib::OpenGraphWindow(50 + k * 30, 50, 300, 300, 2, "w");
    uilib::CloseGraphics();
  });
  EXPECT_EQ(uilib::GraphWindowDepth(), 0);
  EXPECT_FALSE(GraphicsScreen().open);
  EXPECT_FALSE(G().is_open());
  EXPECT_EQ(rtl::HeapUsed(), 0u);
  EXPECT_EQ(h.machine().Part<pc::Video>()->mode(), pc::Video::kModeColourText);
}

// InitGraphics keeps the screen's limits; a layer that cannot open writes the line on the text
// screen, waits for Enter (other keys do not count) and ends the program with code 0.
TEST_F(GraphicsScreenTest, GraphInitFailureWaitsForEnterAndEndsWithZero) {
  struct Case {
    const char* what;
    bool no_adapter, fail_open;
  };
  for (const Case c : {Case{"no adapter", true, false}, Case{"open fails", false, true}}) {
    SCOPED_TRACE(c.what);
    wc_test::ResetLibraryState();
    hosts::Headless host;
    host.machine().Part<pc::Graphics>()->no_adapter = c.no_adapter;
    host.machine().Part<pc::Graphics>()->fail_open = c.fail_open;
    bool went_on = false;
    ASSERT_TRUE(host.Start([&] {
      uilib::InitGraphics();
      went_on = true;
    }));
    EXPECT_TRUE(host.ScreenContains("Fehler bei Graph-Init"));
    host.Key("Esc");
    host.Key("F1");
    host.Type("x");
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_FALSE(host.Finished());
    host.Key("Enter");
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_TRUE(host.Finished());
    EXPECT_FALSE(host.ended_by_input_end());
    EXPECT_EQ(host.ExitCode(), 0);
    EXPECT_FALSE(went_on);
  }
}

TEST_F(GraphicsScreenTest, InitGraphicsKeepsTheLimitsAndResetsTheDepth) {
  RunToEnd([] {
    uilib::OpenGraphWindow(10, 10, 100, 100, 1, "");
    uilib::InitGraphics();
  });
  EXPECT_EQ(uilib::GraphWindowDepth(), 0);
  EXPECT_TRUE(GraphicsScreen().open);
  EXPECT_EQ(GraphicsScreen().max_x, 639);
  EXPECT_EQ(GraphicsScreen().max_y, 479);
  EXPECT_EQ(GraphicsScreen().max_colour, 15);
}

// The masks reach the mouse driver through function 9 with the hot spot at column 1, row 0.
TEST_F(GraphicsScreenTest, PointerShapeArrowUpTo500HandBeyond) {
  struct Case {
    int x;
    bool hand;
  };
  const Case cases[] = {{501, true}, {500, false}, {639, true},
                        {1, false},  {900, true},  {-3, false}};
  Start([] {});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SetPointerShape(" << c.x << ")");
    uilib::SetPointerShape(c.x);
    const pc::PointerView v = Driver().View();
    const uilib::PointerShape& want = c.hand ? uilib::HandPointer() : uilib::ArrowPointer();
    EXPECT_TRUE(std::equal(want.screen.begin(), want.screen.end(), v.screen));
    EXPECT_TRUE(std::equal(want.cursor.begin(), want.cursor.end(), v.cursor));
    EXPECT_EQ(v.hot_x, 1);
    EXPECT_EQ(v.hot_y, 0);
  }
  // Spot checks of the two tables against the shapes: arrow row 0 and hand row 7.
  EXPECT_EQ(uilib::ArrowPointer().screen[0], 0x9FFF);
  EXPECT_EQ(uilib::ArrowPointer().cursor[8], 0x3FC0);
  EXPECT_EQ(uilib::HandPointer().screen[7], 0x8001);
  EXPECT_EQ(uilib::HandPointer().cursor[11], 0x7FFE);
}

TEST_F(GraphicsScreenTest, XorBarTwiceRestoresAndKeepsColourAndCopyMode) {
  Frame before, once, twice;
  int colour = -1, mode = -1;
  RunToEnd([&] {
    Scribble();
    pc::Graphics& g = *uilib::Gfx();
    g.SetColour(4);
    g.SetFill(pc::kFillSolid, 7);
    before = Snapshot();
    uilib::XorBar(100, 50, 160, 110);
    once = Snapshot();
    colour = g.Colour();
    mode = g.WriteMode();
    uilib::XorBar(100, 50, 160, 110);
    twice = Snapshot();
  });
  EXPECT_EQ(colour, 4);
  EXPECT_EQ(mode, 0);
  for (int y = 40; y <= 120; ++y)
    for (int x = 90; x <= 170; ++x) {
      const bool inside = x >= 100 && x <= 160 && y >= 50 && y <= 110;
      ASSERT_EQ(At(once, x, y), inside ? At(before, x, y) ^ 7 : At(before, x, y))
          << "pixel " << x << "," << y;
    }
  EXPECT_EQ(Diff(before, twice).x2, -1);
}

// After the graphics screen opens, the mouse is reset (the full 640x480 range again, after the
// text screen limits) and stands at pixel 1, 1.
TEST_F(GraphicsScreenTest, MouseStartOnTheGraphicsScreen) {
  int x = 0, y = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(h.Start([&] {
    uilib::MouseInit();
    uilib::MouseStartTextScreen();
    uilib::InitGraphics();
    uilib::MouseStartGraphicsScreen();
    uilib::Mouse().MouseInPixels = true;
    uilib::MousePosition(x, y);
    while (uilib::MouseButtons() == 0) {
    }
    uilib::MousePosition(x2, y2);
  }));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  h.Mouse(639, 479, 1);
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_TRUE(h.Finished());
  EXPECT_EQ(x2, 640);
  EXPECT_EQ(y2, 480);
}

}  // namespace
