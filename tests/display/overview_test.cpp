// The zoomed-out view of the trace window: the summary it draws from, the pixel columns
// against a plain reading of the capture, the grid, the band and the time cursor.
#include "display/overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "display/decoder_view.h"
#include "display/sample_runs.h"
#include "display_fixture.h"
#include "rtl/cp437.h"

namespace {

using analyser::Analyser;
using display::HighLevelY;
using display::LowLevelY;
using display::Overview;
using display::SamplesPerColumn;
using display::TraceView;
using display_test::Frame;

constexpr uint8_t kMask[5] = {0, 64, 32, 16, 8};
constexpr int kFull = 40001;
constexpr int kPulse = 20011;  // channel 2's one-sample pulse

using display_test::Runs;

// The test capture: channel 1 random runs, channel 2 low with one high sample at kPulse,
// channel 3 a square wave of 2 x 3000 samples, channel 4 low throughout.
std::vector<uint8_t> TestCapture() {
  std::vector<uint8_t> s = Runs(kFull, 7);
  for (int k = 0; k < kFull; ++k) {
    uint8_t v = static_cast<uint8_t>(s[k] & ~(32 | 16 | 8));
    if (k != kPulse) v |= 32;
    if ((k / 3000) % 2 == 1) v |= 16;
    v |= 8;
    s[k] = v;
  }
  return s;
}

struct OverviewTest : display_test::DisplayFixture {
  // The main screen and the zoomed-out view of `name` at `level` from `position`.
  Frame Drawn(const std::string& name, int level, int64_t position) {
    Frame f;
    RunToEnd([&] {
      display::DrawMainScreen();
      Overview().level = level;
      display::DrawOverview(name, position);
      f = Snapshot();
    });
    return f;
  }
  static bool Trace(int c) { return c == 3 || c == 11; }
};

// The levels from 1 pixel a sample to the whole capture (128 samples a column for 40001).
TEST_F(OverviewTest, EachColumnShowsEveryChangeOfTheSamplesItCovers) {
  const std::vector<uint8_t> s = TestCapture();
  WriteCapture("cap", s);
  ASSERT_EQ(display::WholeCaptureLevel(kFull), 8);
  for (int level = 1; level <= 8; ++level) {
    const int64_t per = SamplesPerColumn(level);
    // A window with the pulse in it, off the blocks' edges.
    const int64_t position =
        std::clamp<int64_t>(kPulse - 200 * per + 3, 0, display::OverviewMaxPosition(kFull, level));
    SCOPED_TRACE(testing::Message() << "level " << level << " from " << position);
    FreshHost();
    const Frame f = Drawn("cap", level, position);
    EXPECT_FALSE(TraceView().read_failed);
    EXPECT_EQ(TraceView().samples_drawn, std::min<int64_t>(kFull - position, 454 * per));
    bool pulse_seen = false;
    for (int j = 0; j < 454; ++j) {
      const int64_t a = position + j * per;
      if (a >= kFull) break;
      const int64_t b = std::min<int64_t>(kFull, a + per);
      const int x = 20 + j;
      for (int c = 1; c <= 4; ++c) {
        const uint8_t m = kMask[c];
        bool change = false;
        for (int64_t k = std::max<int64_t>(a, position + 1); k < b; ++k)
          change |= ((s[k] ^ s[k - 1]) & m) != 0;
        const bool low = (s[b - 1] & m) != 0;
        const int mid = 30 * c + 180;
        ASSERT_EQ(Trace(At(f, x, mid)), change) << "channel " << c << ", column " << j;
        if (!change) {
          ASSERT_TRUE(Trace(At(f, x, low ? LowLevelY(c) : HighLevelY(c))))
              << "channel " << c << ", column " << j;
          ASSERT_FALSE(Trace(At(f, x, low ? HighLevelY(c) : LowLevelY(c))))
              << "channel " << c << ", column " << j;
        }
        if (c == 2 && a <= kPulse && kPulse < b) pulse_seen = Trace(At(f, x, mid));
      }
    }
    EXPECT_TRUE(pulse_seen) << "the one-sample pulse is lost";
    // Channel 4 never changes: one flat line on its low level, no edge anywhere.
    const int end =
        20 + static_cast<int>((std::min<int64_t>(kFull - position, 454 * per) + per - 1) / per);
    EXPECT_EQ(Count(f, 3, 20, 30 * 4 + 180, 479, 30 * 4 + 180) +
                  Count(f, 11, 20, 30 * 4 + 180, 479, 30 * 4 + 180),
              0);
    EXPECT_EQ(Count(f, 3, 20, LowLevelY(4), end, LowLevelY(4)) +
                  Count(f, 11, 20, LowLevelY(4), end, LowLevelY(4)),
              end - 19);
  }
}

// At every level the ticks stand at least 20 pixels apart, each with its number below, and
// the numbers never run into each other.
TEST_F(OverviewTest, GridNumbersStayApartAtEveryLevel) {
  WriteCapture("cap", TestCapture());
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    FreshHost();
    const Frame f = Drawn("cap", level, level == 8 ? 0 : 777);
    // The ticks: grey dots in channel 4's row, which holds no trace between its levels.
    std::vector<int> ticks;
    for (int x = 11; x <= 479; ++x)
      if (At(f, x, HighLevelY(4) + 1) == 7) ticks.push_back(x);
    ASSERT_GE(ticks.size(), 4u);
    for (size_t k = 1; k < ticks.size(); ++k) EXPECT_GE(ticks[k] - ticks[k - 1], 20);
    for (int x : ticks) EXPECT_GT(Count(f, 14, x - 7, 312, x, 379), 0) << "no number at " << x;
    // Between two numbers a column without yellow.
    for (size_t k = 1; k < ticks.size(); ++k) {
      bool gap = false;
      for (int x = ticks[k - 1] + 1; x < ticks[k] - 7; ++x)
        gap |= Count(f, 14, x, 312, x, 379) == 0 && Count(f, 14, x, 151, x, 198) == 0;
      EXPECT_TRUE(gap) << "numbers run together between " << ticks[k - 1] << " and " << ticks[k];
    }
  }
}

// The band with a given decoding: 40 boxes of 100 samples 20 apart from sample 1000, a lone
// short box at 20000, a long one at 30000.
std::vector<decode::Annotation> Band() {
  std::vector<decode::Annotation> anns;
  auto add = [&](uint64_t start, uint64_t end, std::vector<std::string> texts) {
    decode::Annotation a;
    a.start = start;
    a.end = end;
    a.decoder = "uart";
    a.ann_class = "rx-data";
    a.row_id = "rx-data";
    a.texts = std::move(texts);
    anns.push_back(a);
  };
  for (int k = 0; k < 40; ++k) add(1000 + 120 * k, 1100 + 120 * k, {"Data A", "A"});
  add(20000, 20050, {"Data B", "B"});
  add(30000, 34000, {"Data long enough", "L"});
  return anns;
}

struct BandTest : OverviewTest {
  std::vector<uint8_t> s = TestCapture();
  void SetUp() override {
    OverviewTest::SetUp();
    WriteCapture("cap", s);
  }
  // The decoder view as after a decoding of the capture.
  void Decoded() {
    display::DecoderViewState& d = display::DecoderView();
    d.stack = {decode::DecoderChoice{"uart", {{"rx", "CH1"}}}};
    d.decoded = true;
    d.period_us = 1.0;
    d.samples = s;
    d.annotations = Band();
  }
  static constexpr int kTop = display::kAnnotationTop + display::kAnnotationBoxOffset;
  static constexpr int kBottom = kTop + display::kAnnotationBoxHeight;
  // Box pixels (white) and text pixels (yellow) in columns x1..x2 inside the box's rows.
  static int White(const Frame& f, int x1, int x2) {
    return Count(f, 15, x1, kTop + 1, x2, kBottom - 1);
  }
  static int Text(const Frame& f, int x1, int x2) { return Count(f, 14, x1, kTop, x2, kBottom); }
};

TEST_F(BandTest, BoxesShowTheirTextMarksOrOneBlockAtEachZoom) {
  // Zoom 2 of the traces, from sample 1000: each box of the run is 200 pixels wide.
  Frame z2;
  RunToEnd([&] {
    Decoded();
    display::DrawMainScreen();
    display::DrawTraces("cap", 1000, 2);
    z2 = Snapshot();
  });
  EXPECT_GT(Text(z2, 20, 220), 0) << "the first box's text at zoom 2";
  EXPECT_EQ(Count(z2, 15, 20, kTop + 1, 20, kBottom - 1), kBottom - kTop - 1);
  // One pixel a sample from 1000: boxes 100 wide, 20 apart, each with its text.
  FreshHost();
  Frame z1;
  RunToEnd([&] {
    Decoded();
    display::DrawMainScreen();
    Overview().level = 1;
    display::DrawOverview("cap", 1000);
    z1 = Snapshot();
  });
  for (int k = 0; k < 3; ++k) {
    const int l = 20 + 120 * k, r = l + 100;
    SCOPED_TRACE(testing::Message() << "box " << k << " at " << l << ".." << r);
    EXPECT_GT(Text(z1, l + 1, r - 1), 0);
    EXPECT_EQ(Count(z1, 15, l, kTop + 1, l, kBottom - 1), kBottom - kTop - 1) << "left edge";
    EXPECT_EQ(White(z1, r + 1, r + 19), 0) << "the gap after it";
  }
  // 16 samples a column: the boxes of the run are 6 columns wide and too narrow for a text,
  // about one column apart: one filled block instead of 40 outlines.
  FreshHost();
  Frame z16;
  RunToEnd([&] {
    Decoded();
    display::DrawMainScreen();
    Overview().level = 5;
    display::DrawOverview("cap", 0);
    z16 = Snapshot();
  });
  {
    const int l = 20 + 1000 / 16, r = 20 + (1100 + 120 * 39) / 16;
    EXPECT_EQ(White(z16, l, r), (r - l + 1) * (kBottom - kTop - 1)) << "the run is not one block";
    EXPECT_EQ(White(z16, l - 3, l - 1) + White(z16, r + 1, r + 3), 0);
    EXPECT_EQ(Text(z16, l, r), 0);
  }
  // The whole capture, 128 samples a column: the run is one filled block, the short box a
  // mark of one column, the long box (31 columns) shows its short text.
  FreshHost();
  Frame whole;
  RunToEnd([&] {
    Decoded();
    display::DrawMainScreen();
    Overview().level = 8;
    display::DrawOverview("cap", 0);
    whole = Snapshot();
  });
  const int run_l = 20 + 1000 / 128, run_r = 20 + (1100 + 120 * 39) / 128;
  EXPECT_EQ(White(whole, run_l, run_r), (run_r - run_l + 1) * (kBottom - kTop - 1))
      << "the run is not one block";
  EXPECT_EQ(White(whole, run_l - 3, run_l - 1) + White(whole, run_r + 1, run_r + 3), 0);
  EXPECT_EQ(Text(whole, run_l, run_r), 0);
  const int mark = 20 + 20000 / 128;
  EXPECT_EQ(White(whole, mark, mark), kBottom - kTop - 1) << "the short box's mark";
  EXPECT_EQ(White(whole, mark - 3, mark - 1) + White(whole, mark + 1, mark + 3), 0);
  const int long_l = 20 + 30000 / 128, long_r = 20 + 34000 / 128;
  EXPECT_GT(Text(whole, long_l + 1, long_r - 1), 0) << "the long box's text";
  EXPECT_EQ(White(whole, long_l + 1, long_r - 1), 0) << "the long box is an outline";
}

// The cursor's lines snap to pixel columns; the distance counts the samples of the columns.
TEST_F(OverviewTest, TheTimeCursorReadsTheSamplesOfTheColumnsBetweenItsLines) {
  WriteCapture("cap", TestCapture(), 0.5);
  const struct {
    int level, from, to;
    const char* time;
  } cases[] = {{1, 100, 110, "5.0 µs"}, {3, 100, 110, "20.0 µs"}, {8, 50, 40, "-640.0 µs"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    FreshHost();
    int code = 0;
    Start([&] {
      display::DrawMainScreen();
      Overview().level = c.level;
      display::DrawOverview("cap", 0);
      code = display::ReadCommand();
    });
    ASSERT_FALSE(h->Finished());
    Mouse(c.from, 300, 1);
    Mouse(c.to, 300, 1);
    EXPECT_EQ(display::TimeCursor().anchor_x, c.from);
    EXPECT_EQ(display::TimeCursor().moving_x, c.to);
    EXPECT_EQ(display::TimeCursor().readout_time, rtl::Utf8ToCp437(c.time));
    Mouse(c.to, 300, 0);
    Key("Enter");
    ASSERT_TRUE(h->Finished());
  }
}

}  // namespace
