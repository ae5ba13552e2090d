/*
 * Converts reals and integers to padded decimal text and back, keeping no state between calls.
 * FormatReal rounds a string of decimal digits instead of multiplying the binary value:
 * ScaledDigits supplies the rounded digits, and FormatReal adds leading zeros, point and sign
 * before LeftPad sets the width. ParseReal and ParseInt check the shape of the text themselves,
 * then leave the value to std::from_chars; ParseIntToken accumulates its digits by hand because it
 * also takes "$" numbers.
 */
#include "rtl/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "rtl/text.h"

namespace rtl {

namespace {

constexpr int kMaxDecimals = 255;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Rounds the decimal digits of |v| (shortest round-trip form) to `decimals` places and returns
// |v| * 10^decimals as a digit string.
std::string ScaledDigits(double magnitude, int decimals) {
  // The shortest scientific form of a double has at most 17 digits plus point and exponent, so 64
  // bytes suffice and res.ec needs no check.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_pos)) {
    if (IsDigit(c)) digits += c;
  }
  std::string_view exp_text = sci.substr(e_pos + 1);
  // to_chars writes "e+03", but from_chars accepts no leading plus.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // digits[i] weighs 10^(exponent - i); the ones kept weigh at least 10^-decimals.
  const long keep = static_cast<long>(exponent) + decimals + 1;
  // With keep at 0 the first digit is the one that decides the rounding: 0.5 to 0 decimals gives
  // "1", 0.04 to 1 decimal gives "0". Below 0 the value is under a tenth of the last place.
  if (keep <= 0) return keep == 0 && digits[0] >= '5' ? "1" : "0";
  if (static_cast<size_t>(keep) >= digits.size()) {
    return digits + std::string(static_cast<size_t>(keep) - digits.size(), '0');
  }
  // 1.005 to 2 decimals has digits "1005" and keep 3, so the final '5' turns "100" into "101".
  const bool round_up = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (round_up) {
    // The carry runs left through nines: 9.99 to 1 decimal keeps "99", which becomes "00" and then
    // "100", read as 10.0.
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(0, 1, '1');
    } else {
      ++digits[i - 1];
    }
  }
  return digits;
}

}  // namespace

std::string FormatReal(double v, int decimals, int width) {
  // A negative count would turn into a huge size in the casts below.
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  std::string text;
  if (std::isnan(v)) {
    text = "NAN";
  } else if (std::isinf(v)) {
    text = v < 0 ? "-INF" : "INF";
  } else {
    std::string digits = ScaledDigits(std::fabs(v), decimals);
    // For an all-zero string the search gives npos, which min turns into the length, so everything
    // is erased and padded anew.
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const bool zero = first == digits.size();
    digits.erase(0, first);
    // At least one digit stands before the point: 0.05 to 2 decimals arrives as "5", is padded to
    // "005" and becomes "0.05".
    const size_t needed = static_cast<size_t>(decimals) + 1;
    if (digits.size() < needed) digits.insert(0, needed - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    text = (std::signbit(v) && !zero ? "-" : "") + digits;
  }
  return LeftPad(std::move(text), static_cast<size_t>(std::max(width, 0)));
}

std::string FormatInt(long long v, int width) {
  return LeftPad(std::to_string(v), static_cast<size_t>(std::max(width, 0)));
}

long long RoundHalfAway(double v) {
  using Limits = std::numeric_limits<long long>;
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return Limits::max();
  // Strictly less, because -2^63 itself fits in long long.
  if (v < -kLimit) return Limits::min();
  return std::llround(v);
}

double ParseReal(std::string_view text) {
  std::string s;
  for (const char c : text) {
    // Blanks go wherever they stand, so "1 234,5" reads as 1234.5.
    if (!IsBlank(c)) s += c == ',' ? '.' : c;
  }
  // sign? digits [. digits] [e sign? digits], with at least one mantissa digit
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t number_start = !s.empty() && s[0] == '+' ? 1 : 0;
  size_t mantissa_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  }
  // Also turns away "inf" and "nan", which from_chars would accept.
  if (mantissa_digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return 0;
  }
  if (i != s.size()) return 0;
  double value = 0;
  const char* end = s.data() + s.size();
  const auto res = std::from_chars(s.data() + number_start, end, value);
  return res.ec == std::errc() && res.ptr == end ? value : 0;
}

bool ParseInt(std::string_view text, long long& out) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // At most one sign, and a digit right after it ("+-1", "- 1" and "-" are not numbers).
  size_t first_digit = 0;
  // The plus is dropped because from_chars refuses it; a minus stays in the text for from_chars to
  // read.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  } else if (!text.empty() && text.front() == '-') {
    first_digit = 1;
  }
  if (text.size() <= first_digit || !IsDigit(text[first_digit])) return false;
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, value);
  if (res.ec != std::errc() || res.ptr != end) return false;
  out = value;
  return true;
}

bool ParseIntToken(std::string_view token, long long& out, bool* hex) {
  size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) ++i;
  unsigned base = 10;
  if (i < token.size() && token[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == token.size()) return false;
  unsigned long long value = 0;
  // The magnitude may reach 2^63 for a negative number, one more than for a positive one.
  const unsigned long long limit =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1 : 0);
  for (; i < token.size(); ++i) {
    const char ch = token[i];
    int digit = -1;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      digit = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      digit = ch - 'A' + 10;
    // Tested before multiplying, so value never passes limit or wraps. The digit check must come
    // first, as -1 cast to unsigned would spoil the subtraction.
    if (digit < 0 || value > (limit - static_cast<unsigned>(digit)) / base) return false;
    value = value * base + static_cast<unsigned>(digit);
  }
  // Negating while unsigned keeps a magnitude of 2^63 from overflowing a signed type.
  out = negative ? static_cast<long long>(0 - value) : static_cast<long long>(value);
  if (hex) *hex = base == 16;
  return true;
}

}  // namespace rtl
