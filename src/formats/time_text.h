// Exact times for the text formats: whole numbers of 128 bits as decimal text, powers of ten,
// and the test whether a quotient of doubles is a whole number.
#pragma once

#include <cmath>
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

// Whether q is a whole number >= 1 up to the rounding of doubles.
inline bool IsWhole(double q) {
  return q >= 1 - 1e-9 && std::fabs(q - std::round(q)) <= 1e-9 * std::fmax(1.0, q);
}

}  // namespace formats
