// The texts the graphics layer tells as shown: what was drawn, as far as it is still on the
// screen after what was drawn over it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "pc/graphics.h"

namespace pc {

void PrintTo(const ShownText& t, std::ostream* os) {
  *os << "\"" << t.text << "\" (" << t.left << "," << t.top << ")-(" << t.right << "," << t.bottom
      << ")" << (t.vertical ? " up" : "");
}

}  // namespace pc

namespace {

using ::testing::PrintToString;
using wc_test::GraphicsFixture;

// "Timebase = 1" in the bitmap font at (100, 100), white on black: twelve cells of 8x8, the
// blank at 164..171, "=" at 172..179, "1" at 188..195.
constexpr int kX = 100, kY = 100;
const std::string kLine = "Timebase = 1";
const pc::ShownText kWhole{kLine, 100, 100, 195, 107, false};

struct OverCase {
  const char* what;
  std::function<void(pc::Graphics&)> draw;
  std::vector<pc::ShownText> shown;
};

TEST_F(GraphicsFixture, TextsShowAsFarAsNothingWasDrawnOverThem) {
  auto bar = [](int colour, int x1, int y1, int x2, int y2) {
    return [=](pc::Graphics& g) {
      g.SetFill(pc::kFillSolid, colour);
      g.Bar(x1, y1, x2, y2);
    };
  };
  auto line = [](int colour, int x1, int y1, int x2, int y2) {
    return [=](pc::Graphics& g) {
      g.SetColour(colour);
      g.Line(x1, y1, x2, y2);
    };
  };
  const OverCase cases[] = {
      {"nothing", [](pc::Graphics&) {}, {kWhole}},
      {"a bar over all of it", bar(7, 90, 95, 300, 110), {}},
      {"a bar over '= 1'", bar(7, 172, 90, 300, 120), {{"Timebase", 100, 100, 163, 107, false}}},
      {"a bar over four rows of pixels", bar(7, 90, 101, 300, 104), {}},
      {"a bar beside it", bar(7, 196, 100, 300, 107), {kWhole}},
      {"a bar in its own colour over the T",
       bar(15, 100, 100, 107, 107),
       {{"imebase = 1", 108, 100, 195, 107, false}}},
      {"the screen cleared", [](pc::Graphics& g) { g.Clear(); }, {}},
      {"a line of another colour along its foot", line(4, 90, 107, 300, 107), {kWhole}},
      {"a line of its colour along its foot", line(15, 90, 107, 300, 107), {}},
      {"a line of its colour through the 1 only",
       line(15, 188, 107, 195, 107),
       {{"Timebase =", 100, 100, 179, 107, false}}},
      {"an XOR mark over all of it",
       [](pc::Graphics& g) {
         g.SetColour(10);
         g.SetWriteMode(1);
         for (int y = 98; y <= 109; ++y) g.Line(98, y, 200, y);
         g.SetWriteMode(0);
       },
       {kWhole}},
      {"another text over '='",
       [](pc::Graphics& g) {
         g.SetColour(14);
         g.DrawText(164, 100, "XY");
       },
       {{"Timebase", 100, 100, 163, 107, false},
        {"XY", 164, 100, 179, 107, false},
        {"1", 188, 100, 195, 107, false}}},
      {"a shorter text at its point",
       [](pc::Graphics& g) { g.DrawText(kX, kY, "Other"); },
       {{"Other", 100, 100, 139, 107, false}, {"ase = 1", 140, 100, 195, 107, false}}},
      {"the same text at its point, in another colour",
       [](pc::Graphics& g) {
         g.SetColour(12);
         g.DrawText(kX, kY, kLine);
       },
       {kWhole}},
      {"the same text at its point in the colour of the ground",
       [](pc::Graphics& g) {
         g.SetColour(0);
         g.DrawText(kX, kY, kLine);
       },
       {}},
      {"a window over it, then the picture under the window put back",
       [](pc::Graphics& g) {
         std::vector<uint8_t> saved(g.ImageSize(90, 90, 300, 200));
         g.GetImage(90, 90, 300, 200, saved.data());
         g.SetFill(pc::kFillSolid, 1);
         g.Bar(90, 90, 300, 200);
         g.SetColour(15);
         g.DrawText(120, 150, "Dialog");
         g.PutImage(90, 90, saved.data(), 0);
       },
       {kWhole}},
  };
  for (const OverCase& c : cases) {
    SCOPED_TRACE(c.what);
    g.SetBackground(0);
    g.Clear();
    g.SetColour(15);
    g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
    g.DrawText(kX, kY, kLine);
    c.draw(g);
    EXPECT_EQ(g.ShownTexts(), c.shown) << PrintToString(g.ShownTexts());
  }
}

TEST_F(GraphicsFixture, ShownTextsHaveTheBoxesTheyWereDrawnIn) {
  struct Case {
    const char* what;
    int font, direction, size, horiz, vert, x, y;
    std::string text;
  };
  const Case cases[] = {
      {"bitmap size 2, centred", pc::kFontBitmap, pc::kTextHorizontal, 2, pc::kJustifyCentre,
       pc::kJustifyVCentre, 320, 240, "Start"},
      {"small font, centred", pc::kFontSmall, pc::kTextHorizontal, 4, pc::kJustifyCentre,
       pc::kJustifyVCentre, 540, 58, "Zoom +"},
      {"small font, turned", pc::kFontSmall, pc::kTextVertical, 4, pc::kJustifyLeft,
       pc::kJustifyVCentre, 200, 330, "123"},
      {"bitmap, turned, bottom right", pc::kFontBitmap, pc::kTextVertical, 1, pc::kJustifyRight,
       pc::kJustifyBottom, 400, 400, "CH1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.Clear();
    g.SetColour(15);
    g.SetTextStyle(c.font, c.direction, c.size);
    g.SetJustify(c.horiz, c.vert);
    g.DrawText(c.x, c.y, c.text);
    // The drawn pixels lie in the box told (a turned text's strokes may fill less of it).
    const wc_test::Box ink = BoundsNot(0);
    const auto shown = g.ShownTexts();
    ASSERT_EQ(shown.size(), 1u) << PrintToString(shown);
    EXPECT_EQ(shown[0].text, c.text);
    EXPECT_EQ(shown[0].vertical, c.direction == pc::kTextVertical);
    const int along = g.TextWidth(c.text), across = g.TextHeight(c.text);
    EXPECT_EQ(shown[0].right - shown[0].left + 1, c.direction ? across : along);
    EXPECT_EQ(shown[0].bottom - shown[0].top + 1, c.direction ? along : across);
    EXPECT_LE(shown[0].left, ink.x1);
    EXPECT_LE(shown[0].top, ink.y1);
    EXPECT_GE(shown[0].right, ink.x2);
    EXPECT_GE(shown[0].bottom + (c.font == pc::kFontSmall ? 2 : 0), ink.y2);
  }
}

// A turned text reads from the bottom up: a bar over its lower end hides its first character.
TEST_F(GraphicsFixture, ATurnedTextLosesTheCharactersUnderABar) {
  g.SetColour(15);
  g.SetTextStyle(pc::kFontBitmap, pc::kTextVertical, 1);
  g.DrawText(50, 50, "ABC");  // A at y 66..73, B at 58..65, C at 50..57
  g.SetFill(pc::kFillSolid, 3);
  g.Bar(40, 66, 70, 80);
  EXPECT_EQ(g.ShownTexts(), (std::vector<pc::ShownText>{{"BC", 50, 50, 57, 65, true}}))
      << PrintToString(g.ShownTexts());
}

TEST_F(GraphicsFixture, OnlyCharactersWhollyOnTheScreenShow) {
  g.SetColour(15);
  g.DrawText(600, 10, "ABCDEFGH");  // F ends at 639
  g.DrawText(-4, 30, "XYZ");        // X begins off the screen
  g.DrawText(10, 476, "low");       // its cells reach below the last row
  EXPECT_EQ(g.ShownTexts(), (std::vector<pc::ShownText>{{"ABCDE", 600, 10, 639, 17, false},
                                                        {"YZ", 4, 30, 19, 37, false}}))
      << PrintToString(g.ShownTexts());
}

// Texts are told top to bottom, then left to right, and none after the layer was closed.
TEST_F(GraphicsFixture, ShownTextsAreInReadingOrderAndGoWithTheScreen) {
  g.SetColour(15);
  g.DrawText(300, 50, "right");
  g.DrawText(10, 200, "below");
  g.DrawText(10, 50, "left");
  const auto shown = g.ShownTexts();
  ASSERT_EQ(shown.size(), 3u) << PrintToString(shown);
  EXPECT_EQ(shown[0].text, "left");
  EXPECT_EQ(shown[1].text, "right");
  EXPECT_EQ(shown[2].text, "below");
  g.Close();
  EXPECT_TRUE(g.ShownTexts().empty());
  ASSERT_EQ(g.Open(), 0);
  EXPECT_TRUE(g.ShownTexts().empty());
}

// A readout drawn again and again at one point over its bar keeps one text, the last; many
// texts hidden one after another are forgotten, while those that show stay.
TEST_F(GraphicsFixture, TextsDrawnOverAndOverKeepTheLastOnes) {
  g.SetColour(15);
  g.DrawText(10, 10, "Title");
  g.SetFill(pc::kFillSolid, 8);
  for (int i = 0; i < 20000; ++i) {
    g.Bar(100, 100, 300, 110);
    g.DrawText(100, 100, std::to_string(i) + " Hz");
    g.Bar(100, 200, 300, 210);
    g.DrawText(100 + i % 50, 200, std::to_string(i));  // at a new point each time
  }
  const auto shown = g.ShownTexts();
  ASSERT_EQ(shown.size(), 3u) << PrintToString(shown);
  EXPECT_EQ(shown[0].text, "Title");
  EXPECT_EQ(shown[1].text, "19999 Hz");
  EXPECT_EQ(shown[2].text, "19999");
}

}  // namespace
