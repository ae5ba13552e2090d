/*
 * Checks the built-in fonts by properties of their shapes instead of comparing them with stored
 * pictures. The bitmap tests run over both cell sizes through a table of glyph functions, each of
 * which gives one byte per pixel row. The stroke tests treat a glyph as a list of point lists and
 * measure it with InkOf, which returns the extent of its points. In stroke coordinates y grows
 * downwards, so a smaller y is higher up.
 */
#include "pc/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct BitmapFont {
  const char* name;
  const uint8_t* (*glyph)(uint8_t);
  int rows;
};
const BitmapFont kBitmapFonts[] = {{"8x8", pc::Glyph8x8, 8}, {"8x16", pc::Glyph8x16, 16}};

// Adds up the set bits of all rows. A full 8x16 cell gives 128 pixels, an 8x8 cell 64.
int PixelCount(const BitmapFont& f, uint8_t code) {
  int n = 0;
  for (int r = 0; r < f.rows; ++r) n += __builtin_popcount(f.glyph(code)[r]);
  return n;
}

std::string CodeName(int code) {
  return "code " + std::to_string(code);
}

TEST(BitmapFontTest, BlocksBlanksAndLines) {
  for (const BitmapFont& f : kBitmapFonts) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(PixelCount(f, 219), 8 * f.rows) << "full block";
    EXPECT_EQ(PixelCount(f, ' '), 0);
    EXPECT_EQ(PixelCount(f, 0), 0);
    // Box drawing: the horizontal line spans the cell in one row, the vertical one in every row,
    // so that neighbouring cells join.
    const uint8_t* horizontal = f.glyph(196);
    EXPECT_TRUE(std::any_of(horizontal, horizontal + f.rows, [](uint8_t b) { return b == 0xFF; }));
    // Two full rows at most, so the line may be two pixels thick but no more.
    EXPECT_LE(PixelCount(f, 196), 16);
    const uint8_t* vertical = f.glyph(179);
    uint8_t common = 0xFF;
    // A column survives the AND only if its bit is set in every row; a gap in one row would leave
    // a break between cells stacked on each other.
    for (int r = 0; r < f.rows; ++r) common &= vertical[r];
    EXPECT_NE(common, 0) << "a column set in every row";
    // The light shade covers about a quarter of the cell.
    EXPECT_NEAR(PixelCount(f, 176), 2 * f.rows, f.rows);
  }
}

TEST(BitmapFontTest, PrintableCharactersHaveDistinctGlyphs) {
  for (const BitmapFont& f : kBitmapFonts) {
    SCOPED_TRACE(f.name);
    for (int c = 33; c <= 126; ++c) {
      SCOPED_TRACE(CodeName(c));
      EXPECT_GT(PixelCount(f, uint8_t(c)), 0);
      if (c >= 'a' && c <= 'z') {
        const uint8_t* lower = f.glyph(uint8_t(c));
        // In ASCII the capital lies 32 below the small letter, so a font that merely repeats its
        // capitals fails here.
        EXPECT_FALSE(std::equal(lower, lower + f.rows, f.glyph(uint8_t(c - 32))));
      }
    }
    // German letters of the programs' texts: the umlaut has the base letter's pixels and more.
    const std::pair<uint8_t, char> umlauts[] = {{0x84, 'a'}, {0x94, 'o'}, {0x81, 'u'}};
    for (auto [code, base] : umlauts) {
      SCOPED_TRACE(CodeName(code));
      EXPECT_GT(PixelCount(f, code), PixelCount(f, uint8_t(base)));
    }
    EXPECT_GT(PixelCount(f, 0xE1), 0) << "sharp s";
    EXPECT_GT(PixelCount(f, 0xE6), 0) << "micro";
  }
}

TEST(BitmapFontTest, LetterAIsRoughlySymmetric) {
  for (const BitmapFont& f : kBitmapFonts) {
    SCOPED_TRACE(f.name);
    int left = 0, right = 0;
    for (int r = 0; r < f.rows; ++r) {
      // The high four bits are the left half of the cell and the low four the right half.
      left += __builtin_popcount(f.glyph('A')[r] & 0xF0);
      right += __builtin_popcount(f.glyph('A')[r] & 0x0F);
    }
    EXPECT_GT(left, 0);
    // A few pixels of difference are allowed, because a letter with a blank column on one side
    // cannot be centred exactly in eight columns.
    EXPECT_NEAR(left, right, 3);
  }
}

// Starts inside out, so the first point sets all four limits. Without points it stays that way,
// with min above max.
struct Extent {
  int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000;
};
Extent InkOf(const pc::StrokeGlyph& g) {
  Extent e;
  for (const auto& s : g.strokes)
    for (auto [x, y] : s) {
      e.min_x = std::min(e.min_x, x);
      e.max_x = std::max(e.max_x, x);
      e.min_y = std::min(e.min_y, y);
      e.max_y = std::max(e.max_y, y);
    }
  return e;
}

TEST(StrokeFontTest, CapitalsStandOnTheBaseline) {
  for (char c : std::string("AEHNTZ")) {
    SCOPED_TRACE(std::string(1, c));
    const Extent e = InkOf(pc::StrokeFor(uint8_t(c)));
    EXPECT_EQ(e.max_y, pc::kStrokeBaseline);
    // The top must be exactly the cap height above the baseline, so all these capitals are equally
    // tall.
    EXPECT_EQ(e.min_y, pc::kStrokeBaseline - pc::kStrokeCapHeight);
    EXPECT_GE(e.min_x, pc::StrokeFor(uint8_t(c)).left);
    EXPECT_LE(e.max_x, pc::StrokeFor(uint8_t(c)).right);
  }
}

TEST(StrokeFontTest, EveryPrintableCharacterHasStrokesAndAWidth) {
  for (int c = 33; c <= 126; ++c) {
    SCOPED_TRACE(CodeName(c));
    const pc::StrokeGlyph& g = pc::StrokeFor(uint8_t(c));
    EXPECT_FALSE(g.strokes.empty());
    EXPECT_GT(g.right - g.left, 0);
    for (const auto& s : g.strokes) EXPECT_FALSE(s.empty());
  }
}

TEST(StrokeFontTest, SpaceAndUnknownCharactersAreEmptyButWide) {
  // B3h and DBh are the vertical line and the full block of the bitmap fonts. The stroke font has
  // no strokes for them but still gives a width, so text after them moves on.
  for (int c : {0x20, 0x00, 0x01, 0xB3, 0xDB, 0xFF}) {
    SCOPED_TRACE(CodeName(c));
    const pc::StrokeGlyph& g = pc::StrokeFor(uint8_t(c));
    EXPECT_TRUE(g.strokes.empty());
    EXPECT_GT(g.right - g.left, 0);
  }
}

TEST(StrokeFontTest, MicroHasADescender) {
  const pc::StrokeGlyph& mu = pc::StrokeFor(0xE6);
  ASSERT_FALSE(mu.strokes.empty());
  EXPECT_GT(InkOf(mu).max_y, pc::kStrokeBaseline);
  EXPECT_FALSE(pc::StrokeFor(0xE1).strokes.empty()) << "sharp s";
}

TEST(StrokeFontTest, UmlautsAreTheBaseLetterWithTwoDotsAbove) {
  const std::pair<uint8_t, char> cases[] = {{0x84, 'a'}, {0x94, 'o'}, {0x81, 'u'},
                                            {0x8E, 'A'}, {0x99, 'O'}, {0x9A, 'U'}};
  for (auto [code, base] : cases) {
    SCOPED_TRACE(CodeName(code));
    const pc::StrokeGlyph& u = pc::StrokeFor(code);
    const pc::StrokeGlyph& b = pc::StrokeFor(uint8_t(base));
    // The two dots are the last strokes and the base letter's strokes come first, unchanged. The
    // checks below index the strokes by that order.
    ASSERT_EQ(u.strokes.size(), b.strokes.size() + 2);
    EXPECT_TRUE(std::equal(b.strokes.begin(), b.strokes.end(), u.strokes.begin()));
    EXPECT_EQ(u.right - u.left, b.right - b.left);
    const int top = InkOf(b).min_y;
    int dot_centre[2];
    for (int i = 0; i < 2; ++i) {
      pc::StrokeGlyph dot;
      // Wraps one stroke in a glyph of its own, so that InkOf can measure each dot separately.
      dot.strokes = {u.strokes[b.strokes.size() + i]};
      const Extent e = InkOf(dot);
      EXPECT_LT(e.max_y, top) << "above the letter";
      dot_centre[i] = (e.min_x + e.max_x) / 2;
    }
    // Dots with the same centre would be drawn on top of each other and look like one.
    EXPECT_NE(dot_centre[0], dot_centre[1]);
  }
}

}  // namespace
