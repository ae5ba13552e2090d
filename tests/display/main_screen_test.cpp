/*
 * Draws the main screen inside a program on the fixture's host, copies the picture into a Frame
 * while that program still runs, and checks the copy afterwards by colour number. Frames and
 * panels are checked at absolute screen coordinates, while button faces, icons and labels are
 * checked at offsets from the origins held in Toolbar(), so moving a button there moves its checks
 * too. Exact shapes are pinned with single pixels or full strips; text is checked only by a
 * minimum count of coloured pixels, its extent, or its absence nearby.
 */
#include "display/main_screen.h"

#include <gtest/gtest.h>

#include "display_fixture.h"

namespace {

using display::Toolbar;
using display_test::Frame;

struct MainScreenTest : display_test::DisplayFixture {
  // The main screen as the command loop draws it at its start (view buttons off).
  Frame DrawnScreen() {
    Frame f;
    // The snapshot is taken inside the program, right after drawing, and reaches the caller
    // through the captured f.
    RunToEnd([&f] {
      display::DrawMainScreen();
      f = Snapshot();
    });
    return f;
  }
};

// One expected pixel in absolute screen coordinates; `what` only labels a failure.
struct PixelCase {
  int x, y, colour;
  const char* what;
};

TEST_F(MainScreenTest, FramesAndPanelsAreAtTheirPlaces) {
  const Frame f = DrawnScreen();
  const PixelCase cases[] = {
      {0, 0, 7, "screen corner"},
      {3, 3, 7, "between the frames"},
      {2, 2, 8, "outer frame, top left"},
      {637, 477, 8, "outer frame, bottom right"},
      {320, 2, 8, "outer frame, top edge"},
      {565, 240, 8, "frame of button column 2, left"},
      {635, 240, 8, "frame of button column 2, right"},
      {600, 475, 8, "frame of button column 2, bottom"},
      {497, 240, 8, "frame of button column 1, left"},
      {567, 240, 8, "frame of button column 1, right"},
      {10, 98, 8, "timebase panel, inner edge"},
      {262, 132, 8, "timebase panel, inner edge"},
      {9, 97, 15, "timebase panel, outer edge"},
      {263, 133, 15, "timebase panel, outer edge"},
      {100, 115, 7, "inside the timebase panel"},
      {9, 149, 15, "trace area, outer edge"},
      {481, 476, 15, "trace area, outer edge"},
      {10, 150, 0, "trace area, inner edge"},
      {480, 475, 0, "trace area, inner edge"},
      {200, 300, 7, "inside the trace area"},
      {9, 17, 15, "channel panel, outer edge"},
      {263, 73, 15, "channel panel, outer edge"},
      {10, 18, 0, "channel panel, inner edge"},
      {262, 72, 0, "channel panel, inner edge"},
      {11, 19, 8, "channel panel"},
      {85, 35, 8, "indicator place before the first reading"},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " at (" << c.x << ", " << c.y << ")");
    EXPECT_EQ(At(f, c.x, c.y), c.colour);
  }
  // The channel names in light cyan, each in its own 8x8 cells from (30 i + 45, 55).
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(testing::Message() << "CH" << i);
    // Three 8-pixel cells span x to x + 23: CH1 covers columns 75 to 98, CH4 165 to 188. The glyph
    // shapes are left open, so more than 10 coloured pixels is enough.
    const int x = 30 * i + 45;
    EXPECT_GT(Count(f, 11, x, 55, x + 23, 62), 10);
  }
  // No light cyan in the panel's rows above 55 or below 62, which ties the names to their one text
  // row.
  EXPECT_EQ(Count(f, 11, 11, 19, 261, 54), 0);
  EXPECT_EQ(Count(f, 11, 11, 63, 261, 71), 0);
}

// Shadow, outline and face of every button; enabled faces are dark grey, disabled ones light
// grey close dots on black (every other pixel of every other row).
TEST_F(MainScreenTest, ButtonFacesShowWhetherTheButtonIsEnabled) {
  const Frame start = DrawnScreen();
  Frame enabled;
  FreshHost();
  RunToEnd([&enabled] {
    display::DrawMainScreen();
    // The flags change only after the whole screen is drawn, so the enabled faces of buttons 3 to
    // 7 in this frame can come only from the DrawButton calls below.
    for (int n = 3; n <= 7; ++n) Toolbar().ButtonEnabled[n] = 1;
    for (int n = 3; n <= 7; ++n) display::DrawButton(n);
    enabled = Snapshot();
  });
  for (int n = 1; n <= display::kButtonCount; ++n) {
    // Buttons 3 to 7 start disabled; the others must look enabled in both frames.
    const bool on_at_start = n < 3 || n > 7;
    for (const bool after_enabling : {false, true}) {
      const Frame& f = after_enabling ? enabled : start;
      const bool on = on_at_start || after_enabling;
      SCOPED_TRACE(testing::Message() << "button " << n << (on ? " enabled" : " disabled")
                                      << (after_enabling ? " after DrawButton" : " at start"));
      const int x = Toolbar().ButtonX[n], y = Toolbar().ButtonY[n];
      EXPECT_EQ(At(f, x, y), 15);
      EXPECT_EQ(At(f, x + 60, y + 60), 15);
      EXPECT_EQ(At(f, x + 60, y + 30), 15);
      EXPECT_EQ(At(f, x + 64, y + 62), 0) << "shadow";
      EXPECT_EQ(At(f, x + 62, y + 10), 0) << "shadow";
      EXPECT_EQ(At(f, x + 3, y + 62), 7) << "left of the shadow";
      // A strip of the face without icon or label: rows y + 1 .. y + 6.
      const int dark = Count(f, 8, x + 1, y + 1, x + 59, y + 6);
      const int light = Count(f, 7, x + 1, y + 1, x + 59, y + 6);
      if (on) {
        EXPECT_EQ(dark, 59 * 6);
      } else {
        EXPECT_EQ(dark, 0);
        EXPECT_GT(light, 0);
        // The dot pattern follows absolute screen parity, not the button's origin. With x and y
        // both even, the strip has 29 even columns and 3 even rows, so 87 light dots on black. The
        // assertion ends the test at the first wrong pixel instead of reporting hundreds.
        for (int py = y + 1; py <= y + 6; ++py)
          for (int px = x + 1; px <= x + 59; ++px)
            ASSERT_EQ(At(f, px, py), px % 2 == 0 && py % 2 == 0 ? 7 : 0)
                << "at (" << px << ", " << py << ")";
      }
    }
  }
  for (int n = 1; n <= display::kButtonCount; ++n) EXPECT_EQ(Toolbar().ButtonShown[n], 1) << n;
}

// dx and dy count from the button's top left corner. When `white` is true, `colour` is ignored and
// 15 is expected.
struct IconCase {
  int n, dx, dy;
  bool white;  // else: the colour given
  int colour;
};

TEST_F(MainScreenTest, IconsAreDrawnInWhiteWhereTheyBelong) {
  const Frame f = DrawnScreen();
  const IconCase cases[] = {
      {1, 15, 20, true, 0},   {1, 20, 25, true, 0},   {2, 35, 20, true, 0},
      {2, 45, 30, true, 0},   {3, 15, 25, true, 0},   {3, 30, 30, true, 0},
      {3, 15, 35, true, 0},   {4, 45, 25, true, 0},   {4, 45, 35, true, 0},
      {5, 45, 25, true, 0},   {5, 35, 22, true, 0},   {5, 22, 37, true, 0},
      {5, 32, 25, true, 0},   {6, 45, 25, true, 0},   {6, 32, 25, true, 0},
      {7, 45, 25, true, 0},   {7, 30, 30, true, 0},   {8, 10, 25, true, 0},
      {8, 20, 25, true, 0},   {9, 8, 20, true, 0},    {9, 19, 30, true, 0},
      {9, 40, 24, true, 0},   {10, 56, 20, true, 0},  {10, 10, 24, true, 0},
      {11, 25, 44, true, 0},  {11, 55, 30, true, 0},  {11, 30, 17, true, 0},
      {12, 39, 10, true, 0},  {12, 20, 25, true, 0},  {12, 37, 20, true, 0},
      {14, 20, 30, true, 0},  {14, 40, 30, true, 0},  {14, 30, 30, false, 1},
      {14, 37, 30, false, 7}, {14, 32, 29, false, 7}, {14, 30, 46, false, 1},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.n << " at +(" << c.dx << ", " << c.dy << ")");
    const int px = Toolbar().ButtonX[c.n] + c.dx, py = Toolbar().ButtonY[c.n] + c.dy;
    EXPECT_EQ(At(f, px, py), c.white ? 15 : c.colour);
  }
  // Button 6 has no upright stroke of the plus; 8 has nothing between its two marks; 13 has
  // no icon at all; 1 and 8 carry a question mark.
  auto white_at = [&](int n, int x1, int y1, int x2, int y2) {
    const int x = Toolbar().ButtonX[n], y = Toolbar().ButtonY[n];
    return Count(f, 15, x + x1, y + y1, x + x2, y + y2);
  };
  // Button 5 has white at +(35, 22) in the table above, so this empty spot is what tells the two
  // icons apart.
  EXPECT_EQ(white_at(6, 35, 22, 35, 23), 0);
  EXPECT_EQ(white_at(8, 12, 21, 18, 29), 0);
  // The area stops at y + 38 because the first label line of this button begins at y + 40.
  EXPECT_EQ(white_at(13, 1, 1, 59, 38), 0);
  EXPECT_GT(white_at(1, 33, 12, 47, 36), 5);
  EXPECT_GT(white_at(8, 33, 12, 47, 36), 5);
}

TEST_F(MainScreenTest, LabelsAreCentredUnderTheIcons) {
  const Frame f = DrawnScreen();
  for (int n = 1; n <= display::kButtonCount; ++n) {
    SCOPED_TRACE(testing::Message() << "button " << n);
    const int x = Toolbar().ButtonX[n], y = Toolbar().ButtonY[n];
    const bool two_lines = n == 12 || n == 13;
    // Each value is the middle of an 8-pixel text line: 54 scans y + 50 to y + 57, and 44 scans y
    // + 40 to y + 47. One-line buttons skip the upper range, where icons may still have white
    // pixels, as button 11 does at y + 44.
    for (const int row : two_lines ? std::vector<int>{44, 54} : std::vector<int>{54}) {
      SCOPED_TRACE(testing::Message() << "label line at y + " << row);
      // Start values outside the screen: if no white pixel is found, left stays greater than right
      // and the assertion below reports a missing label.
      int left = 640, right = -1;
      for (int py = y + row - 4; py <= y + row + 3; ++py)
        for (int px = x + 1; px <= x + 59; ++px)
          if (At(f, px, py) == 15) {
            left = std::min(left, px);
            right = std::max(right, px);
          }
      ASSERT_LE(left, right) << "no label";
      // The scan leaves out columns x and x + 60, since the white outline there would make any
      // label seem centred. White from x + 10 to x + 49 gives a middle of x + 29.5, well within
      // the tolerance of 2.
      EXPECT_NEAR((left + right) / 2.0, x + 30, 2.0);
    }
  }
}

TEST_F(MainScreenTest, TitleLineIsRedAndMovesThePointerHome) {
  Frame f;
  RunToEnd([&f] {
    display::DrawMainScreen();
    // The pointer is first moved away from the corner, so finding it at (0, 0) afterwards shows
    // that DrawTitleLine moved it.
    uilib::MouseMoveTo(300, 100);
    display::DrawTitleLine();
    f = Snapshot();
  });
  EXPECT_EQ(Driver().View().x, 0);
  EXPECT_EQ(Driver().View().y, 0);
  EXPECT_GT(Count(f, 4, 12, 2, 400, 12), 50);
  EXPECT_EQ(Count(f, 4, 0, 16, 639, 479), 0) << "below the descenders";
  EXPECT_EQ(Count(f, 4, 0, 0, 11, 12), 0) << "left-justified at x 12";
}

}  // namespace
