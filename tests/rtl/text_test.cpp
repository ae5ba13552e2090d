/*
 * Table-driven checks of the run-time's string helpers: cutting, padding, upper-casing and
 * escaping for display. Each test walks its own rows of input and expected result and shares no
 * state with the others, so a new case is one more row. Strings count as bytes throughout, and
 * only the last test looks at them as UTF-8.
 */
#include "rtl/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

TEST(Text, CutKeepsAtMostTheMaximum) {
  const std::string long_text(300, 'x');
  const struct {
    std::string in;
    size_t max;
    // The smaller of the input's length and max: the 10 characters of the path stay 10 under a
    // limit of 64.
    size_t want_length;
  } cases[] = {
      {long_text, rtl::kMaxText, 255},
      {std::string(255, 'y'), rtl::kMaxText, 255},
      {"C:\\WAVECAP", 64, 10},
      {long_text, 64, 64},
      {"abc", 0, 0},
      {"", 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 20) + "... max " + std::to_string(c.max));
    const std::string got = rtl::Cut(c.in, c.max);
    EXPECT_EQ(got.size(), c.want_length);
    // Length alone would not show which end was dropped; the result must be the leading part.
    EXPECT_EQ(got, c.in.substr(0, c.want_length));
  }
  EXPECT_EQ(rtl::Cut(long_text).size(), 255u);
}

TEST(Text, PaddingAndFitting) {
  using Fn = std::function<std::string(std::string, size_t)>;
  const struct {
    const char* op;
    // One signature lets a single table drive all three functions. Only Fit shortens: "abcdef" at
    // 3 becomes "abc", while PadRight leaves it whole.
    Fn fn;
    std::string in;
    size_t n;
    std::string want;
  } cases[] = {
      {"PadRight", rtl::PadRight, "ab", 5, "ab   "},
      {"PadRight", rtl::PadRight, "abcdef", 3, "abcdef"},
      {"PadRight", rtl::PadRight, "", 2, "  "},
      {"Fit", rtl::Fit, "ab", 4, "ab  "},
      {"Fit", rtl::Fit, "abcdef", 3, "abc"},
      {"Fit", rtl::Fit, "abc", 3, "abc"},
      {"Fit", rtl::Fit, "abc", 0, ""},
      {"LeftPad", rtl::LeftPad, "42", 5, "   42"},
      {"LeftPad", rtl::LeftPad, "12345", 3, "12345"},
      {"LeftPad", rtl::LeftPad, "", 1, " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + "(\"" + c.in + "\", " + std::to_string(c.n) + ")");
    EXPECT_EQ(c.fn(c.in, c.n), c.want);
  }
}

TEST(Text, UpCaseChangesOnlyAToZ) {
  // The characters ` { @ [ sit just outside a-z and A-Z, so a range check off by one fails here.
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"install.dat", "INSTALL.DAT"},
      {"azAZ09_-{}`@[", "AZAZ09_-{}`@["},
      {"m\x84\x94\x81\xE1", "M\x84\x94\x81\xE1"},  // äöüß stay
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(rtl::UpCase(c.in), c.want);
  }
  EXPECT_EQ(rtl::UpCase('q'), 'Q');
  EXPECT_EQ(rtl::UpCase('\x84'), '\x84');
}

TEST(Text, PrintableEscapesControlBytesAndBrokenUtf8) {
  struct Case {
    std::string in, out;
    // Judges the encoding only: control bytes are escaped yet still valid UTF-8.
    bool utf8;
  };
  // The NUL row passes its length, 7, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"plain", "plain", true},
      {"\x1b]2;pwned\a\x1b[2J", "\\x1b]2;pwned\\x07\\x1b[2J", true},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a", true},
      {"del\x7f", "del\\x7f", true},
      {"back\\slash", "back\\\\slash", true},
      {"\xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"\xff", "\\xff", false},
      {"\xc3", "\\xc3", false},                             // cut short at the end
      {"\xc3(", "\\xc3(", false},                           // no continuation byte
      {"\xc0\xaf", "\\xc0\\xaf", false},                    // overlong '/'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf", false},           // overlong three-byte form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", false},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", false},  // past U+10FFFF
      {std::string("nul\0end", 7), "nul\\x00end", true},
  };
  for (const Case& c : cases) {
    // The escaped form labels a failure, which keeps raw control bytes out of the message.
    EXPECT_EQ(rtl::Printable(c.in), c.out) << c.out;
    EXPECT_EQ(rtl::IsUtf8(c.in), c.utf8) << c.out;
  }
}

}  // namespace
