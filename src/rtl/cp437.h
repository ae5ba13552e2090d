// Texts are std::string holding code page 437 bytes. UTF-8 source literals become cp437 at
// compile time with "Gerät"_cp437; a character the code page lacks does not compile.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "rtl/cp437_table.h"

namespace rtl {

namespace cp437_detail {

struct ReverseEntry {
  char32_t code_point;
  unsigned char code;
};

// Code points that stand for a byte besides the table's own: the control characters (so a
// literal "\r\n" stays CR LF) and look-alikes of E1h (ß), E6h (µ) and EAh (Ω).
inline constexpr ReverseEntry kAliases[] = {
    {0x03B2, 0xE1},  // β
    {0x03BC, 0xE6},  // μ
    {0x2126, 0xEA},  // Ω (ohm sign)
};
inline constexpr size_t kControlAliases = 32;  // 01h..1Fh and 7Fh
inline constexpr size_t kReverseSize = 256 + kControlAliases + std::size(kAliases);

consteval std::array<ReverseEntry, kReverseSize> BuildReverse() {
  std::array<ReverseEntry, kReverseSize> r{};
  size_t n = 0;
  for (size_t c = 0; c < 256; ++c) r[n++] = {kCp437ToUnicode[c], static_cast<unsigned char>(c)};
  for (char32_t c = 1; c < 0x20; ++c) r[n++] = {c, static_cast<unsigned char>(c)};
  r[n++] = {0x7F, 0x7F};
  for (const auto& a : kAliases) r[n++] = a;
  std::sort(r.begin(), r.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
    return a.code_point < b.code_point;
  });
  for (size_t i = 1; i < r.size(); ++i) {
    if (r[i].code_point == r[i - 1].code_point) throw "code point listed twice";
  }
  return r;
}

// Sorted by code point, for a binary search at compile time and at run time.
inline constexpr std::array<ReverseEntry, kReverseSize> kReverse = BuildReverse();

// One decoded UTF-8 sequence; a malformed one has ok == false and length 1.
struct Utf8Step {
  char32_t code_point;
  size_t length;
  bool ok;
};

constexpr Utf8Step DecodeUtf8(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return {0, 1, false};
  }
  if (i + length > s.size()) return {0, 1, false};
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0, 1, false};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 1, false};
  return {cp, length, true};
}

}  // namespace cp437_detail

// The cp437 byte that shows this code point, or -1 if the code page has none.
constexpr int Cp437FromCodePoint(char32_t cp) {
  const auto& r = cp437_detail::kReverse;
  const auto it = std::lower_bound(
      r.begin(), r.end(), cp,
      [](const cp437_detail::ReverseEntry& e, char32_t v) { return e.code_point < v; });
  return it != r.end() && it->code_point == cp ? it->code : -1;
}

// cp437 text as UTF-8 (01h..1Fh and 7Fh as their graphic symbols).
std::string Cp437ToUtf8(std::string_view cp437);

// UTF-8 text as cp437; characters the code page lacks and malformed bytes become '?'.
std::string Utf8ToCp437(std::string_view utf8);

namespace cp437_detail {

// Number of cp437 bytes a UTF-8 text needs, or -1 if it is malformed or has a character
// the code page lacks.
constexpr long EncodedLength(std::string_view utf8) {
  long n = 0;
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Step step = DecodeUtf8(utf8, i);
    if (!step.ok || Cp437FromCodePoint(step.code_point) < 0) return -1;
    i += step.length;
    ++n;
  }
  return n;
}

// The characters of a string literal, as a template argument of the literal operator.
template <size_t N>
struct Literal {
  char bytes[N]{};
  consteval Literal(const char (&s)[N]) { std::copy_n(s, N, bytes); }
  constexpr std::string_view View() const { return {bytes, N - 1}; }
};

template <Literal S>
consteval auto Encode() {
  constexpr long kLength = EncodedLength(S.View());
  static_assert(kLength >= 0, "the text has a character that code page 437 does not have");
  std::array<char, (kLength < 0 ? 0 : kLength)> out{};
  const std::string_view in = S.View();
  size_t n = 0;
  for (size_t i = 0; i < in.size() && n < out.size();) {
    const Utf8Step step = DecodeUtf8(in, i);
    out[n++] = static_cast<char>(Cp437FromCodePoint(step.code_point));
    i += step.length;
  }
  return out;
}

}  // namespace cp437_detail

// True when a UTF-8 literal can be written in cp437 (what "..."_cp437 requires).
template <cp437_detail::Literal S>
inline constexpr bool kFitsCp437 = cp437_detail::EncodedLength(S.View()) >= 0;

namespace literals {

template <cp437_detail::Literal S>
std::string operator""_cp437() {
  constexpr auto kBytes = cp437_detail::Encode<S>();
  return std::string(kBytes.begin(), kBytes.end());
}

}  // namespace literals
}  // namespace rtl

// Every text of the suite uses the literal, so it is visible wherever this header is.
using rtl::literals::operator""_cp437;
