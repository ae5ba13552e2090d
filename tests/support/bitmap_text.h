// Texts in the 8x8 bitmap font read back off a picture: each glyph of the font is drawn once on
// a graphics layer of its own, and a line of the picture is matched cell by cell against them.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/frames.h"

namespace wc_test {

// A word read off the picture: its first column and its characters.
struct ShownWord {
  int x = 0;
  std::string text;
};

// The set pixels of the glyphs '!'..'~', 8 rows of 8 bits each.
inline const std::array<std::array<uint8_t, 8>, 128>& BitmapGlyphs() {
  static const auto glyphs = [] {
    std::array<std::array<uint8_t, 8>, 128> out{};
    pc::Machine m(std::make_unique<pc::VirtualClock>());
    pc::Graphics& g = pc::AttachGraphics(m, pc::Config{});
    g.Open();
    g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
    Frame f(pc::Graphics::kWidth * pc::Graphics::kHeight);
    for (int c = '!'; c <= '~'; ++c) {
      g.SetFill(pc::kFillSolid, 0);
      g.Bar(0, 0, 20, 20);
      g.SetColour(15);
      g.DrawText(0, 0, std::string(1, static_cast<char>(c)));
      g.CopyFrame(f.data());
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (At(f, x, y) == 15) out[c][y] |= static_cast<uint8_t>(0x80 >> x);
    }
    return out;
  }();
  return glyphs;
}

// The words in colour `colour` whose cells have their top row at `top`, between x1 and x2:
// a cell matches a glyph when exactly the glyph's pixels have that colour. Characters that
// follow each other without a gap make one word.
inline std::vector<ShownWord> WordsAt(const Frame& f, int top, int colour, int x1 = 0,
                                      int x2 = pc::Graphics::kWidth - 8) {
  const auto& glyphs = BitmapGlyphs();
  std::vector<ShownWord> words;
  int next = -1;  // where the next character of the current word would start
  for (int x = x1; x <= x2;) {
    int found = 0;
    for (int c = '!'; c <= '~' && !found; ++c) {
      bool same = true;
      for (int y = 0; y < 8 && same; ++y)
        for (int b = 0; b < 8 && same; ++b)
          same = ((At(f, x + b, top + y) == colour) == ((glyphs[c][y] & (0x80 >> b)) != 0));
      if (same) found = c;
    }
    if (!found) {
      ++x;
      continue;
    }
    if (x != next) words.push_back({x, ""});
    words.back().text += static_cast<char>(found);
    next = x + 8;
    x += 8;
  }
  return words;
}

}  // namespace wc_test
