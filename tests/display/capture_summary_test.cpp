// The summary of a capture against a plain reading of its samples.
#include "display/capture_summary.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "display/sample_runs.h"

namespace {

using display::CaptureSummary;

using display_test::Lcg;
using display_test::Runs;

// Checks CaptureSummary against plain loops over the same bytes, then the size of its levels. Span
// takes a half-open range and gives its first byte, last byte and the bits that changed inside it;
// NextDifferent gives the first index from a start whose byte is not the given one, or the
// capture's size.
TEST(CaptureSummaryTest, SpansAndTheNextChangeAgreeWithAPlainReading) {
  for (const int n : {1, 63, 64, 65, 511, 512, 513, 4097, 40001}) {
    SCOPED_TRACE(testing::Message() << n << " samples");
    const std::vector<uint8_t> s = Runs(n, static_cast<uint32_t>(n));
    const CaptureSummary sum{s};
    ASSERT_EQ(sum.size(), static_cast<size_t>(n));
    Lcg r{99};
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < 300; ++i) {
      const int a = static_cast<int>(r.Next() % static_cast<uint32_t>(n));
      // b lies between a + 1 and n, so no range is empty; with n = 1 it is always 0..1.
      const int b = a + 1 + static_cast<int>(r.Next() % static_cast<uint32_t>(n - a));
      ranges.push_back({a, b});
    }
    // Block edges: aligned starts and ends, one before and after them.
    for (int e : {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097})
      for (int len : {1, 2, 64, 512, 4096, 40000})
        if (e + len <= n) ranges.push_back({e, e + len});
    ranges.push_back({0, n});
    for (const auto& [a, b] : ranges) {
      uint8_t changed = 0;
      // Starting at a + 1 leaves out the change into the range. Bytes 0x40, 0x60, 0x40 give 0x20,
      // although first and last agree.
      for (int k = a + 1; k < b; ++k) changed |= static_cast<uint8_t>(s[k] ^ s[k - 1]);
      const display::SampleSpan got = sum.Span(static_cast<size_t>(a), static_cast<size_t>(b));
      ASSERT_EQ(got.first, s[a]) << a << ".." << b;
      ASSERT_EQ(got.last, s[b - 1]) << a << ".." << b;
      ASSERT_EQ(got.changed, changed) << a << ".." << b;
      // The next sample from a on that is not the byte at b - 1.
      size_t want = static_cast<size_t>(a);
      while (want < s.size() && s[want] == s[b - 1]) ++want;
      ASSERT_EQ(sum.NextDifferent(static_cast<size_t>(a), s[b - 1]), want) << "from " << a;
    }
  }
}

TEST(CaptureSummaryTest, TheLevelsTakeAboutThreeBytesPerBlockOfTheBaseLevel) {
  for (const size_t n : {size_t{40001}, size_t{1} << 20, size_t{3} << 20}) {
    const CaptureSummary sum{std::vector<uint8_t>(n, 120)};
    const size_t blocks = n / CaptureSummary::kBaseBlock;
    EXPECT_GE(sum.LevelBytes(), 3 * blocks) << n;
    // 8/7 is the limit of 1 + 1/8 + 1/64 and so on, for levels that shrink eightfold. 640 blocks
    // allow 1920 to 2197 bytes.
    EXPECT_LE(sum.LevelBytes(), 3 * blocks * 8 / 7 + 3) << n;
    EXPECT_EQ(sum.NextDifferent(0, 120), n);
    EXPECT_EQ(sum.Span(1, n).changed, 0);
  }
}

}  // namespace
