/*
 * Converts text between code page 437 and UTF-8 one character at a time, using the header's table,
 * reverse lookup and decoder.
 */
#include "rtl/cp437.h"

namespace rtl {

namespace {

// U+00E4 takes the two-byte branch and gives C3h A4h.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  // The cast keeps bytes from 80h up from becoming negative indexes.
  for (const char c : cp437) AppendUtf8(out, kCp437ToUnicode[static_cast<unsigned char>(c)]);
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const cp437_detail::Utf8Step step = cp437_detail::DecodeUtf8(utf8, i);
    const int code = step.ok ? Cp437FromCodePoint(step.code_point) : -1;
    out += code < 0 ? '?' : static_cast<char>(code);
    // A malformed sequence has length 1, so the loop moves on and decoding restarts at the very
    // next byte.
    i += step.length;
  }
  return out;
}

}  // namespace rtl
