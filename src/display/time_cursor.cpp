#include "display/time_cursor.h"

#include <algorithm>
#include <cmath>

#include "analyser/shared_state.h"
#include "display/overview.h"
#include "pc/graphics.h"
#include "rtl/cp437.h"
#include "rtl/numbers.h"
#include "uilib/graphics_screen.h"
#include "uilib/mouse.h"

namespace display {

namespace {

TimeCursorState g_cursor;

constexpr int kGrey = 7, kDarkGrey = 8, kRed = 4, kYellow = 14, kWhite = 15;

// The readout box: its outer edge; the inner edge and the bar lie 1 and 2 pixels inside.
constexpr int kBoxLeft = 281, kBoxTop = 97, kBoxRight = 393, kBoxBottom = 133;
constexpr int kTextX = 300, kTimeY = 105, kFrequencyY = 123;

// The sample boundary nearest to mouse column mx: 20 + zoom * n, a remainder of more than
// half a sample rounding up.
int SnapToSample(int mx, int zoom) {
  const int offset = mx - kCursorLeft;
  int x = kCursorLeft + zoom * (offset / zoom);
  if (offset % zoom > zoom / 2) x += zoom;
  return x;
}

void CursorLine(pc::Graphics& g, int x) {
  g.Line(x, kCursorLineTop, x, kCursorLineBottom);
}

// The time between the lines, then the frequency of one period that long. Entered and left
// in XOR mode in red; the texts are written in copy mode in yellow.
void DrawReadout(pc::Graphics& g, int64_t samples) {
  double timebase = analyser::Analyser().acq.Timebase;
  if (timebase == analyser::kTimebaseNotSet) timebase = 0;  // nothing measured yet
  const double t = static_cast<double>(samples) * timebase;
  g_cursor.readout_time = rtl::FormatReal(t, 1) + " µs"_cp437;
  const double period = std::fabs(t);
  double f = period == 0 ? 0 : 1 / (period * 0.000001);
  const char* unit = "Hz";
  if (f >= 1000000) {
    f /= 1000000;
    unit = "MHz";
  } else if (f >= 1000) {
    f /= 1000;
    unit = "KHz";
  }
  g_cursor.readout_frequency = "ca " + rtl::FormatReal(f, 0) + " " + unit;
  g.SetWriteMode(0);
  g.Bar(kBoxLeft + 2, kBoxTop + 2, kBoxRight - 2, kBoxBottom - 2);
  g.SetColour(kYellow);
  g.DrawText(kTextX, kTimeY, g_cursor.readout_time);
  g.DrawText(kTextX, kFrequencyY, g_cursor.readout_frequency);
  g.SetWriteMode(1);
  g.SetColour(kRed);
}

}  // namespace

TimeCursorState& TimeCursor() {
  return g_cursor;
}
void ResetTimeCursor() {
  g_cursor = TimeCursorState{};
}

bool InCursorArea(int mx, int my) {
  pc::Graphics* g = uilib::Gfx();
  return g != nullptr && kCursorLeft <= mx && mx <= kCursorRight && kCursorTop <= my &&
         my <= g->MaxY() - 4;
}

void RunTimeCursor(int mx) {
  pc::Graphics* gp = uilib::Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  // Zoomed out, the lines snap to pixel columns, each per_column samples long.
  const int level = Overview().level;
  const int zoom = level > 0 ? 1 : std::max<int>(1, analyser::Analyser().view.ZoomFactor);
  const int64_t per_column = level > 0 ? SamplesPerColumn(level) : 1;
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.SetColour(kDarkGrey);
  g.Rectangle(kBoxLeft + 1, kBoxTop + 1, kBoxRight - 1, kBoxBottom - 1);
  g.SetColour(kWhite);
  g.Rectangle(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
  g.SetFill(pc::kFillSolid, kDarkGrey);
  g.Bar(kBoxLeft + 2, kBoxTop + 2, kBoxRight - 2, kBoxBottom - 2);

  const int x0 = SnapToSample(mx, zoom);
  int x1 = x0;
  g_cursor.anchor_x = g_cursor.moving_x = x0;
  g.SetColour(kRed);
  g.SetWriteMode(1);
  CursorLine(g, x0);
  while (uilib::MouseButtons() == 1) {
    int my = 0;
    uilib::MousePosition(mx, my);
    const int x = SnapToSample(mx, zoom);
    if (x == x1 || mx < kCursorLeft || mx > kCursorRight) continue;
    if (x1 != x0) CursorLine(g, x1);
    x1 = x;
    g_cursor.moving_x = x1;
    if (x1 != x0) CursorLine(g, x1);
    DrawReadout(g, (x1 - x0) / zoom * per_column);
  }
  // Drawn again in XOR, both lines vanish; the box goes into the background.
  CursorLine(g, x0);
  if (x1 != x0) CursorLine(g, x1);
  g.SetWriteMode(0);
  g.SetFill(pc::kFillSolid, kGrey);
  g.Bar(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
}

}  // namespace display
