// The graphics framebuffer as tests look at it: a copy of every pixel's colour index.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/graphics.h"
#include "uilib/graphics_screen.h"

namespace wc_test {

using Frame = std::vector<uint8_t>;

// The framebuffer now (call from the program or between runs).
inline Frame Snapshot() {
  Frame f(pc::Graphics::kWidth * pc::Graphics::kHeight);
  uilib::Gfx()->CopyFrame(f.data());
  return f;
}
inline int At(const Frame& f, int x, int y) {
  return f[y * pc::Graphics::kWidth + x];
}
// Pixels of colour c inside (x1, y1)-(x2, y2).
inline int Count(const Frame& f, int c, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) n += At(f, x, y) == c;
  return n;
}

}  // namespace wc_test
