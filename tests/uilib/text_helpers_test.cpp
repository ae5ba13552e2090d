/*
 * Runs the string helpers over small tables and compares whole results, so blanks and length count
 * as much as letters.
 */
#include "uilib/text_helpers.h"

#include <gtest/gtest.h>

#include "rtl/cp437.h"

namespace {

struct Case {
  std::string in, want;
};

// A leading separator gains a zero, which uses up one trailing blank: ",5" plus 18 blanks becomes
// "0.5" plus 17, still 20 characters.
TEST(TextHelpers, CommaToPointKeepsTheFieldWidth) {
  const Case cases[] = {
      {","
       "5" +
           std::string(18, ' '),
       "0.5" + std::string(17, ' ')},
      {"1,5", "1.5"},
      {"1,5,7", "1.5.7"},
      {".25 ", "0.25"},
      {"12.5", "12.5"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.in + "\"");
    EXPECT_EQ(uilib::CommaToPoint(c.in), c.want);
  }
}

TEST(TextHelpers, UpCaseGermanTakesTheUmlautsAlong) {
  const Case cases[] = {
      {"abc xyz 09", "ABC XYZ 09"},   {"äöü"_cp437, "ÄÖÜ"_cp437}, {"ÄÖÜ"_cp437, "ÄÖÜ"_cp437},
      {"Grüße"_cp437, "GRÜßE"_cp437},  // ß has no capital in code page 437
      {"éàç"_cp437, "éàç"_cp437},
  };
  for (const Case& c : cases) {
    // The cases hold code page 437 bytes, so the trace converts them to stay readable in UTF-8
    // output.
    SCOPED_TRACE(rtl::Cp437ToUtf8(c.in));
    EXPECT_EQ(uilib::UpCaseGerman(c.in), c.want);
  }
}

TEST(TextHelpers, SpacesAndColons) {
  EXPECT_EQ(uilib::StripSpaces(" a b  c "), "abc");
  EXPECT_EQ(uilib::TrimRight("ab  "), "ab");
  EXPECT_EQ(uilib::TrimRight("    "), "");
  EXPECT_EQ(uilib::TrimRight(" a"), " a");
  // The name loses its trailing blanks and is cut to 50 characters; without a colon the whole text
  // counts.
  const Case colon[] = {
      {"Name  : Wert", "Name"},
      {"ohne Doppelpunkt  ", "ohne Doppelpunkt"},
      {std::string(60, 'x') + ":", std::string(50, 'x')},
      {":vorne", ""},
  };
  for (const Case& c : colon) {
    SCOPED_TRACE("\"" + c.in + "\"");
    EXPECT_EQ(uilib::TextBeforeColon(c.in), c.want);
  }
}

}  // namespace
