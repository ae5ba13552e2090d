// A machine with only the graphics part, opened, plus helpers that look at the framebuffer.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "pc/graphics.h"
#include "pc/machine.h"

namespace wc_test {

struct Box {
  int x1, y1, x2, y2;
  bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x1 << "," << b.y1 << ")-(" << b.x2 << "," << b.y2 << ")";
}

struct GraphicsFixture : ::testing::Test {
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  pc::Graphics& g = pc::AttachGraphics(m, pc::Config{});

  void SetUp() override { ASSERT_EQ(g.Open(), 0); }

  std::vector<uint8_t> Frame() const {
    std::vector<uint8_t> f(pc::Graphics::kWidth * pc::Graphics::kHeight);
    g.CopyFrame(f.data());
    return f;
  }
  // Pixels whose colour differs from `ground`.
  int CountNot(int ground) const {
    int n = 0;
    for (uint8_t p : Frame()) n += p != ground;
    return n;
  }
  // Bounding box of the pixels whose colour differs from `ground`; x1 > x2 when there are none.
  Box BoundsNot(int ground) const {
    Box b{pc::Graphics::kWidth, pc::Graphics::kHeight, -1, -1};
    const auto f = Frame();
    for (int y = 0; y < pc::Graphics::kHeight; ++y)
      for (int x = 0; x < pc::Graphics::kWidth; ++x)
        if (f[y * pc::Graphics::kWidth + x] != ground) {
          b.x1 = std::min(b.x1, x);
          b.y1 = std::min(b.y1, y);
          b.x2 = std::max(b.x2, x);
          b.y2 = std::max(b.y2, y);
        }
    return b;
  }
  // A busy picture: every pixel gets a colour from its position, so lost or moved pixels show.
  void Scribble() {
    for (int y = 0; y < pc::Graphics::kHeight; ++y)
      for (int x = 0; x < pc::Graphics::kWidth; ++x) g.PutPixel(x, y, (x * 7 + y * 3 + x / 5) & 15);
  }
};

}  // namespace wc_test
