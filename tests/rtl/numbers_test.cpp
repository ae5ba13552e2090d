/*
 * Fixes the text forms of numbers in tables of input and expected result: formatting reals and
 * integers, rounding, and parsing. The two parsers differ on purpose in these tables: ParseReal is
 * lenient and answers 0 for text it cannot read, while ParseInt is strict and reports failure
 * separately.
 */
#include "rtl/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using Limits = std::numeric_limits<long long>;

TEST(Numbers, FormatRealFixedPointRoundsHalvesAwayFromZero) {
  const struct {
    // Rounding follows the shortest decimal form, not the stored binary value, so 1.005 gives 1.01
    // although it is stored slightly lower. A result that rounds to zero loses its sign: -0.001
    // gives "0.00".
    double v;
    // A negative count acts like 0: 2.4 with -1 gives "2".
    int decimals;
    // A minimum, filled with blanks on the left. Longer text is not cut: 123456.789 with width 3
    // gives "123456.8".
    int width;
    std::string want;
  } cases[] = {
      {1.25, 3, 10, "     1.250"},
      {2.5, 0, 0, "3"},
      {-2.5, 0, 0, "-3"},
      {0.5, 0, 0, "1"},
      {-0.5, 0, 0, "-1"},
      {0.125, 2, 0, "0.13"},
      {-0.125, 2, 0, "-0.13"},
      {1.005, 2, 0, "1.01"},  // stored as 1.00499999..., rounded as written
      {2.675, 2, 0, "2.68"},
      {1.0049, 2, 0, "1.00"},
      {0.1 + 0.2, 2, 0, "0.30"},
      {9.995, 2, 0, "10.00"},
      {99.5, 0, 0, "100"},
      {999.96, 1, 6, "1000.0"},
      {0.05, 1, 0, "0.1"},
      {0.04, 1, 0, "0.0"},
      {5e-7, 6, 0, "0.000001"},
      {1e-7, 3, 0, "0.000"},
      {0.0, 2, 0, "0.00"},
      {-0.001, 2, 0, "0.00"},
      {-0.0, 0, 3, "  0"},
      {7, 3, 0, "7.000"},
      {1234.5678, 2, 0, "1234.57"},
      {123456.789, 1, 3, "123456.8"},
      {-1.5, 1, 8, "    -1.5"},
      {-12.25, 1, 2, "-12.3"},
      {1e20, 0, 0, "100000000000000000000"},
      {0.000123456, 8, 12, "  0.00012346"},
      {2.4, -1, 0, "2"},
      {std::nan(""), 2, 5, "  NAN"},
      {std::numeric_limits<double>::infinity(), 1, 0, "INF"},
      {-std::numeric_limits<double>::infinity(), 1, 0, "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " decimals " + std::to_string(c.decimals) + " width " +
                 std::to_string(c.width));
    EXPECT_EQ(rtl::FormatReal(c.v, c.decimals, c.width), c.want);
  }
}

// The smallest value is included because its magnitude does not fit in a long long, so negating it
// first would overflow.
TEST(Numbers, FormatIntRightAligns) {
  const struct {
    long long v;
    int width;
    std::string want;
  } cases[] = {
      {42, 0, "42"},
      {-7, 5, "   -7"},
      {123456, 3, "123456"},
      {0, 1, "0"},
      {Limits::min(), 0, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " width " + std::to_string(c.width));
    EXPECT_EQ(rtl::FormatInt(c.v, c.width), c.want);
  }
}

// Adding 0.5 and cutting off would fail for 0.49999999999999994, whose sum rounds up to 1.0.
// Values beyond the range stop at its limits, and NaN gives 0.
TEST(Numbers, RoundHalfAwayFromZero) {
  const struct {
    double v;
    long long want;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.4999, 2},
      {-0.5, -1},
      {0.49999999999999994, 0},
      {1e15 + 0.5, 1000000000000001},
      {1e30, Limits::max()},
      {-1e30, Limits::min()},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(rtl::RoundHalfAway(c.v), c.want);
  }
}

// Blanks are dropped even between digits, and a comma serves as the decimal point, so " 1 2 . 5 "
// gives 12.5 and "2,5" gives 2.5. The whole text must then be one number: "12x" gives 0, not 12.
// Forms that strtod accepts, such as "inf" and "0x10", give 0 as well, and so does the overflowing
// "1e999".
TEST(Numbers, ParseRealReadsNumbersAndZeroForTheRest) {
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"2,5", 2.5},
      {"12x", 0},
      {"1.5e3", 1500},
      {"1.5E-2", 0.015},
      {" 1 2 . 5 ", 12.5},
      {"-3,25", -3.25},
      {"+4", 4},
      {".5", 0.5},
      {"5.", 5},
      {"1e", 0},
      {"1e+", 0},
      {"e5", 0},
      {".", 0},
      {"inf", 0},
      {"nan", 0},
      {"1,2,3", 0},
      {"1e999", 0},
      {"-", 0},
      {"--1", 0},
      {"0x10", 0},
      {"\t-0.25\t", -0.25},
      {"10000000", 1e7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_DOUBLE_EQ(rtl::ParseReal(c.text), c.want);
  }
}

// Blanks are allowed around the number but not inside it or after the sign. The largest value
// parses, while one more, 9223372036854775808, is refused instead of wrapping.
TEST(Numbers, ParseIntIsStrictDecimal) {
  constexpr long long kUntouched = 12345;
  const struct {
    const char* text;
    bool ok;
    long long want;
  } cases[] = {
      {"42", true, 42},
      {" 42 ", true, 42},
      {"\t7\t", true, 7},
      {"-17", true, -17},
      {"+5", true, 5},
      {"-0", true, 0},
      {"9223372036854775807", true, Limits::max()},
      {"-9223372036854775808", true, Limits::min()},
      {"9223372036854775808", false, kUntouched},
      {"", false, kUntouched},
      {"   ", false, kUntouched},
      {"4 2", false, kUntouched},
      {"12x", false, kUntouched},
      {"1.0", false, kUntouched},
      {"1e3", false, kUntouched},
      {"+-1", false, kUntouched},
      {"-", false, kUntouched},
      {"- 5", false, kUntouched},
      {"0x1F", false, kUntouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // Set anew for each case, so a failed parse that wrote to out would show.
    long long out = kUntouched;
    EXPECT_EQ(rtl::ParseInt(c.text, out), c.ok);
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
