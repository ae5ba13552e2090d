#include <gtest/gtest.h>

#include <string>

#include "graphics_fixture.h"
#include "pc/graphics.h"

namespace {

using wc_test::Box;
using wc_test::GraphicsFixture;

const std::string kBlocks = "\xDB\xDB";  // two full 8x8 cells: the drawn pixels are the text box
constexpr int kX = 300, kY = 200;

struct JustifyCase {
  int horiz, vert;
  Box box;  // relative to the point
};

// Two full blocks of the bitmap font make a box 16 wide and 8 high.
const JustifyCase kBitmapJustify[] = {
    {pc::kJustifyLeft, pc::kJustifyTop, {0, 0, 15, 7}},
    {pc::kJustifyLeft, pc::kJustifyVCentre, {0, -4, 15, 3}},
    {pc::kJustifyLeft, pc::kJustifyBottom, {0, -7, 15, 0}},
    {pc::kJustifyCentre, pc::kJustifyTop, {-8, 0, 7, 7}},
    {pc::kJustifyCentre, pc::kJustifyVCentre, {-8, -4, 7, 3}},
    {pc::kJustifyCentre, pc::kJustifyBottom, {-8, -7, 7, 0}},
    {pc::kJustifyRight, pc::kJustifyTop, {-15, 0, 0, 7}},
    {pc::kJustifyRight, pc::kJustifyVCentre, {-15, -4, 0, 3}},
    {pc::kJustifyRight, pc::kJustifyBottom, {-15, -7, 0, 0}},
};

TEST_F(GraphicsFixture, BitmapTextBoxIsPlacedAsJustified) {
  for (const auto& c : kBitmapJustify) {
    SCOPED_TRACE(::testing::Message() << "justify " << c.horiz << "/" << c.vert);
    g.Clear();
    g.SetJustify(c.horiz, c.vert);
    g.DrawText(kX, kY, kBlocks);
    EXPECT_EQ(BoundsNot(0), (Box{kX + c.box.x1, kY + c.box.y1, kX + c.box.x2, kY + c.box.y2}));
    EXPECT_EQ(CountNot(0), 16 * 8);
  }
}

// The stroked font's box runs from the top of the capitals to the baseline; "HI" has no
// descenders, so its pixels fill the box up to the glyphs' side bearings.
TEST_F(GraphicsFixture, StrokedTextBoxIsPlacedAsJustified) {
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
  const std::string text = "HI";
  const int w = g.TextWidth(text), h = g.TextHeight(text);
  for (const auto& c : kBitmapJustify) {
    SCOPED_TRACE(::testing::Message() << "justify " << c.horiz << "/" << c.vert);
    g.Clear();
    g.SetJustify(c.horiz, c.vert);
    g.DrawText(kX, kY, text);
    const Box b = BoundsNot(0);
    // Horizontally: the ink lies inside the box, within the side bearings (a few pixels).
    const int left = c.horiz == pc::kJustifyLeft     ? kX
                     : c.horiz == pc::kJustifyCentre ? kX - w / 2
                                                     : kX - w + 1;
    EXPECT_GE(b.x1, left);
    EXPECT_LE(b.x1, left + 3);
    EXPECT_LE(b.x2, left + w);
    EXPECT_GE(b.x2, left + w - 4);
    // Vertically the capitals span the box exactly.
    const int top = c.vert == pc::kJustifyTop       ? kY
                    : c.vert == pc::kJustifyVCentre ? kY - h / 2
                                                    : kY - h + 1;
    EXPECT_EQ(b.y1, top);
    EXPECT_EQ(b.y2, top + h - 1);
  }
}

// Vertical text is turned 90 degrees anticlockwise and reads from bottom to top: the first
// character is at the bottom, and the top of each glyph faces left.
TEST_F(GraphicsFixture, VerticalTextIsTurnedAnticlockwise) {
  g.SetTextStyle(pc::kFontBitmap, pc::kTextVertical, 1);
  g.DrawText(100, 100, "\xDF ");  // upper half block, then a space
  EXPECT_EQ(BoundsNot(0), (Box{100, 108, 103, 115}));
  EXPECT_EQ(CountNot(0), 4 * 8);

  g.Clear();
  g.SetTextStyle(pc::kFontSmall, pc::kTextVertical, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.DrawText(100, 300, "Timebase");
  const Box v = BoundsNot(0);
  g.Clear();
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  g.DrawText(100, 300, "Timebase");
  const Box h = BoundsNot(0);
  SCOPED_TRACE(::testing::Message() << "vertical " << v << " horizontal " << h);
  EXPECT_NEAR(v.y2 - v.y1, h.x2 - h.x1, 1);  // the length turns from x to y
  EXPECT_LT(v.x2 - v.x1, h.y2 - h.y1 + 2);
  EXPECT_NEAR((v.y1 + v.y2) / 2, 300, 2);  // centred on the point along its length
  EXPECT_GE(v.x1, 100);
}

struct SizeCase {
  int size;
  int cap_min, cap_max;  // height of a capital in pixels
};

TEST_F(GraphicsFixture, StrokedSizesScaleCapitalsAndToolbarLabelsFitTheirButtons) {
  const SizeCase cases[] = {{2, 3, 5}, {4, 6, 8}, {5, 8, 10}, {8, 13, 16}, {9, 15, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size);
    g.Clear();
    g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, c.size);
    g.DrawText(50, 100, "E");
    const Box b = BoundsNot(0);
    EXPECT_GE(b.y2 - b.y1 + 1, c.cap_min);
    EXPECT_LE(b.y2 - b.y1 + 1, c.cap_max);
  }
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  EXPECT_GE(g.TextWidth("Timebase"), 44);
  for (const char* label : {"Timebase", "Trigger", "Zoom +", "Speed", "count"}) {
    SCOPED_TRACE(label);
    EXPECT_LE(g.TextWidth(label), 56);
    g.Clear();
    g.SetJustify(pc::kJustifyCentre, pc::kJustifyVCentre);
    g.DrawText(530, 54, label);  // the label place of a button at x 500
    const Box b = BoundsNot(0);
    EXPECT_GT(b.x1, 500);
    EXPECT_LT(b.x2, 560);
  }
}

TEST_F(GraphicsFixture, MuAndUmlautsRenderInBothFonts) {
  for (int font : {pc::kFontBitmap, pc::kFontSmall}) {
    for (const char* s : {"\xE6", "\x84", "\x81", "\x94"}) {
      SCOPED_TRACE(::testing::Message() << "font " << font << " code " << int(uint8_t(s[0])));
      g.Clear();
      g.SetTextStyle(font, pc::kTextHorizontal, 4);
      g.DrawText(100, 100, s);
      EXPECT_GT(CountNot(0), 4);
    }
  }
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
  EXPECT_GT(g.TextWidth("1.0 \xE6s"), g.TextWidth("1.0 s"));
}

TEST_F(GraphicsFixture, BitmapSizeScalesEveryPixel) {
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 3);
  EXPECT_EQ(g.TextWidth("abc"), 72);
  EXPECT_EQ(g.TextHeight("abc"), 24);
  g.DrawText(10, 10, "\xDB");
  EXPECT_EQ(BoundsNot(0), (Box{10, 10, 33, 33}));
  g.Clear();
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.DrawText(10, 10, "A");
  const int one = CountNot(0);
  g.Clear();
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 2);
  g.DrawText(10, 10, "A");
  EXPECT_EQ(CountNot(0), 4 * one);
}

TEST_F(GraphicsFixture, TextIsDrawnInCopyModeAndClipped) {
  g.SetColour(12);
  g.SetWriteMode(1);
  g.DrawText(0, 0, kBlocks);
  g.DrawText(0, 0, kBlocks);
  EXPECT_EQ(g.GetPixel(0, 0), 12);
  g.Clear();
  g.DrawText(636, 476, kBlocks);  // mostly off the screen
  EXPECT_EQ(CountNot(0), 4 * 4);
  g.DrawText(-30000, -30000, kBlocks);
  g.DrawText(2000000000, 5, kBlocks);
  EXPECT_EQ(CountNot(0), 4 * 4);
}

TEST_F(GraphicsFixture, TextSettingsAreKeptAndRestored) {
  g.SetTextStyle(pc::kFontSmall, pc::kTextVertical, 4);
  g.SetJustify(pc::kJustifyCentre, pc::kJustifyBottom);
  const pc::TextSettings kept = g.GetTextSettings();
  EXPECT_EQ(kept, (pc::TextSettings{pc::kFontSmall, pc::kTextVertical, 4, pc::kJustifyCentre,
                                    pc::kJustifyBottom}));
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
  g.SetTextSettings(kept);
  EXPECT_EQ(g.GetTextSettings(), kept);
  // Values out of range are brought into range; an unknown font is ignored.
  g.SetTextStyle(7, pc::kTextHorizontal, 3);
  EXPECT_EQ(g.GetTextSettings().font, pc::kFontSmall);
  g.SetTextStyle(pc::kFontSmall, 5, 40);
  EXPECT_EQ(g.GetTextSettings().direction, pc::kTextHorizontal);
  EXPECT_EQ(g.GetTextSettings().size, 10);
  g.SetJustify(-1, 9);
  EXPECT_EQ(g.GetTextSettings().horiz, pc::kJustifyLeft);
  EXPECT_EQ(g.GetTextSettings().vert, pc::kJustifyTop);
}

}  // namespace
