/*
 * Checks the drawing layer by drawing on the 640 by 480 screen and reading the pixels back.
 * GraphicsFixture gives each test a new machine with graphics already open, and its helpers copy
 * the frame, count the pixels that differ from a ground colour or find their bounding box. Colour,
 * fill, line style and write mode are settings that stay until changed, so table tests set them
 * first and clear the screen between cases. The later tests cover opening and closing, snapshots
 * and the bookkeeping of changed rows.
 */
#include "pc/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "graphics_fixture.h"
#include "pc/video.h"

namespace {

using pc::Graphics;
using wc_test::Box;
using wc_test::GraphicsFixture;

// ---- bars ---------------------------------------------------------------------------------------

struct BarCase {
  Box in;
  Box drawn;  // x1 > x2: nothing visible
};

// Checks the bounding box and the pixel count together: the box alone would miss holes, and the
// count alone a bar in the wrong place.
TEST_F(GraphicsFixture, SolidBarCoversBothCornersInAnyOrderClippedAtTheEdge) {
  const BarCase cases[] = {
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
      {{30, 40, 10, 20}, {10, 20, 30, 40}},  // reversed corners
      {{30, 20, 10, 40}, {10, 20, 30, 40}},
      {{5, 5, 5, 5}, {5, 5, 5, 5}},  // one pixel
      {{0, 0, 639, 479}, {0, 0, 639, 479}},
      {{-50, -60, 20, 10}, {0, 0, 20, 10}},
      {{630, 470, 900, 900}, {630, 470, 639, 479}},  // last column and row
      {{700, 10, 800, 20}, {640, 480, -1, -1}},      // wholly off the screen
      {{10, -30, 20, -1}, {640, 480, -1, -1}},
  };
  g.SetFill(pc::kFillSolid, 12);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bar " << c.in);
    g.Clear();
    g.Bar(c.in.x1, c.in.y1, c.in.x2, c.in.y2);
    EXPECT_EQ(BoundsNot(0), c.drawn);
    // Both corners belong to the bar, hence the + 1: (10,20)-(30,40) covers 21 by 21, that is 441
    // pixels. An expected box with x1 above x2 is what BoundsNot returns for an empty picture.
    const int area =
        c.drawn.x1 > c.drawn.x2 ? 0 : (c.drawn.x2 - c.drawn.x1 + 1) * (c.drawn.y2 - c.drawn.y1 + 1);
    EXPECT_EQ(CountNot(0), area);
    if (area) {
      EXPECT_EQ(g.GetPixel(c.drawn.x1, c.drawn.y1), 12);
    }
  }
}

TEST_F(GraphicsFixture, BarsCopyEvenInXorModeAndEmptyFillUsesTheBackground) {
  Scribble();
  g.SetWriteMode(1);
  g.SetFill(pc::kFillSolid, 9);
  g.Bar(0, 0, 99, 99);
  g.Bar(0, 0, 99, 99);
  // Had the bars been combined by XOR, the second would have cancelled the first and left the
  // scribble. Colour 9 shows that bars overwrite whatever the write mode is.
  EXPECT_EQ(g.GetPixel(50, 50), 9);
  g.SetBackground(6);
  g.SetFill(pc::kFillEmpty, 9);
  g.Bar(0, 0, 99, 99);
  int background = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) background += g.GetPixel(x, y) == 6;
  // The empty fill paints the whole area in the background colour 6 and ignores the 9 passed with
  // it, so all 10000 pixels must change.
  EXPECT_EQ(background, 100 * 100);
}

// Every pattern is anchored to the screen: two bars with different origins agree pixel for pixel
// where they overlap, and the pattern's clear bits show the background colour.
TEST_F(GraphicsFixture, FillPatternsAreAnchoredToTheScreen) {
  g.SetBackground(2);
  for (int p = pc::kFillEmpty; p <= pc::kFillUser; ++p) {
    SCOPED_TRACE(::testing::Message() << "pattern " << p);
    g.SetFill(p, 13);
    g.Clear();
    g.Bar(100, 100, 163, 163);
    const auto a = Frame();
    g.Clear();
    // The origin moves by 3 and 5, which are not multiples of the eight-pixel pattern cell. A
    // pattern that started at the bar's own corner would therefore disagree in the overlap,
    // columns 103 to 163 and rows 105 to 163.
    g.Bar(103, 105, 170, 171);
    const auto b = Frame();
    for (int y = 105; y <= 163; ++y)
      for (int x = 103; x <= 163; ++x) {
        const int i = y * Graphics::kWidth + x;
        ASSERT_EQ(a[i], b[i]) << "at " << x << "," << y;
        ASSERT_TRUE(a[i] == 13 || a[i] == 2) << "at " << x << "," << y;
      }
  }
}

TEST_F(GraphicsFixture, CloseDotsAreADenseDotPattern) {
  g.SetBackground(0);
  g.SetFill(pc::kFillCloseDot, 7);
  g.Bar(0, 0, 639, 479);
  int dots = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) dots += g.GetPixel(x, y) == 7;
  // Dots: at least one in every 2x2 block, never two side by side in a row.
  for (int y = 0; y < 64; y += 2)
    for (int x = 0; x < 64; x += 2) {
      const int n = (g.GetPixel(x, y) == 7) + (g.GetPixel(x + 1, y) == 7) +
                    (g.GetPixel(x, y + 1) == 7) + (g.GetPixel(x + 1, y + 1) == 7);
      ASSERT_GE(n, 1) << "block at " << x << "," << y;
    }
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 63; ++x)
      ASSERT_FALSE(g.GetPixel(x, y) == 7 && g.GetPixel(x + 1, y) == 7) << x << "," << y;
  // One dot in each 2x2 block makes at least 1024 of the 4096 pixels; the upper limit rules out a
  // solid fill.
  EXPECT_GE(dots, 64 * 64 / 4);
  EXPECT_LT(dots, 64 * 64);
}

TEST_F(GraphicsFixture, UserFillRowsMapBitSevenToTheLeftmostColumnOfEachCell) {
  const uint8_t rows[8] = {0x80, 0x01, 0xF0, 0x00, 0xFF, 0x0F, 0x42, 0x18};
  g.SetUserFill(rows, 5);
  EXPECT_EQ(g.FillPattern(), pc::kFillUser);
  g.Bar(8, 16, 23, 31);  // two cells by two, aligned
  for (int y = 16; y <= 31; ++y)
    for (int x = 8; x <= 23; ++x) {
      // Bit 7 is column 0 of a cell. In row 17 the byte is 0x01, so only columns 15 and 23 are
      // set, the last of each cell.
      const bool set = rows[y % 8] & (0x80 >> (x % 8));
      ASSERT_EQ(g.GetPixel(x, y), set ? 5 : 0) << x << "," << y;
    }
}

// ---- lines and rectangles
// -------------------------------------------------------------------------

struct LineCase {
  Box in;
  // A line has one pixel per step along its longer side, both ends included: (0,0)-(20,5) gives
  // 21. Clipping leaves the part on the screen, so -10 to 700 gives 640.
  int count;  // pixels drawn
  std::vector<std::pair<int, int>> on;
};

TEST_F(GraphicsFixture, LinesDrawBothEndsAndClipAtTheEdge) {
  const LineCase cases[] = {
      {{10, 10, 20, 10}, 11, {{10, 10}, {20, 10}}},
      {{20, 10, 10, 10}, 11, {{10, 10}, {20, 10}}},
      {{10, 10, 10, 30}, 21, {{10, 10}, {10, 30}}},
      {{0, 0, 9, 9}, 10, {{0, 0}, {5, 5}, {9, 9}}},
      {{9, 0, 0, 9}, 10, {{9, 0}, {0, 9}}},
      {{0, 0, 20, 5}, 21, {{0, 0}, {20, 5}}},
      {{3, 3, 3, 3}, 1, {{3, 3}}},
      {{-10, 5, 700, 5}, 640, {{0, 5}, {639, 5}}},
      {{639, -100, 639, 600}, 480, {{639, 0}, {639, 479}}},
      {{0, 479, 639, 479}, 640, {{0, 479}, {639, 479}}},
      {{-30000, 200, 30000, 200}, 640, {{0, 200}, {639, 200}}},
      {{-100, -100, -1, 300}, 0, {}},
      {{-2000000000, 10, 2000000000, 10}, 0, {}},  // beyond the 16-bit plane: nothing
  };
  // A colour other than 0 is needed, since the count below compares with the cleared ground.
  g.SetColour(14);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.in);
    g.Clear();
    g.Line(c.in.x1, c.in.y1, c.in.x2, c.in.y2);
    EXPECT_EQ(CountNot(0), c.count);
    for (auto [x, y] : c.on) EXPECT_EQ(g.GetPixel(x, y), 14) << x << "," << y;
  }
}

TEST_F(GraphicsFixture, ClippedSlopeKeepsThePixelsOfTheWholeLine) {
  g.Line(-100, 0, 700, 80);
  const auto whole = Frame();
  // The same line from its visible part's own ends: the pixels on the screen are the same.
  for (int x = 0; x < 640; x += 80) {
    int y = -1;
    for (int r = 0; r < 480; ++r)
      if (whole[r * 640 + x]) y = r;
    // The line falls one row in ten columns. The tested columns are multiples of 80, so the
    // division is exact: column 80 must be on row 18. Restarting the slope at the screen's edge
    // would shift these rows.
    EXPECT_EQ(y, (x + 100) / 10) << "column " << x;
  }
}

struct StyleCase {
  int style;
  uint16_t user;
  uint16_t drawn;  // bit n: pixel n of the line is drawn
};

// Tests each style in four directions, since drawing leftwards or upwards must count pixels from
// the given start and not from the smaller coordinate.
TEST_F(GraphicsFixture, LineStyleBitNDrawsPixelNCountingFromTheStart) {
  const StyleCase cases[] = {
      {pc::kLineUser, 0x1111, 0x1111},
      {pc::kLineUser, 0x8001, 0x8001},
      {pc::kLineSolid, 0, 0xFFFF},
      {pc::kLineDotted, 0, 0xCCCC},
  };
  for (const auto& c : cases) {
    for (int dir = 0; dir < 4; ++dir) {
      SCOPED_TRACE(::testing::Message() << "style " << c.style << " user " << std::hex << c.user
                                        << " direction " << dir);
      // The user pattern matters only for kLineUser; the built-in styles are passed 0 here and
      // still draw their own pattern.
      g.SetLineStyle(c.style, c.user, 1);
      g.Clear();
      // 48 pixels from (100, 100): right, left, down, up.
      const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
      g.Line(100, 100, 100 + 47 * dx[dir], 100 + 47 * dy[dir]);
      int count = 0;
      for (int n = 0; n < 48; ++n) {
        // The 16 bits repeat along the line, and 48 pixels take them three times. Dotted is
        // 0xCCCC, so pixels 0 and 1 stay clear, 2 and 3 are drawn, and so on.
        const bool want = (c.drawn >> (n % 16)) & 1;
        count += want;
        ASSERT_EQ(g.GetPixel(100 + n * dx[dir], 100 + n * dy[dir]) != 0, want) << "pixel " << n;
      }
      // Catches pixels drawn beyond the line's ends or beside it, which the loop does not visit.
      EXPECT_EQ(CountNot(0), count);
    }
  }
}

TEST_F(GraphicsFixture, UserPattern1111DrawsOnePixelInFourOfAGridLine) {
  g.SetLineStyle(pc::kLineUser, 0x1111, 1);
  g.SetColour(7);
  g.Line(20, 200, 465, 200);
  // The line has 446 pixels and each fourth one is drawn, starting with the first: 445 / 4 + 1 =
  // 112.
  EXPECT_EQ(CountNot(0), (465 - 20) / 4 + 1);
  EXPECT_EQ(g.GetPixel(20, 200), 7);
  EXPECT_EQ(g.GetPixel(21, 200), 0);
  EXPECT_EQ(g.GetPixel(24, 200), 7);
}

TEST_F(GraphicsFixture, ThickLinesAreThreePixelsAcross) {
  g.SetLineStyle(pc::kLineSolid, 0, 3);
  g.Line(10, 10, 50, 10);
  // The extra pixels lie one on each side, across the line. Its length stays the same: x still
  // runs from 10 to 50.
  EXPECT_EQ(BoundsNot(0), (Box{10, 9, 50, 11}));
  EXPECT_EQ(CountNot(0), 41 * 3);
  g.Clear();
  g.Line(100, 0, 100, 20);  // clipped at the top edge
  EXPECT_EQ(BoundsNot(0), (Box{99, 0, 101, 20}));
}

struct RectCase {
  Box in;
  int count;
};

// Runs each case in copy and in XOR mode with the same expected count. A corner drawn by two sides
// would look right in copy mode but vanish in XOR mode, and the count would drop.
TEST_F(GraphicsFixture, RectangleIsAnOutlineThroughBothCorners) {
  const RectCase cases[] = {
      {{10, 20, 30, 40}, 2 * 21 + 2 * 19},
      {{30, 40, 10, 20}, 2 * 21 + 2 * 19},
      {{5, 5, 5, 9}, 5},
      {{5, 5, 9, 5}, 5},
      {{5, 5, 5, 5}, 1},
      {{600, 400, 700, 500}, 40 + 79},  // right and bottom sides off the screen
      {{0, 0, 639, 479}, 2 * 640 + 2 * 478},
  };
  g.SetColour(15);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rectangle " << c.in);
    for (int mode = 0; mode < 2; ++mode) {
      SCOPED_TRACE(mode ? "XOR" : "copy");
      g.Clear();
      g.SetWriteMode(mode);
      g.Rectangle(c.in.x1, c.in.y1, c.in.x2, c.in.y2);
      // The top and bottom sides have 21 pixels each, and the other two add 19 each without the
      // corners, 80 in all. In the clipped case the top keeps 40 pixels and the left side 79 below
      // the corner.
      EXPECT_EQ(CountNot(0), c.count);
      const int x1 = std::min(c.in.x1, c.in.x2), y1 = std::min(c.in.y1, c.in.y2);
      EXPECT_EQ(g.GetPixel(x1, y1), 15);
      // A rectangle less than three pixels wide or high has no inside to look at.
      if (std::max(c.in.x1, c.in.x2) - x1 > 1 && std::max(c.in.y1, c.in.y2) - y1 > 1) {
        EXPECT_EQ(g.GetPixel(x1 + 1, y1 + 1), 0);
      }
    }
    g.SetWriteMode(0);
  }
}

// Programs remove a rubber-band outline by drawing it again in XOR mode, which works only if both
// passes touch the same pixels the same number of times. The scribbled ground makes a single pixel
// left over visible.
TEST_F(GraphicsFixture, XorTwiceRestoresThePicture) {
  struct Case {
    const char* what;
    int style, thickness;
  };
  const Case cases[] = {{"solid", pc::kLineSolid, 1},
                        {"dotted", pc::kLineDotted, 1},
                        {"thick", pc::kLineSolid, 3},
                        {"thick dashed", pc::kLineDashed, 3}};
  Scribble();
  const auto before = Frame();
  g.SetWriteMode(1);
  g.SetColour(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g.SetLineStyle(c.style, 0, c.thickness);
    for (int pass = 0; pass < 2; ++pass) {
      g.Line(5, 5, 600, 300);
      g.Line(320, -20, 330, 500);
      g.Rectangle(10, 10, 200, 150);
      g.Rectangle(630, 470, 600, 460);
      // All four pixels of this rectangle are corners, the places most easily drawn twice.
      g.Rectangle(50, 50, 51, 51);
    }
    // The shapes overlap, which does no harm: XOR does not depend on order, and each shape is
    // drawn twice before the comparison.
    EXPECT_EQ(Frame(), before);
  }
  // The XOR bar of the toolbar: horizontal XOR lines over a square, twice.
  g.SetLineStyle(pc::kLineSolid, 0, 1);
  g.SetColour(7);
  for (int pass = 0; pass < 2; ++pass)
    for (int y = 8; y <= 68; ++y) g.Line(500, y, 560, y);
  EXPECT_EQ(Frame(), before);
}

TEST_F(GraphicsFixture, CircleOutlineHasItsFourPolesAndClips) {
  g.SetColour(10);
  g.Circle(100, 100, 10);
  for (auto [x, y] : {std::pair{110, 100}, {90, 100}, {100, 110}, {100, 90}})
    EXPECT_EQ(g.GetPixel(x, y), 10) << x << "," << y;
  EXPECT_EQ(g.GetPixel(100, 100), 0);
  EXPECT_EQ(BoundsNot(0), (Box{90, 90, 110, 110}));
  g.Clear();
  g.Circle(635, 2, 10);  // most of it off the screen
  // The left pole, 635 - 10, is still on the screen although the centre is close to the right
  // edge.
  EXPECT_EQ(g.GetPixel(625, 2), 10);
  EXPECT_EQ(BoundsNot(0).x2, 639);
  g.Clear();
  g.Circle(320, 240, 0);
  EXPECT_EQ(CountNot(0), 1);
  g.Circle(320, 240, 2000000000);  // far too large: nothing, and no hang
  // The screen is not cleared after the circle of radius 0, so the one pixel is that circle's, and
  // the huge one has added nothing.
  EXPECT_EQ(CountNot(0), 1);
}

// ---- pixels and images
// ----------------------------------------------------------------------------

TEST_F(GraphicsFixture, PixelsOutsideTheScreenReadZeroAndAreNotWritten) {
  g.SetBackground(4);
  g.Clear();
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {100000, 5}}) {
    g.PutPixel(x, y, 9);
    // The result is 0 and not the background colour 4, so a caller cannot take it for a cleared
    // pixel of the screen.
    EXPECT_EQ(g.GetPixel(x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(CountNot(4), 0);
  g.PutPixel(639, 479, 0x1F);  // colours are taken modulo 16
  EXPECT_EQ(g.GetPixel(639, 479), 15);
}

// Saves a rectangle, paints a larger bar over it and puts the image back. The bar's five-pixel rim
// shows whether the image is written at the right place and size.
TEST_F(GraphicsFixture, SavedRectangleRestoresEveryPixelAlsoPartlyOffScreen) {
  const Box cases[] = {{100, 50, 300, 200},  {300, 200, 100, 50}, {0, 0, 639, 479},
                       {600, 450, 700, 520}, {-20, -30, 15, 12},  {7, 7, 7, 7}};
  Scribble();
  const auto before = Frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "image " << c);
    const int w = std::abs(c.x2 - c.x1) + 1, h = std::abs(c.y2 - c.y1) + 1;
    // The size is four bytes plus one per pixel, with the part off the screen included:
    // (600,450)-(700,520) needs 4 + 101 * 71 = 7175 bytes. A buffer sized for the visible part
    // alone would be too small.
    ASSERT_EQ(g.ImageSize(c.x1, c.y1, c.x2, c.y2), uint32_t(4 + w * h));
    std::vector<uint8_t> buf(g.ImageSize(c.x1, c.y1, c.x2, c.y2));
    g.GetImage(c.x1, c.y1, c.x2, c.y2, buf.data());
    const int x1 = std::min(c.x1, c.x2), y1 = std::min(c.y1, c.y2);
    g.SetFill(pc::kFillSolid, 3);
    g.Bar(x1 - 5, y1 - 5, x1 + w + 4, y1 + h + 4);
    // The image goes back to its upper left corner, which is negative in one case. Its rows must
    // then be clipped on the left without shifting the rest.
    g.PutImage(x1, y1, buf.data(), 0);
    const auto after = Frame();
    for (int y = 0; y < Graphics::kHeight; ++y)
      for (int x = 0; x < Graphics::kWidth; ++x) {
        const bool inside = x >= x1 && x < x1 + w && y >= y1 && y < y1 + h;
        const int i = y * Graphics::kWidth + x;
        const bool in_bar = x >= x1 - 5 && x < x1 + w + 5 && y >= y1 - 5 && y < y1 + h + 5;
        if (inside) {
          // Every case can compare with the same first frame, because Scribble gives the same
          // picture each time.
          ASSERT_EQ(after[i], before[i]) << x << "," << y;
        } else if (in_bar) {
          ASSERT_EQ(after[i], 3) << "written outside the image at " << x << "," << y;
        }
      }
    Scribble();  // for the next case
  }
}

TEST_F(GraphicsFixture, XorImageTwiceRestoresAndCopyImageMovesPixels) {
  Scribble();
  const auto before = Frame();
  std::vector<uint8_t> buf(g.ImageSize(10, 10, 49, 29));
  g.GetImage(10, 10, 49, 29, buf.data());
  g.PutImage(200, 300, buf.data(), 1);
  g.PutImage(200, 300, buf.data(), 1);
  EXPECT_EQ(Frame(), before);
  g.PutImage(620, 470, buf.data(), 0);  // clipped at the corner
  EXPECT_EQ(g.GetPixel(620, 470), before[10 * 640 + 10]);
  // Only 20 by 10 pixels of the image fit here. The screen's last pixel is column 19, row 9 of the
  // image, which came from (29, 19).
  EXPECT_EQ(g.GetPixel(639, 479), before[19 * 640 + 29]);
  g.PutImage(200, 300, buf.data(), 0);
  // The image is 40 by 20, so its last pixel lands at (239, 319) and comes from (49, 29). The next
  // pixel to the right must still be the old picture.
  EXPECT_EQ(g.GetPixel(239, 319), before[29 * 640 + 49]);
  EXPECT_EQ(g.GetPixel(240, 319), before[319 * 640 + 240]);
}

// ---- screen and state
// -----------------------------------------------------------------------------

TEST_F(GraphicsFixture, OpenStartsFromABlackScreenAndTheDefaultState) {
  // Each setting is moved away from its default first; otherwise an Open that resets nothing would
  // pass.
  g.SetColour(3);
  g.SetFill(pc::kFillHatch, 4);
  g.SetLineStyle(pc::kLineDashed, 0, 3);
  g.SetWriteMode(1);
  g.SetTextStyle(pc::kFontSmall, pc::kTextVertical, 5);
  Scribble();
  g.Close();
  EXPECT_FALSE(g.is_open());
  ASSERT_EQ(g.Open(), 0);
  EXPECT_EQ(CountNot(0), 0);
  EXPECT_EQ(g.Colour(), 15);
  EXPECT_EQ(g.Background(), 0);
  EXPECT_EQ(g.FillPattern(), pc::kFillSolid);
  EXPECT_EQ(g.FillColour(), 15);
  EXPECT_EQ(g.LineStyle(), pc::kLineSolid);
  EXPECT_EQ(g.LineThickness(), 1);
  EXPECT_EQ(g.WriteMode(), 0);
  EXPECT_EQ(g.GetTextSettings(), (pc::TextSettings{pc::kFontBitmap, pc::kTextHorizontal, 1,
                                                   pc::kJustifyLeft, pc::kJustifyTop}));
  EXPECT_EQ(g.MaxX(), 639);
  EXPECT_EQ(g.MaxY(), 479);
  EXPECT_EQ(g.MaxColour(), 15);
}

// no_adapter and fail_open are switches that make the layer fail on demand: the first already
// shows in Detect, the second is tested on Open. A failed Open returns a negative code and leaves
// the layer closed.
TEST_F(GraphicsFixture, DetectionAndOpeningFailuresAreReported) {
  EXPECT_EQ(g.Detect(), pc::kAdapterVga);
  g.Close();
  g.no_adapter = true;
  EXPECT_EQ(g.Detect(), pc::kGraphicsNotFound);
  EXPECT_LT(g.Open(), 0);
  EXPECT_FALSE(g.is_open());
  g.no_adapter = false;
  g.fail_open = true;
  EXPECT_LT(g.Open(), 0);
  EXPECT_FALSE(g.is_open());
  // Nothing here sets fail_open back, so the Open that follows succeeds only because Reset clears
  // it.
  g.Reset();
  EXPECT_EQ(g.Open(), 0);
}

// Builds its own machines, since the fixture's has no video part. Mode 12h is the 640 by 480
// graphics mode; closing returns to text mode 3 on a colour adapter and 7 on a monochrome one.
TEST(GraphicsVideoMode, OpenSetsTheGraphicsModeAndCloseTheAdaptersTextMode) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "monochrome" : "colour");
    pc::Config cfg;
    cfg.mono = mono;
    pc::Machine m{std::make_unique<pc::VirtualClock>()};
    pc::Video& v = pc::AttachVideo(m, cfg);
    pc::Graphics& g = pc::AttachGraphics(m, cfg);
    ASSERT_EQ(g.Open(), 0);
    EXPECT_EQ(v.mode(), 0x12);
    g.Close();
    EXPECT_EQ(v.mode(), mono ? 7 : 3);
  }
}

TEST_F(GraphicsFixture, ClosedLayerDrawsNothingAndReadsZero) {
  // Fills the screen while the layer is open, so the 0 read later comes from the closed layer and
  // not from a picture that was black anyway.
  g.Bar(0, 0, 639, 479);
  g.Close();
  g.SetFill(pc::kFillSolid, 4);
  g.Bar(0, 0, 10, 10);
  g.Line(0, 0, 10, 0);
  EXPECT_EQ(g.GetPixel(5, 5), 0);
  std::vector<uint8_t> indices;
  int w = 0, h = 0;
  EXPECT_FALSE(pc::GraphicsFrameForSnapshot(m, indices, w, h));
}

TEST_F(GraphicsFixture, SnapshotAndChangeCounterFollowTheDrawing) {
  const uint64_t c0 = g.changes();
  g.SetColour(9);
  g.Line(0, 0, 639, 479);
  EXPECT_GT(g.changes(), c0);
  std::vector<uint8_t> indices;
  int w = 0, h = 0;
  ASSERT_TRUE(pc::GraphicsFrameForSnapshot(m, indices, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(indices, Frame());
  // The snapshot holds one colour index per pixel, row by row, so the line's end at (639, 479) is
  // the last entry.
  EXPECT_EQ(indices[479 * 640 + 639], 9);
  // A machine without graphics must give false as well, so a caller can ask without knowing what
  // is attached.
  pc::Machine bare{std::make_unique<pc::VirtualClock>()};
  EXPECT_FALSE(pc::GraphicsFrameForSnapshot(bare, indices, w, h));
}

// A host keeps a copy of the picture by copying only the rows changed since its last copy:
// exactly the rows whose pixels changed are handed over, the generation grows only when a pixel
// took a new colour, and the copy always equals the picture.
TEST_F(GraphicsFixture, ChangedRowsAreExactlyTheRowsWhosePixelsChanged) {
  constexpr int kW = pc::Graphics::kWidth, kH = pc::Graphics::kHeight;
  // 0xEE is no colour of the 16, so a row that is not copied cannot pass for a correct one.
  std::vector<uint8_t> copy(kW * kH, 0xEE);
  bool rows[kH] = {};
  // The returned generation is handed in at the next call and marks what this copy already
  // contains; 0 asks for everything.
  uint64_t since = g.CopyChangedRows(copy.data(), 0, rows);
  EXPECT_EQ(std::count(std::begin(rows), std::end(rows), true), kH) << "since 0: every row";
  EXPECT_EQ(copy, Frame());
  EXPECT_EQ(since, g.generation());

  const auto bar = [this](int colour, int y1, int y2) {
    g.SetFill(pc::kFillSolid, colour);
    g.Bar(0, y1, 639, y2);
  };
  // The steps run in order and build on each other: "the same line" needs the colour and the
  // pixels of the step before it. Several repeat a drawing, which must count as no change although
  // a drawing call was made.
  const struct {
    const char* what;
    std::function<void()> draw;
  } steps[] = {
      {"a bar", [&] { bar(4, 100, 109); }},
      {"the same bar again", [&] { bar(4, 100, 109); }},
      {"a pattern bar over part of it",
       [&] {
         g.SetFill(pc::kFillHatch, 4);
         g.Bar(0, 96, 639, 103);
       }},
      {"a line",
       [&] {
         g.SetColour(9);
         g.Line(0, 200, 639, 200);
       }},
      {"the same line", [&] { g.Line(0, 200, 639, 200); }},
      {"an XOR line",
       [&] {
         g.SetWriteMode(1);
         g.Line(0, 300, 639, 300);
       }},
      {"the XOR line again",
       [&] {
         // The second XOR line does change pixels, back to black, so its row must be reported
         // again. The write mode is then put back for the steps that follow.
         g.Line(0, 300, 639, 300);
         g.SetWriteMode(0);
       }},
      {"a pixel in the colour it has", [&] { g.PutPixel(5, 5, 0); }},
      {"a pixel", [&] { g.PutPixel(5, 5, 3); }},
      {"text",
       [&] {
         g.SetColour(14);
         g.DrawText(0, 400, "Hi");
       }},
      {"the same text", [&] { g.DrawText(0, 400, "Hi"); }},
      {"a circle", [&] { g.Circle(320, 240, 30); }},
      {"an image put back where it came from",
       [&] {
         // This area contains part of the circle and of the line at row 200, so the image is not
         // blank, yet putting it back changes nothing.
         std::vector<uint8_t> img(g.ImageSize(300, 200, 340, 260));
         g.GetImage(300, 200, 340, 260, img.data());
         g.PutImage(300, 200, img.data(), 0);
       }},
      {"clearing", [&] { g.Clear(); }},
      {"clearing a clear screen", [&] { g.Clear(); }},
      {"opening again on a clear screen", [&] { g.Open(); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::vector<uint8_t> before = Frame();
    const uint64_t gen = g.generation();
    step.draw();
    const std::vector<uint8_t> after = Frame();
    std::vector<int> changed, flagged;
    // The expected rows come from comparing the frames before and after, so the steps need not
    // state which rows a pattern or a circle touches.
    for (int y = 0; y < kH; ++y)
      if (!std::equal(&before[y * kW], &before[y * kW] + kW, &after[y * kW])) changed.push_back(y);
    // Cleared before each call, so a flag from the previous step cannot be mistaken for a new one.
    std::fill(std::begin(rows), std::end(rows), false);
    since = g.CopyChangedRows(copy.data(), since, rows);
    for (int y = 0; y < kH; ++y)
      if (rows[y]) flagged.push_back(y);
    EXPECT_EQ(flagged, changed);
    // The generation must stand still when nothing changed, or a host would keep asking for rows
    // that are the same.
    EXPECT_EQ(g.generation() != gen, !changed.empty());
    EXPECT_EQ(since, g.generation());
    // The copy is never made afresh, so a row missed in one step would stay wrong here.
    EXPECT_EQ(copy, after);
  }
}

TEST_F(GraphicsFixture, BadStateValuesLeaveTheStateAsItWas) {
  g.SetFill(pc::kFillHatch, 4);
  g.SetFill(13, 5);
  g.SetFill(-1, 5);
  EXPECT_EQ(g.FillPattern(), pc::kFillHatch);
  // A refused pattern must not let its colour through: the call is ignored as a whole, and the
  // colour stays 4 instead of 5.
  EXPECT_EQ(g.FillColour(), 4);
  g.SetLineStyle(pc::kLineDotted, 0, 1);
  g.SetLineStyle(7, 0xFFFF, 3);
  EXPECT_EQ(g.LineStyle(), pc::kLineDotted);
  g.SetWriteMode(1);
  g.SetWriteMode(5);
  EXPECT_EQ(g.WriteMode(), 1);
}

// The test never moves the clock itself, so the time that passes comes from the drawing calls. A
// program that does nothing but draw thus still lets the machine's time go on.
TEST_F(GraphicsFixture, DrawingCallsAreCheckPoints) {
  const int64_t t0 = m.Now();
  g.Bar(0, 0, 1, 1);
  g.Line(0, 0, 1, 1);
  EXPECT_GT(m.Now(), t0);
}

}  // namespace
