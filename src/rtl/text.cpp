/*
 * Cuts and pads texts to a length, converts ASCII letters to capitals, and checks or escapes bytes
 * for output. The length functions work on their own copy of the text and return it, so the
 * caller's string stays as it was. IsUtf8 and Printable walk the bytes with the same helper: the
 * first gives up at a byte that starts no sequence, the second writes that byte as an escape and
 * goes on.
 */
#include "rtl/text.h"

#include <cstdio>

namespace rtl {

std::string Cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

std::string PadRight(std::string s, size_t n) {
  // Without the test the unsigned difference would wrap to a huge count for a longer s.
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

std::string Fit(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string LeftPad(std::string s, size_t n) {
  if (s.size() < n) s.insert(0, n - s.size(), ' ');
  return s;
}

char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpCase(std::string s) {
  for (char& c : s) c = UpCase(c);
  return s;
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when none starts there.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    // Continuation bytes, C0 and C1 (overlong only) and F5 upwards start no sequence.
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8Length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = Utf8Length(s, i);
    if (c == '\\') {
      out += "\\\\";
    } else if (n == 0 || c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    // One byte only, so the next is judged afresh: E2 82 41 gives \xe2\x82A.
    ++i;
  }
  return out;
}

}  // namespace rtl
