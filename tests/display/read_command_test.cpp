#include "display/read_command.h"

#include <gtest/gtest.h>

#include <vector>

#include "display_fixture.h"

namespace {

using display::Toolbar;
using display_test::Frame;

struct ReadCommandTest : display_test::DisplayFixture {
  // No button or hot key has the code -1, so a run that never returned cannot pass for a result.
  int code = -1;
  // ReadCommand over the main screen with the highlight on `start` and the view buttons on
  // or off.
  void Begin(int start, bool view_on) {
    StartReadCommand(&code, [start, view_on] {
      // Only 3..7 are switched here, which is what makes the keys skip: Down from 2 lands on 3
      // with them on and on 8 with them off.
      for (int n = 3; n <= 7; ++n) Toolbar().ButtonEnabled[n] = view_on ? 1 : 0;
      Toolbar().SelectedButton = static_cast<uint8_t>(start);
    });
    ASSERT_FALSE(h->Finished());
  }
  // The top left corner of button n, counted from 1. The square reaches 60 pixels further right
  // and down, that pixel included.
  int X(int n) const { return Toolbar().ButtonX[n]; }
  int Y(int n) const { return Toolbar().ButtonY[n]; }
};

// One row of the key table. Codes 1..14 are button numbers; 21..26 come from hot keys and belong
// to no button, though some keys return a button's number, as ? does with 12.
struct KeyCase {
  const char* what;
  int start;
  bool view_on;
  std::vector<const char*> keys;
  bool ends;  // the keys end ReadCommand; else Enter ends it afterwards
  int code;   // the result; for keys that do not end it, the highlight they leave
  // Needed because a hot key's code overwrites SelectedButton: L pressed on button 9 leaves 23
  // there and 9 here. Buttons start at 1, so 0 is free to mean no check.
  int saved;  // SavedSelection afterwards (0: not looked at)
};

TEST_F(ReadCommandTest, KeysMoveTheHighlightOrReturnACode) {
  // Buttons 1..7 form the left column and 8..14 the right, so Left and Right move by 7. A key that
  // lands on a disabled button goes on to an enabled one: Left from 13 reaches 6 and backs over 5,
  // 4 and 3 to 2, while Down from 2 goes forward to 8.
  const KeyCase cases[] = {
      {"Up from 1 wraps and skips back over nothing", 1, false, {"Up"}, false, 14, 0},
      {"Up from 8 skips back over the disabled 3..7", 8, false, {"Up"}, false, 2, 0},
      {"Down from 2 skips the disabled 3..7", 2, false, {"Down"}, false, 8, 0},
      {"Down from 2 with a capture shown", 2, true, {"Down"}, false, 3, 0},
      {"Down from 14 wraps to 1", 14, true, {"Down"}, false, 1, 0},
      {"Left from 13 lands on 6 and skips back to 2", 13, false, {"Left"}, false, 2, 0},
      {"Left from 13 with a capture shown", 13, true, {"Left"}, false, 6, 0},
      {"Left in column 1 stays", 4, true, {"Left"}, false, 4, 0},
      {"Right from column 1", 2, false, {"Right"}, false, 9, 0},
      {"Right in column 2 stays", 9, true, {"Right"}, false, 9, 0},
      {"Home", 10, true, {"Home"}, false, 1, 0},
      {"End", 3, true, {"End"}, false, 14, 0},
      {"PgUp in column 1", 5, true, {"PgUp"}, false, 1, 0},
      {"PgUp in column 2", 12, true, {"PgUp"}, false, 8, 0},
      {"PgDn from 6", 6, true, {"PgDn"}, false, 7, 0},
      {"PgDn from 6 with 3..7 disabled", 6, false, {"PgDn"}, false, 2, 0},
      {"PgDn at 7", 7, true, {"PgDn"}, false, 14, 0},
      {"PgDn in column 2", 9, true, {"PgDn"}, false, 14, 0},
      {"Esc moves to Quit without ending", 2, true, {"Esc"}, false, 14, 0},
      {"an unknown key does nothing", 9, true, {"X", "F10", "Ins"}, false, 9, 0},
      {"Enter fires the highlight", 10, false, {"Enter"}, true, 10, 0},
      {"l with the view buttons on", 9, true, {"L"}, true, 23, 9},
      {"L with the view buttons on", 10, true, {"Shift+L"}, true, 23, 10},
      {"r", 2, true, {"R"}, true, 24, 2},
      {"+", 8, true, {"+"}, true, 21, 8},
      {"-", 11, true, {"-"}, true, 22, 11},
      {"s", 13, true, {"S"}, true, 25, 13},
      {"l, r, +, -, s with the view buttons off", 9, false, {"L", "R", "+", "-", "S"}, false, 9, 0},
      {"? is Byte count", 2, false, {"?"}, true, 12, 0},
      {"Ctrl+Home saves the highlight", 11, false, {"Ctrl+Home"}, true, 26, 11},
      {"Ctrl+Left", 9, true, {"Ctrl+Left"}, true, 3, 0},
      {"Ctrl+Right", 9, true, {"Ctrl+Right"}, true, 4, 0},
      {"Ctrl+Left and Ctrl+Right while disabled",
       9,
       false,
       {"Ctrl+Left", "Ctrl+Right"},
       false,
       9,
       0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (start " << c.start << ")");
    FreshHost();
    Begin(c.start, c.view_on);
    for (const char* k : c.keys) Key(k);
    if (c.ends) {
      ASSERT_TRUE(h->Finished());
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(Toolbar().SelectedButton, c.code);
      if (c.saved != 0) {
        EXPECT_EQ(Toolbar().SavedSelection, c.saved);
      }
      continue;
    }
    ASSERT_FALSE(h->Finished()) << "the keys ended ReadCommand";
    EXPECT_EQ(Toolbar().SelectedButton, c.code);
    // Enter returns the highlighted button, so this shows that the moved highlight is also the one
    // that fires.
    Key("Enter");
    ASSERT_TRUE(h->Finished());
    EXPECT_EQ(code, c.code);
  }
}

// The highlight is the button's square inverted in light grey; it follows the keys.
TEST_F(ReadCommandTest, HighlightInvertsTheSelectedSquareOnly) {
  // The main screen without any highlight, the reference for both checks below.
  Frame plain;
  RunToEnd([&plain] {
    display::DrawMainScreen();
    plain = Snapshot();
  });
  FreshHost();
  Begin(1, false);
  // Moving from 1 to 2 also tests the clean-up: square 1 lies outside the compared area and must
  // look plain again.
  Key("Down");
  const Frame f = Snapshot();
  EXPECT_TRUE(SameOutside(plain, f, X(2), Y(2), X(2) + 60, Y(2) + 60));
  // Inverting with light grey, colour 7, flips the low three bits of a pixel: 0 becomes 7 and 15
  // becomes 8. The point 60, 60 is the last one inside the square.
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{60, 60}, std::pair{15, 20}})
    EXPECT_EQ(At(f, X(2) + x, Y(2) + y), At(plain, X(2) + x, Y(2) + y) ^ 7) << x << "," << y;
}

TEST_F(ReadCommandTest, AClickHighlightsAButtonAndASecondClickFiresIt) {
  Begin(1, false);
  Click(X(9) + 30, Y(9) + 30);
  EXPECT_FALSE(h->Finished());
  EXPECT_EQ(Toolbar().SelectedButton, 9);
  Click(X(3) + 30, Y(3) + 30);  // disabled: nothing
  EXPECT_EQ(Toolbar().SelectedButton, 9);
  Click(300, 60);  // neither a button nor the trace area
  EXPECT_EQ(Toolbar().SelectedButton, 9);
  Click(X(10) - 4, Y(10) + 30);  // between the two columns: no button
  EXPECT_EQ(Toolbar().SelectedButton, 9);
  // The misses in between left the highlight on 9, so this still counts as the second click; the
  // two need not follow each other directly.
  Click(X(9) + 60, Y(9) + 60);  // the square includes its far corner
  ASSERT_TRUE(h->Finished());
  EXPECT_EQ(code, 9);
}

TEST_F(ReadCommandTest, ThePointerIsAnArrowOverTheTracesAndAHandOverTheToolbar) {
  Begin(1, false);
  uint16_t screen[16], cursor[16];
  pc::Mouse::DefaultArrow(screen, cursor);
  // Compares the 16 rows of the screen mask only; the cursor mask is not looked at.
  auto shown_is = [this](const uint16_t* want) {
    const pc::PointerView v = Driver().View();
    return std::equal(v.screen, v.screen + 16, want);
  };
  EXPECT_TRUE(shown_is(screen)) << "the driver's own arrow stands for the arrow";
  const struct {
    int x;
    const uint16_t* screen;
    int shape;
  } steps[] = {{501, uilib::HandPointer().screen.data(), 2},
               {620, uilib::HandPointer().screen.data(), 2},
               {500, uilib::ArrowPointer().screen.data(), 1},
               {100, uilib::ArrowPointer().screen.data(), 1},
               {560, uilib::HandPointer().screen.data(), 2}};
  // The toolbar begins at x 501. The steps take both sides of that border, stay within a region
  // once each, and cross it in both directions.
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "pointer at x " << s.x);
    Mouse(s.x, 100, 0);
    EXPECT_TRUE(shown_is(s.screen));
    EXPECT_EQ(Toolbar().PointerShape, s.shape);
    EXPECT_EQ(Toolbar().PointerRegion, s.shape);
  }
}

// Yellow for a channel at the high level (clear bit), black for the low level, refreshed while
// the program waits without any input.
TEST_F(ReadCommandTest, LevelIndicatorsFollowTheProbeWhileWaiting) {
  using Kind = pc::ChannelSignal::Kind;
  // The second round inverts every channel of the first, so each indicator must change; in the
  // third, channels 2 and 3 keep their level while 1 and 4 change.
  const std::vector<std::vector<Kind>> rounds = {{Kind::High, Kind::Low, Kind::High, Kind::Low},
                                                 {Kind::Low, Kind::High, Kind::Low, Kind::High},
                                                 {Kind::High, Kind::High, Kind::Low, Kind::Low}};
  Begin(1, false);
  for (size_t r = 0; r < rounds.size(); ++r) {
    SCOPED_TRACE(testing::Message() << "round " << r);
    for (int c = 1; c <= 4; ++c) {
      pc::ChannelSignal s;
      s.kind = rounds[r][c - 1];
      Probe().SetChannel(c, s);
    }
    h->Wait(15000);
    ASSERT_FALSE(h->Finished());
    const Frame f = Snapshot();
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(testing::Message() << "channel " << i);
      const int colour = rounds[r][i - 1] == Kind::High ? 14 : 0;
      // Both corners count, so a square is 21 pixels wide and high; channel 1 has x 75..95 and y
      // 25..45. The full count means no pixel kept the old colour.
      EXPECT_EQ(Count(f, colour, 30 * i + 45, 25, 30 * i + 65, 45), 21 * 21);
    }
  }
}

// F1 shows the help viewer (here its box for a missing file); closing it leaves the screen as
// it was and ReadCommand waiting.
TEST_F(ReadCommandTest, F1ShowsHelpAndComesBack) {
  Begin(2, false);
  const Frame before = Snapshot();
  Key("F1");
  EXPECT_FALSE(h->Finished());
  EXPECT_NE(Snapshot(), before);
  Key("Esc");
  EXPECT_FALSE(h->Finished());
  EXPECT_EQ(Snapshot(), before);
  // Esc went to the help alone: in ReadCommand it would have moved the highlight to 14.
  EXPECT_EQ(Toolbar().SelectedButton, 2);
  Key("Enter");
  EXPECT_EQ(code, 2);
}

// A caller that left a hot-key code in the highlight gets button 1 highlighted, not a crash.
TEST_F(ReadCommandTest, AHighlightThatIsNoButtonStartsOnButtonOne) {
  // 26 is what Ctrl+Home returns, and a finished call leaves its code in SelectedButton, so the
  // next call can really start from it.
  Begin(26, false);
  Key("Enter");
  EXPECT_EQ(code, 1);
}

}  // namespace

namespace {

// O and W, the keys of the zoomed-out view, return their codes and save the highlight while
// a capture is shown (the Zoom - button enabled), and do nothing without one.
TEST_F(ReadCommandTest, TheZoomedOutKeysReturnTheirCodesOnlyWithACaptureShown) {
  const KeyCase cases[] = {
      {"o", 9, true, {"O"}, true, display::kKeyZoomOutFurther, 9},
      {"O", 2, true, {"Shift+O"}, true, display::kKeyZoomOutFurther, 2},
      {"w", 11, true, {"W"}, true, display::kKeyWholeCapture, 11},
      {"o and w with the view buttons off", 9, false, {"O", "W"}, false, 9, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (start " << c.start << ")");
    FreshHost();
    Begin(c.start, c.view_on);
    for (const char* k : c.keys) Key(k);
    if (c.ends) {
      ASSERT_TRUE(h->Finished());
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(Toolbar().SelectedButton, c.code);
      EXPECT_EQ(Toolbar().SavedSelection, c.saved);
      continue;
    }
    ASSERT_FALSE(h->Finished()) << "the keys ended ReadCommand";
    EXPECT_EQ(Toolbar().SelectedButton, c.code);
    Key("Enter");
    ASSERT_TRUE(h->Finished());
    EXPECT_EQ(code, c.code);
  }
}

}  // namespace
