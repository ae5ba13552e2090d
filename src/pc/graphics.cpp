/*
 * Draws pixels, lines, outlines, bars, circles and images in 16 colours on the virtual PC's
 * graphics screen and lets a host copy the result. Drawing works on px_, the program's own copy,
 * and mirrors changed pixels into the atomic fb_, which the host side reads. A drawing call first
 * takes a Drawing from Touch, then clips, then stores through Plot, Span or StoreRun, none of
 * which check coordinates. Changed rows are marked, and Publish turns the marks into row
 * generations, by which CopyChangedRows picks the rows to copy. Colours, patterns and write mode
 * live in s_, which Open and Reset set back to defaults.
 */
#include "pc/graphics.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

#include "pc/video.h"

namespace pc {

namespace {

// 8x8 fill patterns, anchored to the screen: row y & 7, bit 7 is the column x & 7 == 0.
constexpr uint8_t kFillRows[12][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // light slashes
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},  // slashes
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81},  // backslashes
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // light backslashes
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dots
    {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},  // close dots
};

// Line style masks: pixel n of a line is drawn when bit n mod 16 is set.
constexpr uint16_t kLineMasks[4] = {0xFFFF, 0xCCCC, 0x1E3F, 0x1F1F};

void Normalize(int& a, int& b) {
  if (a > b) std::swap(a, b);
}

}  // namespace

Graphics::Graphics(Machine& m)
    : m_(m),
      fb_(new std::atomic<uint8_t>[kWidth * kHeight]),
      px_(new uint8_t[kWidth * kHeight]()),
      row_generation_(new std::atomic<uint64_t>[kHeight]) {
  // Rows start at generation 1, so a host that passes since = 0 to CopyChangedRows gets the whole
  // screen the first time.
  for (int i = 0; i < kWidth * kHeight; ++i) fb_[i].store(0, std::memory_order_relaxed);
  for (int y = 0; y < kHeight; ++y) row_generation_[y].store(1, std::memory_order_relaxed);
}

void Graphics::Reset() {
  s_ = State{};
  no_adapter = false;
  fail_open = false;
  Fill(0);
  ForgetTexts();
  changes_.fetch_add(1, std::memory_order_relaxed);
  // Last, so that the rows Fill has just cleared get their new generation.
  Publish();
}

// Every drawing call: a check point, and the screen changed (not idle).
Graphics::Drawing Graphics::Touch(int64_t cost) {
  m_.CheckPoint(cost);
  changes_.fetch_add(1, std::memory_order_relaxed);
  m_.NotIdle();
  return Drawing(*this);
}

// The run must lie within row y. A run equal to what px_ already holds returns early and leaves
// the row unmarked, so redrawing the same picture gives the host nothing to copy.
void Graphics::StoreRun(int x, int y, const uint8_t* c, int n) {
  uint8_t* own = &px_[y * kWidth + x];
  if (std::memcmp(own, c, n) == 0) return;
  std::memcpy(own, c, n);
  std::atomic<uint8_t>* shared = &fb_[y * kWidth + x];
  for (int i = 0; i < n; ++i) shared[i].store(c[i], std::memory_order_relaxed);
  Mark(y);
}

void Graphics::Fill(uint8_t c) {
  uint8_t line[kWidth];
  std::memset(line, c, sizeof line);
  for (int y = 0; y < kHeight; ++y) StoreRun(0, y, line, kWidth);
}

// The pixels are stored before the row's generation (release), so a host that reads the
// generation (acquire) and then the row sees them; a row drawn on while a host copies it gets
// a generation beyond the one that copy reports, and is copied again next time.
void Graphics::Publish() {
  // With no row marked the generation stays as it is.
  uint64_t any = 0;
  for (uint64_t w : marked_) any |= w;
  if (!any) return;
  // The load and the store below are separate steps, so only one thread at a time may publish; two
  // could hand out the same number.
  const uint64_t gen = generation_.load(std::memory_order_relaxed) + 1;
  for (size_t w = 0; w < std::size(marked_); ++w) {
    // Takes the set bits from the lowest up, clearing one per turn: bit 3 of word 1 is row 67.
    for (uint64_t bits = marked_[w]; bits; bits &= bits - 1) {
      const int y = static_cast<int>(w * 64) + std::countr_zero(bits);
      row_generation_[y].store(gen, std::memory_order_release);
    }
    marked_[w] = 0;
  }
  // Stored after the rows, so a reader that has seen this number also finds the rows that belong
  // to it.
  generation_.store(gen, std::memory_order_release);
}

// ---- adapter and screen -------------------------------------------------------------------------

int Graphics::Detect() {
  m_.CheckPoint(m_.costs().service_call);
  return no_adapter ? kGraphicsNotFound : kAdapterVga;
}

// Both error returns come before s_ is touched, so a failed call leaves a screen that is already
// open as it was.
int Graphics::Open() {
  const Drawing drawing = Touch(m_.costs().service_call);
  if (no_adapter) return kGraphicsNotFound;
  if (fail_open) return kGraphicsOpenFailed;
  s_ = State{};
  s_.open = true;
  Fill(0);
  ForgetTexts();
  if (auto* v = m_.Part<Video>()) v->SetMode(Video::kModeGraphics);
  return 0;
}

void Graphics::Close() {
  const Drawing drawing = Touch(m_.costs().service_call);
  if (!s_.open) return;
  s_.open = false;
  ForgetTexts();
  // The text mode to return to follows the adapter: monochrome or colour.
  if (auto* v = m_.Part<Video>())
    v->SetMode(v->mono() ? Video::kModeMonoText : Video::kModeColourText);
}

// ---- state -------------------------------------------------------------------------------------

void Graphics::SetColour(int c) {
  // Only the low four bits count: 17 becomes 1.
  s_.colour = c & 15;
}
void Graphics::SetBackground(int c) {
  s_.background = c & 15;
}

// A pattern out of range changes neither pattern nor colour, which keeps the index into kFillRows
// valid in PatternRows. Choosing kFillUser here takes the rows last given to SetUserFill.
void Graphics::SetFill(int pattern, int colour) {
  if (pattern < kFillEmpty || pattern > kFillUser) return;
  s_.fill_pattern = pattern;
  s_.fill_colour = colour & 15;
}

void Graphics::SetUserFill(const uint8_t rows[8], int colour) {
  if (!rows) return;
  std::memcpy(s_.user_fill, rows, 8);
  s_.fill_pattern = kFillUser;
  s_.fill_colour = colour & 15;
}

// user_pattern matters only for kLineUser, and a thickness other than 3 counts as 1.
void Graphics::SetLineStyle(int style, uint16_t user_pattern, int thickness) {
  if (style < kLineSolid || style > kLineUser) return;
  s_.line_style = style;
  s_.line_pattern = style == kLineUser ? user_pattern : kLineMasks[style];
  s_.thickness = thickness == 3 ? 3 : 1;
}

// Line and Rectangle follow this mode; PutPixel, Bar and Circle overwrite whatever it is, and
// PutImage goes by its own op.
void Graphics::SetWriteMode(int mode) {
  if (mode == 0 || mode == 1) s_.xor_mode = mode == 1;
}

const uint8_t* Graphics::PatternRows() const {
  return s_.fill_pattern == kFillUser ? s_.user_fill : kFillRows[s_.fill_pattern];
}

// ---- pixels ------------------------------------------------------------------------------------

void Graphics::Plot(int x, int y, Pen pen) {
  const int i = y * kWidth + x;
  // XOR works on the pixel's present colour, so drawing twice restores it: 5 ^ 15 = 10, then 10 ^
  // 15 = 5.
  Store(i, y, pen.xor_mode ? px_[i] ^ pen.colour : pen.colour);
}

// A horizontal run x1..x2 (already on the screen) of row y.
void Graphics::Span(int x1, int x2, int y, Pen pen) {
  // Under XOR each result depends on the pixel below it, so the run cannot be stored as one
  // colour.
  if (pen.xor_mode) {
    for (int x = x1; x <= x2; ++x) Plot(x, y, pen);
    return;
  }
  uint8_t line[kWidth];
  std::memset(line, pen.colour, static_cast<size_t>(x2 - x1 + 1));
  StoreRun(x1, y, line, x2 - x1 + 1);
}

void Graphics::PutPixel(int x, int y, int c) {
  const Drawing drawing = Touch(m_.costs().checkpoint);
  if (!s_.open || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  Plot(x, y, Pen{uint8_t(c & 15), false});
}

// Reads 0 off the screen or while it is closed. It does not go through Touch, so reading does not
// count as a screen change.
int Graphics::GetPixel(int x, int y) {
  m_.CheckPoint(m_.costs().checkpoint);
  if (!s_.open || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
  return px_[y * kWidth + x];
}

// ---- lines -------------------------------------------------------------------------------------

// Step k of a line (0 at its start, both ends drawn) lies at major + k along the longer axis and
// at the nearest pixel of the exact line across it (halves round away from the start). Only the
// steps whose major coordinate is on the screen are visited, so far-away ends cost nothing.
template <class Emit>
void Graphics::TraceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint16_t pattern,
                         int thickness, Emit&& emit) const {
  // 64-bit arithmetic keeps the differences and the product 2 * k * m below from overflowing int.
  const int64_t adx = x2 > x1 ? x2 - x1 : x1 - x2;
  const int64_t ady = y2 > y1 ? y2 - y1 : y1 - y2;
  const int sx = x2 >= x1 ? 1 : -1;
  const int sy = y2 >= y1 ? 1 : -1;
  const bool x_major = adx >= ady;
  const int64_t n = x_major ? adx : ady;
  const int64_t m = x_major ? ady : adx;
  const int64_t major0 = x_major ? x1 : y1;
  const int64_t minor0 = x_major ? y1 : x1;
  const int smaj = x_major ? sx : sy;
  const int smin = x_major ? sy : sx;
  const int64_t major_max = x_major ? kWidth - 1 : kHeight - 1;
  const int64_t minor_max = x_major ? kHeight - 1 : kWidth - 1;
  int64_t kmin = 0, kmax = n;
  // Solves 0 <= major0 + smaj * k <= major_max for k. A line going right from x = -100 starts at k
  // = 100; one wholly off this axis gets kmin > kmax and draws nothing.
  if (smaj > 0) {
    kmin = std::max<int64_t>(kmin, -major0);
    kmax = std::min<int64_t>(kmax, major_max - major0);
  } else {
    kmin = std::max<int64_t>(kmin, major0 - major_max);
    kmax = std::min<int64_t>(kmax, major0);
  }
  const int half = thickness == 3 ? 1 : 0;
  for (int64_t k = kmin; k <= kmax; ++k) {
    // k counts from the line's true start, not from the clipped one, so dashes do not shift when
    // the start is off the screen.
    if (!((pattern >> (k & 15)) & 1)) continue;
    const int64_t major = major0 + smaj * k;
    // Rounds k * m / n to the nearest whole number. For n = 4, m = 2 the steps 0..4 give 0, 1, 1,
    // 2, 2. A single point has n = 0 and must skip the division.
    const int64_t off = n == 0 ? 0 : (2 * k * m + n) / (2 * n);
    const int64_t minor = minor0 + smin * off;
    // Thickness 3 adds one pixel on each side across the longer axis. Only that axis was clipped
    // above, so the other is checked here per pixel.
    for (int64_t d = -half; d <= half; ++d) {
      const int64_t mi = minor + d;
      if (mi < 0 || mi > minor_max) continue;
      if (x_major) {
        emit(int(major), int(mi));
      } else {
        emit(int(mi), int(major));
      }
    }
  }
}

void Graphics::DrawLine(int x1, int y1, int x2, int y2, Pen pen) {
  if (!InPlane(x1) || !InPlane(y1) || !InPlane(x2) || !InPlane(y2)) return;
  // A solid thin horizontal line looks the same from either end, so its ends may be swapped and it
  // is stored as one run. A dashed one must keep its direction, because the pattern starts at x1.
  if (y1 == y2 && s_.line_pattern == 0xFFFF && s_.thickness == 1) {
    Normalize(x1, x2);
    if (y1 < 0 || y1 >= kHeight || x2 < 0 || x1 >= kWidth) return;
    Span(std::max(x1, 0), std::min(x2, kWidth - 1), y1, pen);
    return;
  }
  TraceLine(x1, y1, x2, y2, s_.line_pattern, s_.thickness, [&](int x, int y) { Plot(x, y, pen); });
}

// Ignores the current line style and thickness, and does not check the coordinates against
// InPlane.
void Graphics::SolidLine(int x1, int y1, int x2, int y2, Pen pen) {
  TraceLine(x1, y1, x2, y2, 0xFFFF, 1, [&](int x, int y) { Plot(x, y, pen); });
}

void Graphics::Line(int x1, int y1, int x2, int y2) {
  const Drawing drawing = Touch(m_.costs().checkpoint);
  if (!s_.open) return;
  DrawLine(x1, y1, x2, y2, Pen{uint8_t(s_.colour), s_.xor_mode});
}

void Graphics::Rectangle(int x1, int y1, int x2, int y2) {
  const Drawing drawing = Touch(m_.costs().checkpoint);
  if (!s_.open) return;
  // Checked here as well as in DrawLine, because the XOR branch calls TraceLine directly.
  if (!InPlane(x1) || !InPlane(y1) || !InPlane(x2) || !InPlane(y2)) return;
  Normalize(x1, x2);
  Normalize(y1, y2);
  const Pen pen{uint8_t(s_.colour), s_.xor_mode};
  if (!pen.xor_mode) {
    DrawLine(x1, y1, x2, y1, pen);
    DrawLine(x1, y2, x2, y2, pen);
    DrawLine(x1, y1, x1, y2, pen);
    DrawLine(x2, y1, x2, y2, pen);
    return;
  }
  // In XOR mode every outline pixel flips once, also where the sides meet.
  std::vector<int> pixels;
  // TraceLine emits only pixels on the screen, so each index stands for exactly one pixel.
  auto collect = [&](int x, int y) { pixels.push_back(y * kWidth + x); };
  const uint16_t pat = s_.line_pattern;
  const int th = s_.thickness;
  TraceLine(x1, y1, x2, y1, pat, th, collect);
  TraceLine(x1, y2, x2, y2, pat, th, collect);
  TraceLine(x1, y1, x1, y2, pat, th, collect);
  TraceLine(x2, y1, x2, y2, pat, th, collect);
  // unique drops only neighbouring duplicates, hence the sort. A corner belongs to two sides;
  // flipped twice it would keep its old colour.
  std::sort(pixels.begin(), pixels.end());
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  for (int i : pixels) Plot(i % kWidth, i / kWidth, pen);
}

// ---- areas -------------------------------------------------------------------------------------

void Graphics::Bar(int x1, int y1, int x2, int y2) {
  const Drawing drawing = Touch(m_.costs().checkpoint);
  if (!s_.open) return;
  Normalize(x1, x2);
  Normalize(y1, y2);
  if (x2 < 0 || y2 < 0 || x1 >= kWidth || y1 >= kHeight) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kWidth - 1);
  y2 = std::min(y2, kHeight - 1);
  const uint8_t* rows = PatternRows();
  const uint8_t fc = uint8_t(s_.fill_colour);
  const uint8_t bg = uint8_t(s_.background);
  for (int y = y1; y <= y2; ++y) {
    // A row of all ones or all zeros is one colour and goes out as a run. With the "lines"
    // pattern, row 0 of each eight is fill colour and rows 1 to 3 are background.
    const uint8_t bits = s_.fill_pattern == kFillEmpty ? 0 : rows[y & 7];
    if (bits == 0xFF || bits == 0) {
      Span(x1, x2, y, Pen{bits ? fc : bg, false});
      continue;
    }
    uint8_t colours[8];
    for (int i = 0; i < 8; ++i) colours[i] = (bits & (0x80 >> i)) ? fc : bg;
    uint8_t line[kWidth];
    // Indexed by the screen column, not by the distance from x1, so the patterns of adjoining bars
    // meet without a seam.
    for (int x = x1; x <= x2; ++x) line[x - x1] = colours[x & 7];
    StoreRun(x1, y, line, x2 - x1 + 1);
  }
}

void Graphics::Circle(int cx, int cy, int r) {
  const Drawing drawing = Touch(m_.costs().checkpoint);
  if (!s_.open || r < 0 || !InPlane(cx) || !InPlane(cy) || !InPlane(r)) return;
  if (cx + r < 0 || cy + r < 0 || cx - r >= kWidth || cy - r >= kHeight) return;
  const Pen pen{uint8_t(s_.colour), false};
  auto plot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) Plot(x, y, pen);
  };
  // Midpoint circle: one octant, mirrored eight ways.
  int x = r, y = 0, err = 1 - r;
  // r = 3 starts with err = -2 and visits (3,0), (3,1) and (2,2), then stops as x falls below y.
  // Points on the axes and diagonals are plotted more than once, which does no harm because the
  // pen never XORs. r = 0 draws just the centre.
  while (x >= y) {
    plot(cx + x, cy + y);
    plot(cx - x, cy + y);
    plot(cx + x, cy - y);
    plot(cx - x, cy - y);
    plot(cx + y, cy + x);
    plot(cx - y, cy + x);
    plot(cx + y, cy - x);
    plot(cx - y, cy - x);
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

void Graphics::Clear() {
  const Drawing drawing = Touch(m_.costs().checkpoint);
  if (!s_.open) return;
  Fill(uint8_t(s_.background));
  ForgetTexts();
}

// ---- images ------------------------------------------------------------------------------------

uint32_t Graphics::ImageSize(int x1, int y1, int x2, int y2) const {
  // Returns 0 for corners outside the plane, which GetImage takes as a refusal. Otherwise four
  // header bytes plus one byte per pixel: (0,0)-(9,4) needs 54.
  if (!InPlane(x1) || !InPlane(y1) || !InPlane(x2) || !InPlane(y2)) return 0;
  Normalize(x1, x2);
  Normalize(y1, y2);
  return 4 + uint32_t(x2 - x1 + 1) * uint32_t(y2 - y1 + 1);
}

// buf must hold ImageSize bytes. Pixels off the screen, or all of them while it is closed, are
// written as 0, so the others keep their places in the image.
void Graphics::GetImage(int x1, int y1, int x2, int y2, uint8_t* buf) {
  const Drawing drawing = Touch(m_.costs().service_call);
  if (!buf || ImageSize(x1, y1, x2, y2) == 0) return;
  Normalize(x1, x2);
  Normalize(y1, y2);
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  // Width and height go low byte first: 300 is stored as 44, 1.
  buf[0] = uint8_t(w);
  buf[1] = uint8_t(w >> 8);
  buf[2] = uint8_t(h);
  buf[3] = uint8_t(h >> 8);
  uint8_t* out = buf + 4;
  for (int y = y1; y <= y2; ++y) {
    const bool row_on = s_.open && y >= 0 && y < kHeight;
    for (int x = x1; x <= x2; ++x) {
      *out++ = (row_on && x >= 0 && x < kWidth) ? px_[y * kWidth + x] : 0;
    }
  }
}

void Graphics::PutImage(int x, int y, const uint8_t* buf, int op) {
  const Drawing drawing = Touch(m_.costs().service_call);
  if (!s_.open || !buf || !InPlane(x) || !InPlane(y)) return;
  const int w = buf[0] | buf[1] << 8;
  const int h = buf[2] | buf[3] << 8;
  const uint8_t* in = buf + 4;
  // Clips the columns once for all rows. A width of 0 gives cx2 < cx1, and nothing is drawn.
  const int cx1 = std::max(x, 0), cx2 = std::min(x + w - 1, kWidth - 1);
  for (int r = 0; r < h; ++r) {
    const int ty = y + r;
    if (ty < 0 || ty >= kHeight || cx1 > cx2) continue;
    // Steps by the image's full width even when columns are clipped. With x = -3 the first column
    // shown is src[3].
    const uint8_t* src = in + size_t(r) * w;
    if (op == 1) {
      for (int tx = cx1; tx <= cx2; ++tx) Plot(tx, ty, Pen{uint8_t(src[tx - x] & 15), true});
      continue;
    }
    uint8_t line[kWidth];
    for (int tx = cx1; tx <= cx2; ++tx) line[tx - cx1] = src[tx - x] & 15;
    StoreRun(cx1, ty, line, cx2 - cx1 + 1);
  }
}

// ---- hosts -------------------------------------------------------------------------------------

void Graphics::CopyFrame(uint8_t* out) const {
  for (int i = 0; i < kWidth * kHeight; ++i) out[i] = fb_[i].load(std::memory_order_relaxed);
}

// Only sets entries of rows, so the caller clears them beforehand; skipped rows leave out
// untouched. The result is the since for the next call.
uint64_t Graphics::CopyChangedRows(uint8_t* out, uint64_t since, bool rows[kHeight]) const {
  // Read before the rows: taken afterwards, it could cover a row published during the copy, and
  // that change would be missed next time.
  const uint64_t gen = generation();
  for (int y = 0; y < kHeight; ++y) {
    if (row_generation_[y].load(std::memory_order_acquire) <= since) continue;
    rows[y] = true;
    const int at = y * kWidth;
    for (int x = 0; x < kWidth; ++x) out[at + x] = fb_[at + x].load(std::memory_order_relaxed);
  }
  return gen;
}

Graphics& AttachGraphics(Machine& m, const Config&) {
  return m.AddPart<Graphics>(m);
}

// Returns false with the outputs untouched when there is no graphics part or its screen is not
// open.
bool GraphicsFrameForSnapshot(Machine& m, std::vector<uint8_t>& indices, int& w, int& h) {
  const Graphics* g = m.Part<Graphics>();
  if (!g || !g->is_open()) return false;
  w = Graphics::kWidth;
  h = Graphics::kHeight;
  indices.resize(size_t(w) * h);
  g->CopyFrame(indices.data());
  return true;
}

}  // namespace pc
