// The readouts of wavecap's measurement dialogs as tests read them off a picture: a readout
// bar is compared pixel for pixel with a drawing of the same bar showing a candidate text.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "pc/graphics.h"
#include "pc/machine.h"
#include "rtl/numbers.h"
#include "support/frames.h"

namespace wc_test {

// The rectangle (x1, y1)-(x2, y2) of a frame, row by row.
inline Frame Region(const Frame& f, int x1, int y1, int x2, int y2) {
  Frame r;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) r.push_back(f[y * pc::Graphics::kWidth + x]);
  return r;
}

// Draws, on a graphics layer of its own, a solid bar in fill colour `back` with a text in
// `colour` at (x, y) in the given font, left-justified and centred vertically, and returns
// the bar's pixels: what a readout bar that shows this text looks like.
inline Frame ReadoutBar(int x1, int y1, int x2, int y2, int x, int y, const std::string& text,
                        int font_size, int colour = 15, int back = 0) {
  pc::Machine m(std::make_unique<pc::VirtualClock>());
  pc::Graphics& g = pc::AttachGraphics(m, pc::Config{});
  g.Open();
  g.SetFill(pc::kFillSolid, back);
  g.Bar(x1, y1, x2, y2);
  g.SetColour(colour);
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, font_size);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.DrawText(x, y, text);
  Frame f(pc::Graphics::kWidth * pc::Graphics::kHeight);
  g.CopyFrame(f.data());
  return Region(f, x1, y1, x2, y2);
}

// Where a dialog shows a readout: the bar and the point its text is written at.
struct ReadoutBox {
  int x1, y1, x2, y2, tx, ty;
};
// Channel i (1..4) of the four-channel frequency dialog (F2).
inline ReadoutBox ChannelBar(int i) {
  return {220, 70 * i + 50, 420, 70 * i + 90, 230, 70 * i + 65};
}
constexpr ReadoutBox kChannel1Bar{200, 220, 440, 260, 230, 235};  // Shift+F2
constexpr ReadoutBox kSmallBar{220, 220, 420, 260, 230, 235};     // F3, F4

// The readout shows this text (small font, size 9, white on black).
inline bool Shows(const Frame& f, const ReadoutBox& b, const std::string& text) {
  return Region(f, b.x1, b.y1, b.x2, b.y2) ==
         ReadoutBar(b.x1, b.y1, b.x2, b.y2, b.tx, b.ty, text, 9);
}
// The readouts in Hz of whole steps near hz: the one shown, or -1.
inline double ShownStepNear(const Frame& f, const ReadoutBox& b, double hz, double step) {
  const long k0 = std::lround(hz / step);
  for (long k = k0 - 3; k <= k0 + 3; ++k)
    if (Shows(f, b, rtl::FormatReal(k * step, 1) + " Hz")) return k * step;
  return -1;
}
// The count (up to 3 from near) the pulse count shows, or -1.
inline int ShownCountNear(const Frame& f, int near) {
  for (int k = near - 3; k <= near + 3; ++k)
    if (Shows(f, kSmallBar, rtl::FormatInt(k, 10))) return k;
  return -1;
}

}  // namespace wc_test
