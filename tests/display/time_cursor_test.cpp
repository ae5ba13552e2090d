// The time cursor of ReadCommand: press the left button over the traces, drag, read the time
// and the frequency in the box, release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_fixture.h"
#include "rtl/cp437.h"

namespace {

using display::TimeCursor;
using display::Toolbar;
using display_test::Frame;

constexpr int kY = 300;  // the pointer's row: inside the trace area
// The inside of the readout box.
constexpr int kBoxX1 = 283, kBoxY1 = 99, kBoxX2 = 391, kBoxY2 = 131;

struct TimeCursorTest : display_test::DisplayFixture {
  int code = -1;
  Frame reference;  // the box as it should read, drawn after ReadCommand returned
  std::string want_time, want_frequency;

  // ReadCommand over the main screen (and the traces of a capture when `traces` is set),
  // then, once it returns, the readout box drawn by hand with the expected texts.
  void Begin(int zoom, double timebase, bool traces = false) {
    if (traces) {
      std::vector<uint8_t> samples(400);
      for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>((k * 37) & 120);
      WriteCapture("cap", samples, timebase);
    }
    Start([this, zoom, timebase, traces] {
      analyser::Analyser().view.ZoomFactor = static_cast<uint8_t>(zoom);
      analyser::Analyser().acq.Timebase = timebase;
      display::DrawMainScreen();
      if (traces) display::DrawTraces("cap", 0, static_cast<uint8_t>(zoom));
      code = display::ReadCommand();
      pc::Graphics& g = *uilib::Gfx();
      g.SetFill(pc::kFillSolid, 8);
      g.Bar(kBoxX1, kBoxY1, kBoxX2, kBoxY2);
      g.SetColour(14);
      g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
      g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
      g.DrawText(300, 105, want_time);
      g.DrawText(300, 123, want_frequency);
      reference = Snapshot();
    });
    ASSERT_FALSE(h->Finished());
  }
  void End() {
    Key("Enter");
    ASSERT_TRUE(h->Finished());
  }
};

struct ReadoutCase {
  const char* what;
  int zoom;
  double timebase;
  int press;
  std::vector<int> drags;
  int anchor, moving;
  const char* time;  // UTF-8
  const char* frequency;
};

TEST_F(TimeCursorTest, ReadoutGivesTimeAndFrequencyOfTheDistance) {
  const ReadoutCase cases[] = {
      {"2 samples at 1 us", 2, 1.0, 100, {104}, 100, 104, "2.0 µs", "ca 500 KHz"},
      {"2 samples to the left", 2, 1.0, 100, {96}, 100, 96, "-2.0 µs", "ca 500 KHz"},
      {"3 samples at 0.5 us, zoom 8", 8, 0.5, 101, {125}, 100, 124, "1.5 µs", "ca 667 KHz"},
      {"milliseconds give Hz", 4, 2000.0, 200, {207}, 200, 208, "4000.0 µs", "ca 250 Hz"},
      {"nanoseconds give MHz", 16, 0.25, 50, {90}, 52, 84, "0.5 µs", "ca 2 MHz"},
      {"back on the anchor", 2, 1.0, 100, {104, 101}, 100, 100, "0.0 µs", "ca 0 Hz"},
      {"beyond x 480 the line stays", 2, 1.0, 470, {478, 490}, 470, 478, "4.0 µs", "ca 250 KHz"},
      {"left of x 20 the line stays", 2, 1.0, 30, {24, 12}, 30, 24, "-3.0 µs", "ca 333 KHz"},
  };
  for (const ReadoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ": zoom " << c.zoom << ", press at " << c.press);
    FreshHost();
    want_time = rtl::Utf8ToCp437(c.time);
    want_frequency = rtl::Utf8ToCp437(c.frequency);
    Begin(c.zoom, c.timebase);
    const Frame before = Snapshot();
    Mouse(c.press, kY, 1);
    for (int x : c.drags) Mouse(x, kY, 1);
    const Frame held = Snapshot();
    EXPECT_EQ(TimeCursor().anchor_x, c.anchor);
    EXPECT_EQ(TimeCursor().moving_x, c.moving);
    EXPECT_EQ(TimeCursor().readout_time, want_time);
    EXPECT_EQ(TimeCursor().readout_frequency, want_frequency);
    // The lines: red XOR over the light grey trace area, from y 190 to 320.
    for (const int x : {c.anchor, c.moving}) {
      SCOPED_TRACE(testing::Message() << "line at x " << x);
      EXPECT_EQ(At(held, x, 190), 7 ^ 4);
      EXPECT_EQ(At(held, x, 320), 7 ^ 4);
      EXPECT_EQ(At(held, x, 189), 7);
      EXPECT_EQ(At(held, x, 321), 7);
    }
    EXPECT_EQ(At(held, c.anchor - 1, 250), 7);
    EXPECT_EQ(At(held, 281, 97), 15);
    EXPECT_EQ(At(held, 282, 98), 8);
    Mouse(c.drags.back(), kY, 0);
    EXPECT_EQ(Snapshot(), before) << "the cursor left a trace";
    End();
    EXPECT_FALSE(Differ(held, reference, kBoxX1, kBoxY1, kBoxX2, kBoxY2))
        << "the box does not read as expected";
    EXPECT_EQ(code, 1) << "the cursor fires no button";
  }
}

TEST_F(TimeCursorTest, PressAndReleaseWithoutMovingLeavesNoTrace) {
  Begin(4, 1.0, true);
  const Frame before = Snapshot();
  Mouse(201, kY, 1);
  const Frame held = Snapshot();
  EXPECT_EQ(TimeCursor().anchor_x, 200);
  EXPECT_NE(At(held, 200, 250), At(before, 200, 250)) << "no anchor line";
  EXPECT_EQ(At(held, 281, 97), 15) << "no box";
  EXPECT_EQ(Count(held, 14, kBoxX1, kBoxY1, kBoxX2, kBoxY2), 0) << "a readout before moving";
  Mouse(201, kY, 0);
  EXPECT_EQ(Snapshot(), before);
  End();
}

TEST_F(TimeCursorTest, ARightButtonPressEndsTheCursorAtOnce) {
  Begin(2, 1.0, true);
  const Frame before = Snapshot();
  const int x = Toolbar().ButtonX[1], y = Toolbar().ButtonY[1];
  Mouse(100, kY, 1);
  Mouse(110, kY, 1);
  ASSERT_EQ(TimeCursor().moving_x, 110);
  Mouse(110, kY, 3);
  // The cursor is gone while the buttons are still down; only the highlight of button 1 is
  // off until they are released.
  EXPECT_TRUE(SameOutside(Snapshot(), before, x, y, x + 60, y + 60));
  Mouse(140, kY, 3);
  EXPECT_EQ(TimeCursor().moving_x, 110) << "the cursor still follows the pointer";
  EXPECT_TRUE(SameOutside(Snapshot(), before, x, y, x + 60, y + 60));
  Mouse(140, kY, 0);
  EXPECT_EQ(Snapshot(), before);
  End();
}

}  // namespace
