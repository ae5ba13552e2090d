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
#include <cstddef>
#include <cstring>
#include <utility>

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
  RecordText(x, y, left, top, s);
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

// ---- the record of what was drawn --------------------------------------------------------------

namespace pc {

namespace {

// Records at most this many texts, and boxes of at most this many pixels: beyond either those
// that show nothing are forgotten, and when that is not enough, the older ones until half is
// left (a screen of single characters drawn one by one holds 4800 texts of 64 pixels).
constexpr size_t kMaxTexts = 8192;
constexpr size_t kMaxTextPixels = 4 * 640 * 480;
constexpr size_t kFirstPrune = 1024;

uint64_t SlotOf(int x, int y, const TextSettings& t) {
  return uint64_t(uint16_t(x + 32768)) | uint64_t(uint16_t(y + 32768)) << 16 |
         uint64_t(t.font & 3) << 32 | uint64_t(t.direction & 1) << 34 |
         uint64_t(t.size & 15) << 35 | uint64_t(t.horiz & 3) << 39 | uint64_t(t.vert & 3) << 41;
}

// out[i] = 1 where row[i] is colour, else 0; eight pixels at a time (colours are below 16, so
// adding 7Fh to a byte carries into its top bit exactly when the byte is not 0).
void InkedRow(const uint8_t* row, uint8_t colour, uint8_t* out, int n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kLow = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t cc = kOnes * colour;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, row + i, 8);
    const uint64_t inked = ~((x ^ cc) + kLow) >> 7 & kOnes;
    std::memcpy(out + i, &inked, 8);
  }
  for (; i < n; ++i) out[i] = row[i] == colour;
}

// any[i] |= in[i], all[i] &= in[i], eight at a time.
void AccumulateInk(const uint8_t* in, uint8_t* any, uint8_t* all, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, a, b;
    std::memcpy(&x, in + i, 8);
    std::memcpy(&a, any + i, 8);
    std::memcpy(&b, all + i, 8);
    a |= x;
    b &= x;
    std::memcpy(any + i, &a, 8);
    std::memcpy(all + i, &b, 8);
  }
  for (; i < n; ++i) {
    any[i] |= in[i];
    all[i] &= in[i];
  }
}

bool BlankIn(int font, unsigned char c) {
  if (font != kFontBitmap) return StrokeFor(c).strokes.empty();
  const uint8_t* rows = Glyph8x8(c);
  return std::all_of(rows, rows + 8, [](uint8_t r) { return r == 0; });
}

}  // namespace

void Graphics::CellOf(const TextRecord& r, size_t i, int cell[4]) {
  if (r.vertical) {
    cell[0] = r.left;
    cell[2] = r.left + r.across - 1;
    cell[1] = r.top + r.along - r.cuts[i + 1];
    cell[3] = r.top + r.along - 1 - r.cuts[i];
  } else {
    cell[0] = r.left + r.cuts[i];
    cell[2] = r.left + r.cuts[i + 1] - 1;
    cell[1] = r.top;
    cell[3] = r.top + r.across - 1;
  }
}

void Graphics::DropText(size_t i) {
  const size_t last = texts_.size() - 1;
  if (i != last) {
    texts_[i] = std::move(texts_[last]);
    if (auto moved = text_slots_.find(texts_[i].slot);
        moved != text_slots_.end() && moved->second == last)
      moved->second = i;
  }
  texts_.pop_back();
}

void Graphics::RecordText(int x, int y, int left, int top, const std::string& s) {
  const uint64_t slot = SlotOf(x, y, s_.text);
  // The record is built in spare_, whose buffers the records it replaces hand on, so a text
  // drawn again and again at one point allocates nothing.
  TextRecord& r = spare_;
  r.slot = slot;
  r.seq = ++text_seq_;
  r.vertical = s_.text.direction == kTextVertical;
  r.left = left;
  r.top = top;
  r.along = TextWidth(s);
  r.across = TextHeight(s);
  const int bw = r.vertical ? r.across : r.along, bh = r.vertical ? r.along : r.across;
  r.cx1 = std::max(left, 0);
  r.cy1 = std::max(top, 0);
  r.cx2 = std::min(left + bw - 1, kWidth - 1);
  r.cy2 = std::min(top + bh - 1, kHeight - 1);
  bool legible = false;
  if (r.cx1 <= r.cx2 && r.cy1 <= r.cy2) {
    const int w = r.cx2 - r.cx1 + 1;
    const uint8_t colour = uint8_t(s_.colour);
    // Which pixels have the text's colour, and which lines across the text (columns of a
    // horizontal text, rows of a turned one) hold pixels of it and of other colours.
    constexpr int kLines = kWidth > kHeight ? kWidth : kHeight;
    uint8_t ink_at[kLines], all_ink_at[kLines];
    const size_t lines = size_t(r.vertical ? r.cy2 - r.cy1 + 1 : w);
    std::memset(ink_at, 0, lines);
    std::memset(all_ink_at, 1, lines);
    r.inked.resize(size_t(w) * (r.cy2 - r.cy1 + 1));
    for (int py = r.cy1; py <= r.cy2; ++py) {
      const uint8_t* row = &px_[py * kWidth + r.cx1];
      uint8_t* out = &r.inked[size_t(py - r.cy1) * w];
      InkedRow(row, colour, out, w);
      if (r.vertical) {
        ink_at[py - r.cy1] = std::memchr(out, 1, size_t(w)) != nullptr;
        all_ink_at[py - r.cy1] = std::memchr(out, 0, size_t(w)) == nullptr;
        continue;
      }
      AccumulateInk(out, ink_at, all_ink_at, w);
    }
    r.cuts.clear();
    if (s_.text.font == kFontBitmap) {
      for (size_t i = 0; i < s.size(); ++i) r.cuts.push_back(8 * s_.text.size * int(i));
    } else {
      const double scale = StrokeScale(s_.text.size);
      int units = 0;
      for (unsigned char c : s) {
        r.cuts.push_back(Round(units * scale));
        const StrokeGlyph& g = StrokeFor(c);
        units += g.right - g.left;
      }
    }
    r.cuts.push_back(r.along);
    r.flags.assign(s.size(), 0);
    for (size_t i = 0; i < s.size(); ++i) {
      const bool blank = BlankIn(s_.text.font, static_cast<unsigned char>(s[i]));
      int cell[4];
      CellOf(r, i, cell);
      if (cell[0] > cell[2] || cell[1] > cell[3] || cell[0] < r.cx1 || cell[1] < r.cy1 ||
          cell[2] > r.cx2 || cell[3] > r.cy2) {
        r.flags[i] = blank ? kBlank : 0;
        continue;
      }
      // A stroke shows only against pixels of another colour: text in the colour it is
      // drawn on is no text.
      bool ink = false, paper = false;
      const int from = r.vertical ? cell[1] - r.cy1 : cell[0] - r.cx1;
      const int to = r.vertical ? cell[3] - r.cy1 : cell[2] - r.cx1;
      for (int k = from; k <= to; ++k) {
        ink = ink || ink_at[k];
        paper = paper || !all_ink_at[k];
      }
      const bool usable = blank || (ink && paper);
      r.flags[i] = uint8_t((blank ? kBlank : 0) | (usable ? kUsable : 0));
      legible = legible || (!blank && usable);
    }
  }
  // The text drawn at this point before: the same one again takes its place; another is
  // forgotten unless some of it still shows beside the new one.
  const auto at = text_slots_.find(slot);
  bool replaced = false;
  if (at != text_slots_.end()) {
    TextRecord& old = texts_[at->second];
    const int box[4] = {r.cx1, r.cy1, r.cx2, r.cy2};
    const bool covered =
        legible && box[0] <= old.cx1 && box[1] <= old.cy1 && old.cx2 <= box[2] && old.cy2 <= box[3];
    if (old.text == s || covered || !AnyShows(old, legible ? box : nullptr)) {
      if (legible) {
        r.text = s;
        std::swap(old, r);  // spare_ takes the old buffers
        replaced = true;
      } else {
        DropText(at->second);
        text_slots_.erase(slot);
      }
    } else {
      text_slots_.erase(at);
    }
  }
  if (!legible || replaced) return;
  r.text = s;
  text_slots_[slot] = texts_.size();
  text_pixels_ += r.inked.size();  // texts dropped later still count until the next prune
  texts_.push_back(std::move(r));
  r = TextRecord{};
  if (texts_.size() < std::max(kFirstPrune, prune_at_) && text_pixels_ <= kMaxTextPixels) return;
  std::vector<TextRecord> kept;
  size_t pixels = 0;
  for (TextRecord& t : texts_) {
    if (!AnyShows(t)) continue;
    pixels += t.inked.size();
    kept.push_back(std::move(t));
  }
  std::sort(kept.begin(), kept.end(),
            [](const TextRecord& a, const TextRecord& b) { return a.seq < b.seq; });
  size_t old = 0;
  if (kept.size() > kMaxTexts / 2) old = kept.size() / 2;
  for (size_t i = 0; i < old; ++i) pixels -= kept[i].inked.size();
  while (old < kept.size() && pixels > kMaxTextPixels / 2) pixels -= kept[old++].inked.size();
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(old));
  texts_ = std::move(kept);
  text_slots_.clear();
  for (size_t i = 0; i < texts_.size(); ++i) text_slots_[texts_[i].slot] = i;
  prune_at_ = 2 * texts_.size();
  text_pixels_ = pixels;
}

void Graphics::ForgetTexts() {
  texts_.clear();
  text_slots_.clear();
  prune_at_ = 0;
  text_pixels_ = 0;
}

bool Graphics::CellShows(const TextRecord& r, size_t i, int& ink) const {
  if (!(r.flags[i] & kUsable)) return false;
  int cell[4];
  CellOf(r, i, cell);
  const int w = r.cx2 - r.cx1 + 1;
  // The strokes all have one colour, and nothing around them has it.
  int own = -1;
  unsigned around = 0;  // the colours around the strokes, one bit each
  for (int py = cell[1]; py <= cell[3]; ++py) {
    const uint8_t* mask = &r.inked[size_t(py - r.cy1) * w];
    const uint8_t* row = &px_[py * kWidth];
    for (int px = cell[0]; px <= cell[2]; ++px) {
      const int p = row[px];
      if (!mask[px - r.cx1]) {
        if (p == own) return false;
        around |= 1u << p;
      } else if (own < 0) {
        own = p;
      } else if (p != own) {
        return false;
      }
    }
  }
  if (own >= 0) ink = own;
  // A blank before any stroke has nothing to be told from.
  return ink < 0 || !(around >> ink & 1);
}

bool Graphics::AnyShows(const TextRecord& r, const int* over) const {
  int ink = -1;
  for (size_t i = 0; i < r.text.size(); ++i) {
    if ((r.flags[i] & kBlank) || !CellShows(r, i, ink)) continue;
    if (!over) return true;
    int cell[4];
    CellOf(r, i, cell);
    if (cell[0] < over[0] || cell[1] < over[1] || cell[2] > over[2] || cell[3] > over[3])
      return true;
  }
  return false;
}

std::vector<ShownText> Graphics::ShownTexts() const {
  std::vector<ShownText> out;
  if (!s_.open) return out;
  // Newest first: a character of an older text within what shows of a newer one is the newer
  // one's (it looks the same where the older one had the same glyph there).
  std::vector<const TextRecord*> order;
  for (const TextRecord& r : texts_) order.push_back(&r);
  std::sort(order.begin(), order.end(),
            [](const TextRecord* a, const TextRecord* b) { return a->seq > b->seq; });
  auto under = [&out](const int cell[4], size_t newer) {
    for (size_t k = 0; k < newer; ++k) {
      const ShownText& t = out[k];
      if (t.left <= cell[0] && t.top <= cell[1] && cell[2] <= t.right && cell[3] <= t.bottom)
        return true;
    }
    return false;
  };
  for (const TextRecord* rp : order) {
    const TextRecord& r = *rp;
    const size_t newer = out.size();
    int ink = -1;
    size_t first = 0;
    const size_t n = r.text.size();
    for (size_t i = 0; i <= n; ++i) {
      if (i < n && CellShows(r, i, ink)) {
        int cell[4];
        CellOf(r, i, cell);
        if (!under(cell, newer)) continue;
      }
      // Characters first..i - 1 show: a piece, without its blanks at either end.
      size_t a = first, b = i;
      while (a < b && (r.flags[a] & kBlank)) ++a;
      while (b > a && (r.flags[b - 1] & kBlank)) --b;
      first = i + 1;
      if (a == b) continue;
      int lo[4], hi[4];
      CellOf(r, a, lo);
      CellOf(r, b - 1, hi);
      ShownText t;
      t.text = r.text.substr(a, b - a);
      t.vertical = r.vertical;
      t.left = std::min(lo[0], hi[0]);
      t.top = std::min(lo[1], hi[1]);
      t.right = std::max(lo[2], hi[2]);
      t.bottom = std::max(lo[3], hi[3]);
      out.push_back(std::move(t));
    }
  }
  std::sort(out.begin(), out.end(), [](const ShownText& a, const ShownText& b) {
    return std::pair(a.top, a.left) < std::pair(b.top, b.left);
  });
  return out;
}

}  // namespace pc
