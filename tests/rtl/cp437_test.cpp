/*
 * Pins down the conversion between UTF-8 text and single code page 437 bytes in both directions.
 * Static assertions settle at compile time which literals are accepted, a round trip covers the
 * 256 byte values, and the tables cover chosen glyphs and malformed input. Code page results in
 * the tables are compared through Hex, so a failure shows byte codes.
 */
#include "rtl/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The literal refuses at compile time what the code page lacks.
static_assert(rtl::kFitsCp437<"Gerät │░µü">);
static_assert(!rtl::kFitsCp437<"€">);
static_assert(!rtl::kFitsCp437<"日本">);

// The unsigned loop variable keeps 0x84 from being sign-extended to FFFFFF84. Four bytes hold two
// digits, the blank and the terminating zero.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (const unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

TEST(Cp437, EveryCodeRoundTripsThroughUtf8) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const std::string one(1, static_cast<char>(c));
    const std::string utf8 = rtl::Cp437ToUtf8(one);
    EXPECT_EQ(rtl::Utf8ToCp437(utf8), one) << "UTF-8 " << Hex(utf8);
    // Two codes sharing one code point would fail here, because the reverse lookup can return just
    // one of them.
    EXPECT_EQ(rtl::Cp437FromCodePoint(rtl::kCp437ToUnicode[c]), c);
    all += one;
  }
  EXPECT_EQ(rtl::Utf8ToCp437(rtl::Cp437ToUtf8(all)), all);
}

TEST(Cp437, LiteralsBecomeCodePageBytes) {
  // Some expected strings are split after a hex escape, because the escape would otherwise take a
  // following letter such as "a" as one more digit.
  const struct {
    const char* source;
    std::string got;
    std::string want;
  } cases[] = {
      {"Gerät", "Gerät"_cp437, "Ger\x84t"},
      {"│", "│"_cp437, "\xB3"},
      {"µ", "µ"_cp437, "\xE6"},
      {"░", "░"_cp437, "\xB0"},
      {"ü", "ü"_cp437, "\x81"},
      {"Meßaufgabe", "Meßaufgabe"_cp437,
       "Me\xE1"
       "aufgabe"},
      {"╔═╗", "╔═╗"_cp437, "\xC9\xCD\xBB"},
      {"☺⌂ NBSP", "☺⌂\u00A0"_cp437, "\x01\x7F\xFF"},
      {"CR LF stays", "a\r\n"_cp437, "a\r\n"},
      {"empty", ""_cp437, ""},
      {"ÄÖÜäöü", "ÄÖÜäöü"_cp437, "\x8E\x99\x9A\x84\x94\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Hex(c.got), Hex(c.want));
  }
}

// A well-formed character without a code costs one mark: the three bytes of the euro sign give
// one. Malformed bytes are marked singly, so C0 AF gives two and ED A0 80 gives three.
TEST(Cp437, Utf8ToCp437MarksWhatItCannotShow) {
  const struct {
    const char* name;
    std::string utf8;
    std::string want;
  } cases[] = {
      {"euro sign", "5 €", "5 ?"},
      {"cut sequence at the end", "a\xC3", "a?"},
      {"stray continuation byte",
       "a\x80"
       "b",
       "a?b"},
      {"byte that never leads", "\xFF", "?"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"greek mu as micro", "\xCE\xBC", "\xE6"},
      {"control characters", "\t\n", "\t\n"},
      {"NUL", std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(rtl::Utf8ToCp437(c.utf8)), Hex(c.want));
  }
}

TEST(Cp437, Cp437ToUtf8ShowsTheGlyphs) {
  const struct {
    std::string cp437;
    std::string want;
  } cases[] = {
      {"Ger\x84t", "Gerät"},
      {"\x01\x02\x03\x7F", "☺☻♥⌂"},
      {"\xDA\xC4\xBF\xB3\xC0\xD9", "┌─┐│└┘"},
      {"\xE0\xE1\xE3\xEA\xF8\xFD", "αßπΩ°²"},
      {"\xFF", "\u00A0"},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.cp437));
    EXPECT_EQ(rtl::Cp437ToUtf8(c.cp437), c.want);
  }
}

TEST(Cp437, CodePointsWithoutACodeGiveMinusOne) {
  for (const char32_t cp : {U'€', U'\u0100', U'\uFFFD', U'\U0001F600'}) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_EQ(rtl::Cp437FromCodePoint(cp), -1);
  }
}

}  // namespace
