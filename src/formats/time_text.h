// Exact times for the text formats: whole numbers of 128 bits as decimal text, powers of ten,
// and the test whether a quotient of doubles is a whole number.
#pragma once

#include <cmath>
#include <limits>
#include <string>

namespace formats {

using Int128 = __int128;

inline std::string ToText(Int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  if (negative) v = -v;
  std::string s;
  while (v > 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return negative ? "-" + s : s;
}

inline double Pow10(int n) {
  double p = 1;
  for (int i = 0; i < (n < 0 ? -n : n); ++i) p *= 10;
  return n < 0 ? 1 / p : p;
}

// v * 10^n with one rounding (a power of ten up to 10^22 is exact, its inverse is not).
inline double Scaled(double v, int n) {
  return n < 0 ? v / Pow10(-n) : v * Pow10(n);
}

// Whether q, a period of up to 15 significant digits scaled by Scaled, is a whole number >= 1.
// The tolerance is the rounding of parsing and scaling, a few units in the last place of q: a
// relative one of some 1e-9 took 800000001.515 for a whole number.
inline bool IsWhole(double q) {
  constexpr double kUlps = 8 * std::numeric_limits<double>::epsilon();
  const double whole = std::round(q);
  return whole >= 1 && std::fabs(q - whole) <= kUlps * q;
}

}  // namespace formats
