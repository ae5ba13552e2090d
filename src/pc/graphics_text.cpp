// Text of the graphics layer: the 8x8 bitmap font scaled by whole pixels and the small stroked
// font, horizontal or turned 90 degrees anticlockwise, justified around the given point.
//
// The text box of the bitmap font is 8 * size pixels per character wide and 8 * size high. The box
// of the stroked font reaches from the top of the capitals to the baseline (descenders hang below
// it) and is as wide as the glyphs' advances. Vertical text turns the box with it: its width on the
// screen is the text's height and its height the text's width; justification then places that
// turned box (left/centre/right along x, bottom/centre/top along y).
#include <algorithm>
#include <cmath>

#include "pc/fonts.h"
#include "pc/graphics.h"

namespace pc {

namespace {

// Stroked glyphs come in raw units (capitals 21 units above the baseline at +9); size n draws a
// unit as n / 12 pixels, so size 4 makes capitals 7 pixels tall and size 9 about 16.
double StrokeScale(int size) {
  return size / 12.0;
}

int StrokeUnits(const std::string& s) {
  int units = 0;
  for (unsigned char c : s) {
    const StrokeGlyph& g = StrokeFor(c);
    units += g.right - g.left;
  }
  return units;
}

int Round(double v) {
  return int(std::lround(v));
}

}  // namespace

void Graphics::SetTextStyle(int font, int direction, int size) {
  if (font != kFontBitmap && font != kFontSmall) return;
  s_.text.font = font;
  s_.text.direction = direction == kTextVertical ? kTextVertical : kTextHorizontal;
  s_.text.size = std::clamp(size, 1, 10);
}

void Graphics::SetJustify(int horiz, int vert) {
  s_.text.horiz = std::clamp(horiz, 0, 2);
  s_.text.vert = std::clamp(vert, 0, 2);
}

void Graphics::SetTextSettings(const TextSettings& ts) {
  s_.text = TextSettings{};
  SetTextStyle(ts.font, ts.direction, ts.size);
  SetJustify(ts.horiz, ts.vert);
}

int Graphics::TextWidth(const std::string& s) const {
  if (s_.text.font == kFontBitmap) return 8 * s_.text.size * int(s.size());
  return Round(StrokeUnits(s) * StrokeScale(s_.text.size));
}

int Graphics::TextHeight(const std::string& s) const {
  if (s_.text.font == kFontBitmap) return 8 * s_.text.size;
  return Round(kStrokeCapHeight * StrokeScale(s_.text.size)) + 1;
}

void Graphics::DrawText(int x, int y, const std::string& s) {
  const Drawing drawing = Touch(m_.costs().service_call);
  if (!s_.open || s.empty() || !InPlane(x) || !InPlane(y)) return;
  const bool vertical = s_.text.direction == kTextVertical;
  const int along = TextWidth(s), across = TextHeight(s);
  const int bw = vertical ? across : along;  // the box on the screen
  const int bh = vertical ? along : across;
  int left = x, top = y;
  if (s_.text.horiz == kJustifyCentre) left = x - bw / 2;
  if (s_.text.horiz == kJustifyRight) left = x - bw + 1;
  if (s_.text.vert == kJustifyVCentre) top = y - bh / 2;
  if (s_.text.vert == kJustifyBottom) top = y - bh + 1;
  const Pen pen{uint8_t(s_.colour), false};
  if (s_.text.font == kFontBitmap) {
    DrawBitmapText(left, top, s, pen);
  } else {
    DrawStrokedText(left, top, s, pen);
  }
}

// (u, v): position inside the horizontal text box (u along the text, v down). Vertical text turns
// the box anticlockwise: u runs upwards from the bottom of the turned box, v to the right.
struct TextFrame {
  int left, top, along;
  bool vertical;
  int X(int u, int v) const { return vertical ? left + v : left + u; }
  int Y(int u, int v) const { return vertical ? top + along - 1 - u : top + v; }
};

void Graphics::DrawBitmapText(int left, int top, const std::string& s, Pen pen) {
  const int n = s_.text.size;
  const TextFrame f{left, top, TextWidth(s), s_.text.direction == kTextVertical};
  int u0 = 0;
  for (unsigned char c : s) {
    const uint8_t* rows = Glyph8x8(c);
    for (int r = 0; r < 8; ++r) {
      for (int col = 0; col < 8; ++col) {
        if (!(rows[r] & (0x80 >> col))) continue;
        for (int du = 0; du < n; ++du) {
          for (int dv = 0; dv < n; ++dv) {
            const int u = u0 + col * n + du, v = r * n + dv;
            const int px = f.X(u, v), py = f.Y(u, v);
            if (px >= 0 && py >= 0 && px < kWidth && py < kHeight) Plot(px, py, pen);
          }
        }
      }
    }
    u0 += 8 * n;
  }
}

void Graphics::DrawStrokedText(int left, int top, const std::string& s, Pen pen) {
  const double scale = StrokeScale(s_.text.size);
  const int base_v = TextHeight(s) - 1;  // the baseline is the bottom row of the box
  const TextFrame f{left, top, TextWidth(s), s_.text.direction == kTextVertical};
  int pen_units = 0;
  for (unsigned char c : s) {
    const StrokeGlyph& g = StrokeFor(c);
    for (const auto& stroke : g.strokes) {
      int pu = 0, pv = 0;
      for (size_t i = 0; i < stroke.size(); ++i) {
        const int u = Round((pen_units + stroke[i].first - g.left) * scale);
        const int v = base_v + Round((stroke[i].second - kStrokeBaseline) * scale);
        if (i == 0 && stroke.size() == 1) {
          SolidLine(f.X(u, v), f.Y(u, v), f.X(u, v), f.Y(u, v), pen);
        } else if (i > 0) {
          SolidLine(f.X(pu, pv), f.Y(pu, pv), f.X(u, v), f.Y(u, v), pen);
        }
        pu = u;
        pv = v;
      }
    }
    pen_units += g.right - g.left;
  }
}

}  // namespace pc
