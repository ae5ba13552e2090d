/*
 * Drives the window calls of uilib on an emulated PC and checks the resulting screen, cursor, heap
 * and speaker state. The script given to Run makes the window calls and copies what it sees into
 * locals of the test, because the next close or write would change it. The expectations follow
 * once Run has returned, and they also read what the script left on the screen. Tests that loop
 * over a table set options and configuration before each Run.
 */
#include "uilib/window_stack.h"

#include "pc/video.h"
#include "text_ui_fixture.h"
#include "uilib/services.h"

namespace uitest {
namespace {

using uilib::TextScreen;

// Low four bits are the foreground, the bits above them the background: 1 + 16 * 7 = 0x71, colour
// 1 on colour 7.
constexpr uint8_t kFrameAttr = 1 + 16 * 7;  // window text colour on the window background

struct TextWindowRect {
  int x1, y1, x2, y2;
  bool operator==(const TextWindowRect&) const = default;
};
// Returns a copy of the corners, so a value taken inside a script keeps its state after later
// calls move the window. Corners are inclusive and count from 1; the whole screen is {1, 1, 80,
// 25}.
TextWindowRect CurrentTextWindow() {
  const auto& s = TextScreen();
  return {s.x1, s.y1, s.x2, s.y2};
}

using WindowStackTest = TextUiTest;

TEST_F(WindowStackTest, NestedFramedWindowsRestoreEveryCellAndTheCursor) {
  Cells before{}, with_a{}, after_b{}, after_a{};
  int cursor_in_a_col = 0, cursor_in_a_row = 0, final_col = 0, final_row = 0;
  Run([&] {
    FillScreen();
    uilib::GotoXY(7, 9);
    before = Capture();
    uilib::OpenWindow(5, 5, 40, 15, 1, "Erstes");
    uilib::ClearWindow();
    uilib::WriteText("im ersten Fenster");
    // Relative to the text window inside the frame, which starts at column 6, row 6, so this is
    // screen column 8, row 9. It lies outside the second window, and WhereX and WhereY must report
    // 3 and 4 again after that one closes.
    uilib::GotoXY(3, 4);
    with_a = Capture();
    // Overlaps the first window in columns 20..40, rows 8..15 and reaches beyond it, so its close
    // has to bring back cells of the first window and of the filled screen.
    uilib::OpenWindow(20, 8, 60, 20, 1, "Zweites");
    uilib::SetTextBackground(2);
    uilib::ClearWindow();
    uilib::WriteText("im zweiten");
    uilib::CloseWindow();
    after_b = Capture();
    cursor_in_a_col = uilib::WhereX();
    cursor_in_a_row = uilib::WhereY();
    uilib::CloseWindow();
    after_a = Capture();
    final_col = uilib::WhereX();
    final_row = uilib::WhereY();
  });
  ASSERT_TRUE(Done());
  EXPECT_EQ(after_b, with_a);
  EXPECT_EQ(cursor_in_a_col, 3);
  EXPECT_EQ(cursor_in_a_row, 4);
  EXPECT_EQ(after_a, before);
  EXPECT_EQ(final_col, 7);
  EXPECT_EQ(final_row, 9);
  EXPECT_EQ(CurrentTextWindow(), (TextWindowRect{1, 1, 80, 25}));
  // The hardware cursor counts from 0 over the whole screen, so GotoXY(7, 9) appears here as
  // column 6, row 8.
  const pc::Video::Cursor hw = host().machine().Part<pc::Video>()->cursor();
  EXPECT_EQ(hw.col, 6);
  EXPECT_EQ(hw.row, 8);
  EXPECT_EQ(uilib::OpenWindowCount(), 0);
}

// Inside a framed window over columns 2..79, rows 2..24 (text window from column 3, row 3),
// a second window opens or fails; its close must close nothing when the open failed.
TEST_F(WindowStackTest, RectangleChecksAndTheCloseOfAFailedOpen) {
  // The failing rectangles leave the screen (column 81, column 0, row 0, row 26) or are two cells
  // wide or high. {10, 10, 12, 12} is the smallest that opens, at three by three.
  struct Case {
    int x1, y1, x2, y2;
    bool opens;
  } cases[] = {
      {1, 1, 80, 25, true},   {1, 1, 81, 25, false},   {10, 10, 11, 20, false},
      {0, 5, 10, 10, false},  {5, 0, 10, 10, false},   {5, 5, 10, 26, false},
      {10, 10, 12, 12, true}, {10, 10, 20, 11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "OpenWindow(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")");
    int after_open = -1, after_close = -1, after_second_close = -1;
    std::string message;
    TextWindowRect window_after_close{};
    Run([&] {
      uilib::OpenWindow(2, 2, 79, 24, 1, "");
      uilib::ClearWindow();
      uilib::OpenWindow(c.x1, c.y1, c.x2, c.y2, 0, "");
      after_open = uilib::OpenWindowCount();
      // Reads the 21 characters of the error text from the first row of the outer text window.
      // This has to happen before the closes, which put the old screen contents back.
      for (int x = 3; x < 3 + 21; ++x) message += static_cast<char>(uilib::CellChar(x, 3));
      // After a failed open this close is used up by the failure: the count stays 1 and the outer
      // window remains. The next close then takes the count to 0 in both kinds of case.
      uilib::CloseWindow();
      after_close = uilib::OpenWindowCount();
      window_after_close = CurrentTextWindow();
      uilib::CloseWindow();
      after_second_close = uilib::OpenWindowCount();
    });
    ASSERT_TRUE(Done());
    EXPECT_EQ(after_open, c.opens ? 2 : 1);
    EXPECT_EQ(after_close, 1);
    EXPECT_EQ(window_after_close, (TextWindowRect{3, 3, 78, 23}));
    EXPECT_EQ(after_second_close, 0);
    if (!c.opens) {
      EXPECT_EQ(message, "Fehler in Koordinaten");
    }
  }
}

TEST_F(WindowStackTest, FullHeapWritesItsMessageAndSoundsUnlessTheToneIsOff) {
  const struct Case {
    Startup startup;
    bool tone;
  } cases[] = {{Startup::Wavecap, true}, {Startup::Install, true}, {Startup::Helpmake, false}};
  // Columns 10..20 and rows 10..14 at two bytes a cell, character and attribute: 2 * 11 * 5 = 110
  // bytes.
  constexpr size_t kCells = 2 * 11 * 5;  // the window below: 11 x 5 cells
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "start-up " << static_cast<int>(c.startup) << ", tone " << c.tone);
    options_.tone_when_heap_full = c.tone;
    int count_failed = -1, count_roomy = -1;
    Run(
        [&] {
          uilib::GotoXY(4, 2);
          // Room for the cells but not for the record in front of them.
          rtl::SetHeapBudget(rtl::HeapUsed() + kCells);
          uilib::OpenWindow(10, 10, 20, 14, 1, "");
          count_failed = uilib::OpenWindowCount();
          uilib::CloseWindow();
          // The budget is a total, so it is again set relative to what is in use now. The extra
          // 1000 bytes leave room for the record, and the same rectangle opens this time.
          rtl::SetHeapBudget(rtl::HeapUsed() + kCells + 1000);
          uilib::OpenWindow(10, 10, 20, 14, 1, "");
          count_roomy = uilib::OpenWindowCount();
          uilib::CloseWindow();
        },
        c.startup);
    ASSERT_TRUE(Done());
    EXPECT_EQ(count_failed, 0);
    EXPECT_EQ(count_roomy, 1);
    // The message stands where GotoXY(4, 2) left the cursor, clear of the window in rows 10..14,
    // so the second open and close do not disturb it. It is expected with the tone on or off.
    EXPECT_EQ(Text(4, 2, 20), "Nicht genug speicher");
    const auto log = speaker().log();
    if (c.tone) {
      ASSERT_EQ(log.size(), 2u);
      EXPECT_EQ(log[0].hz, 100u);
      EXPECT_EQ(log[1].hz, 0u);
      // One tone of 100 Hz, ended by an entry of 0 Hz after 100 ms, which is 100,000,000 ns.
      EXPECT_EQ(log[1].ns - log[0].ns, 100 * 1000000);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
  EXPECT_EQ(rtl::HeapUsed(), 0u);
}

TEST_F(WindowStackTest, CloseOnAnEmptyStackWritesItsMessageAndKeepsTheTextWindow) {
  TextWindowRect window{};
  Run([&] {
    uilib::TextWindow(10, 5, 60, 10);
    uilib::CloseWindow();
    window = CurrentTextWindow();
  });
  ASSERT_TRUE(Done());
  // The 25 characters include the leading and trailing blank and start at the first cell of the
  // text window, not of the screen.
  EXPECT_EQ(Text(10, 5, 25), " Bereits alle Fenster zu ");
  EXPECT_EQ(window, (TextWindowRect{10, 5, 60, 10}));
}

TEST_F(WindowStackTest, FramesTitlesAndTheTextWindowInside) {
  const std::string title60 = "Ein Titel von genau sechzig Zeichen, der zu lang ist: 012345";
  ASSERT_EQ(title60.size(), 60u);
  // title_shown is the smallest of the title's length, 50, and the columns between the corners.
  // For columns 5..24 that is 24 - 5 - 1 = 18, for columns 1..80 the 78 free columns leave the
  // limit at 50.
  const struct Case {
    int x1, y1, x2, y2;
    std::string title;
    TextWindowRect inside;
    size_t title_shown;
  } cases[] = {
      {10, 5, 30, 7, "Drei", {11, 6, 29, 7}, 4},   // three rows: the bottom row is text too
      {10, 5, 12, 15, "", {11, 6, 11, 14}, 0},     // three columns: one column inside
      {1, 1, 80, 10, title60, {2, 2, 79, 9}, 50},  // stored as its first 50 characters
      {5, 3, 24, 10, title60, {6, 4, 23, 9}, 18},  // cut at the top-right corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.x1 << "," << c.y1 << "-" << c.x2 << ","
                                    << c.y2 << " title \"" << c.title << "\"");
    TextWindowRect inside{};
    // The window stays open when the script ends, so that its frame is still on the screen for the
    // checks below.
    Run([&] {
      uilib::OpenWindow(c.x1, c.y1, c.x2, c.y2, 1, c.title);
      inside = CurrentTextWindow();
    });
    ASSERT_TRUE(Done());
    EXPECT_EQ(inside, c.inside);
    EXPECT_EQ(Text(c.x1 + 1, c.y1, static_cast<int>(c.title_shown)),
              c.title.substr(0, c.title_shown));
    // Right after the title the top border goes on as a plain line up to the corner. The codes are
    // the single-line box characters of code page 437: 196 horizontal, 179 vertical, 218, 191, 192
    // and 217 the corners.
    for (int x = c.x1 + 1 + static_cast<int>(c.title_shown); x < c.x2; ++x) {
      EXPECT_EQ(host().CharAt(x, c.y1), 196) << "top border, column " << x;
    }
    for (int x = c.x1 + 1; x < c.x2; ++x) EXPECT_EQ(host().CharAt(x, c.y2), 196);
    for (int y = c.y1 + 1; y < c.y2; ++y) {
      EXPECT_EQ(host().CharAt(c.x1, y), 179);
      EXPECT_EQ(host().CharAt(c.x2, y), 179);
    }
    EXPECT_EQ(host().CharAt(c.x1, c.y1), 218);
    EXPECT_EQ(host().CharAt(c.x2, c.y1), 191);
    EXPECT_EQ(host().CharAt(c.x1, c.y2), 192);
    EXPECT_EQ(host().CharAt(c.x2, c.y2), 217);
    EXPECT_EQ(Attr(c.x1, c.y1), kFrameAttr);
    EXPECT_EQ(Attr(c.x2, c.y2), kFrameAttr);
  }
}

TEST_F(WindowStackTest, BoxCoversItsRectangleAndTheShadowAndCloseBoxRestoresIt) {
  Cells before{}, open{}, after{};
  Run([&] {
    FillScreen();
    before = Capture();
    uilib::OpenBox(26, 10, 54, 15, 0, "< Box >");
    open = Capture();
    uilib::CloseBox();
    after = Capture();
  });
  ASSERT_TRUE(Done());
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool box = c >= 26 && c <= 54 && r >= 10 && r <= 15;
      // The shadow is the box moved one column right and one row down, less the box itself: column
      // 55 in rows 11..16 and row 16 in columns 27..55.
      const bool shadow = !box && c >= 27 && c <= 55 && r >= 11 && r <= 16;
      // Cells are stored row by row from index 0, so column 26, row 10 is 9 * 80 + 25 = 745. The
      // high byte holds the character, the low byte the attribute.
      const uint16_t cell = open[(r - 1) * 80 + c - 1];
      SCOPED_TRACE(testing::Message() << "column " << c << ", row " << r);
      if (shadow) {
        // The mask keeps the character and the three background bits and drops the foreground and
        // the top attribute bit, which do not matter on a blank.
        EXPECT_EQ(cell & 0xFF70, ' ' << 8) << "black shadow";
      } else if (!box) {
        EXPECT_EQ(cell, before[(r - 1) * 80 + c - 1]);
      } else if (c > 26 && c < 54 && r > 10 && r < 15) {
        EXPECT_EQ(cell, ' ' << 8 | kFrameAttr) << "inside in the normal box colours";
      }
    }
  }
  EXPECT_EQ(after, before);
}

TEST_F(WindowStackTest, MonochromeScreenFromTheAdapterOrTheMonoFileWhenItIsLookedFor) {
  // A screen is monochrome with the adapter, whatever the file says, or with the file when the
  // option has it looked for. The fourth case has the file but not the option and stays in colour.
  const struct Case {
    bool mono_adapter, mono_file;
    Startup startup;
    bool file_looked_for;
    bool mono;
  } cases[] = {
      {false, false, Startup::Wavecap, true, false}, {true, false, Startup::Wavecap, true, true},
      {false, true, Startup::Wavecap, true, true},   {false, true, Startup::Install, false, false},
      {true, false, Startup::Helpmake, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "adapter " << c.mono_adapter << ", file " << c.mono_file << ", start-up "
                 << static_cast<int>(c.startup) << ", file looked for " << c.file_looked_for);
    options_.mono_file_selects_monochrome = c.file_looked_for;
    cfg_.mono = c.mono_adapter;
    std::error_code ec;
    // Clears a file left by the previous case. The error code overload keeps a missing file from
    // throwing.
    fs::remove(dir_ / "mono", ec);
    if (c.mono_file) WriteRawFile("mono", "");
    // Starts as the opposite of the expected value, so a script that never sets it makes the test
    // fail.
    bool mono = !c.mono;
    Run(
        [&] {
          mono = uilib::MonoScreen();
          uilib::OpenWindow(1, 1, 10, 5, 1, "");
        },
        c.startup);
    ASSERT_TRUE(Done());
    EXPECT_EQ(mono, c.mono);
    EXPECT_EQ(Attr(1, 1), c.mono ? 7 : kFrameAttr);
  }
}

TEST_F(WindowStackTest, CursorOnIsABlockOnAColourScreenOnlyWhenAsked) {
  const struct Case {
    bool mono_adapter, block;
    uint8_t start, end;
  } cases[] = {
      {false, false, 0x0B, 0x0D},
      {true, false, 0x0B, 0x0D},
      {false, true, 0x00, 0x07},
      {true, true, 0x0B, 0x0D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "adapter " << c.mono_adapter << ", block " << c.block);
    cfg_.mono = c.mono_adapter;
    options_.block_cursor_on_colour_screen = c.block;
    pc::Video::Cursor on{}, small{};
    Run([&] {
      uilib::CursorOff();
      uilib::CursorOn();
      on = pc::M().Part<pc::Video>()->cursor();
      // Switched off again, so that the shape read next comes from CursorOnSmall and not from the
      // CursorOn before it.
      uilib::CursorOff();
      uilib::CursorOnSmall();
      small = pc::M().Part<pc::Video>()->cursor();
    });
    ASSERT_TRUE(Done());
    EXPECT_EQ(int(on.start), int(c.start));
    EXPECT_EQ(int(on.end), int(c.end));
    EXPECT_EQ(int(small.start), 0x0B) << "the small variant keeps lines 11..13";
    EXPECT_EQ(int(small.end), 0x0D);
  }
}

}  // namespace
}  // namespace uitest
