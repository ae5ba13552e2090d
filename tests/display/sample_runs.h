// Captures for the tests of drawing many samples a pixel: runs of equal samples of every length.
#pragma once

#include <cstdint>
#include <vector>

namespace display_test {

// A small deterministic generator, so that runs of equal samples have lengths of all sizes.
struct Lcg {
  uint32_t s;
  uint32_t Next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

// Runs of random length (1 .. 2^k samples) of random bytes.
inline std::vector<uint8_t> Runs(int n, uint32_t seed) {
  Lcg r{seed};
  std::vector<uint8_t> s;
  while (static_cast<int>(s.size()) < n) {
    const uint32_t len = 1 + r.Next() % (1u << (r.Next() % 12));
    const uint8_t v = static_cast<uint8_t>(r.Next());
    for (uint32_t k = 0; k < len && static_cast<int>(s.size()) < n; ++k) s.push_back(v);
  }
  return s;
}

}  // namespace display_test
