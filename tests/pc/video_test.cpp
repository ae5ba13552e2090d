/*
 * Checks the text video through its three ways in: interrupt 10h, direct writes to the page with
 * WriteText, and access by segment and offset. Results are read from the page, the returned
 * registers and the BIOS data, which have to agree. Tests that move cells about fill the page with
 * a pattern first, so a cell found later tells where it came from.
 */
#include "pc/video.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/bios_data.h"
#include "pc/machine.h"

namespace {

using pc::Video;

// A machine with only the text video; the page is filled so that a cell's character tells
// its row ('A' + row) and its attribute its column.
class VideoTest : public ::testing::Test {
 protected:
  // v_ points to the video attached to the machine made here, so the two are replaced together and
  // nothing taken from the old pair may be used afterwards.
  void Make(bool mono) {
    m_ = std::make_unique<pc::Machine>(std::make_unique<pc::VirtualClock>());
    pc::Config cfg;
    cfg.mono = mono;
    v_ = &pc::AttachVideo(*m_, cfg);
  }
  void SetUp() override { Make(false); }

  pc::Regs Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m_->Int(0x10, r);
    return r;
  }
  // A cell takes two bytes, the character and then its attribute. Row 1, column 1 is at (80 + 1) *
  // 2 = 162, and the last cell at 3998, so the page ends at 4000.
  static uint16_t Off(int row, int col) { return uint16_t((row * 80 + col) * 2); }
  void FillPattern() {
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) {
        v_->WriteText(Off(row, col), uint8_t('A' + row));
        v_->WriteText(Off(row, col) + 1, uint8_t(col));
      }
  }
  uint8_t Char(int row, int col) const { return v_->ReadText(Off(row, col)); }
  uint8_t Attr(int row, int col) const { return v_->ReadText(Off(row, col) + 1); }

  std::unique_ptr<pc::Machine> m_;
  Video* v_ = nullptr;
};

struct Probe {
  int row, col;
  int from_row;  // the row whose contents the cell shows now; -1: blank in the fill attribute
};

struct ScrollCase {
  const char* name;
  uint8_t function;  // 06h up, 07h down
  uint8_t lines;
  uint8_t top, left, bottom, right;
  std::vector<Probe> probes;
};

TEST_F(VideoTest, ScrollMovesTheWindowAndFillsWithTheAttribute) {
  const uint8_t kFill = 0x5A;
  // Up 2 in rows 5..10 puts row 7 into row 5 and row 10 into row 8, and blanks rows 9 and 10. Down
  // 3 in rows 2..12 puts row 2 into row 5 and blanks rows 2..4. Cells just outside a window are
  // probed as well and must keep their contents.
  const ScrollCase cases[] = {
      {"whole screen up 1",
       0x06,
       1,
       0,
       0,
       24,
       79,
       {{0, 0, 1}, {23, 79, 24}, {24, 0, -1}, {24, 79, -1}}},
      {"region up 2",
       0x06,
       2,
       5,
       10,
       10,
       20,
       {{5, 10, 7},
        {8, 20, 10},
        {9, 15, -1},
        {10, 10, -1},
        {4, 10, 4},
        {11, 10, 11},
        {5, 9, 5},
        {5, 21, 5}}},
      {"region down 3",
       0x07,
       3,
       2,
       0,
       12,
       79,
       {{2, 0, -1}, {4, 5, -1}, {5, 5, 2}, {12, 79, 9}, {1, 0, 1}, {13, 0, 13}}},
      {"0 lines clears",
       0x06,
       0,
       3,
       3,
       6,
       6,
       {{3, 3, -1}, {6, 6, -1}, {7, 3, 7}, {3, 7, 3}, {2, 3, 2}}},
      {"more lines than rows clears", 0x07, 9, 3, 3, 6, 6, {{3, 3, -1}, {6, 6, -1}, {7, 6, 7}}},
      {"corner past the screen is clamped",
       0x06,
       1,
       20,
       70,
       30,
       90,
       {{20, 79, 21}, {23, 70, 24}, {24, 79, -1}, {20, 69, 20}}},
      {"top below bottom does nothing", 0x06, 1, 10, 0, 5, 79, {{5, 0, 5}, {10, 0, 10}}},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    FillPattern();
    // AH is the function and AL the lines, BH the fill attribute. CX holds the top left corner and
    // DX the bottom right, with the row in the high byte and the column in the low one.
    Int10(uint16_t(c.function << 8 | c.lines), uint16_t(kFill << 8), uint16_t(c.top << 8 | c.left),
          uint16_t(c.bottom << 8 | c.right));
    for (const Probe& p : c.probes) {
      SCOPED_TRACE("cell row " + std::to_string(p.row) + " col " + std::to_string(p.col));
      if (p.from_row < 0) {
        EXPECT_EQ(Char(p.row, p.col), ' ');
        EXPECT_EQ(Attr(p.row, p.col), kFill);
      } else {
        EXPECT_EQ(Char(p.row, p.col), 'A' + p.from_row);
        EXPECT_EQ(Attr(p.row, p.col), p.col);
      }
    }
  }
}

TEST_F(VideoTest, CursorShapeAndPositionReadBack) {
  struct Case {
    uint16_t cx;
    bool visible;
  } const cases[] = {
      {0x2607, false},  // off bit set
      {0x0B0D, true},   // lines 11..13
      {0x0007, true},   // full block
      {0x0706, false},  // start below end shows nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("CX " + std::to_string(c.cx));
    Int10(0x0100, 0, c.cx);
    const pc::Regs r = Int10(0x0300);
    // The shape reads back just as it was given, even when it shows no cursor.
    EXPECT_EQ(r.cx, c.cx);
    EXPECT_EQ(v_->cursor_visible(), c.visible);
    // The start line is kept at 61h and the end line at 60h, the low byte of CX first.
    EXPECT_EQ(m_->Peek8(pc::Machine::Bda(0x61)), c.cx >> 8);
    EXPECT_EQ(m_->Peek8(pc::Machine::Bda(0x60)), c.cx & 0xFF);
  }

  Int10(0x0200, 0, 0, 0x0C22);       // row 12, column 34
  Int10(0x0200, 0x0100, 0, 0x0101);  // page 1 does not exist: ignored
  EXPECT_EQ(Int10(0x0300).dx, 0x0C22);
  EXPECT_EQ(v_->cursor().row, 12);
  EXPECT_EQ(v_->cursor().col, 34);
  EXPECT_EQ(m_->Peek8(pc::Machine::Bda(0x50)), 34);
  EXPECT_EQ(m_->Peek8(pc::Machine::Bda(0x51)), 12);
}

TEST_F(VideoTest, WriteAndReadCharacterAtTheCursor) {
  struct Case {
    int row, col, count;
    std::vector<std::pair<int, int>> written;  // cells that get the character
    std::pair<int, int> untouched;
  } const cases[] = {
      {3, 10, 1, {{3, 10}}, {3, 11}},
      {3, 78, 4, {{3, 78}, {3, 79}, {4, 0}, {4, 1}}, {4, 2}},  // over the row end
      {24, 78, 5, {{24, 78}, {24, 79}}, {24, 77}},             // stops at the end of the page
      {7, 7, 0, {}, {7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col) + " count " +
                 std::to_string(c.count));
    FillPattern();
    Int10(0x0200, 0, 0, uint16_t(c.row << 8 | c.col));
    Int10(0x0900 | 'X', 0x001E, uint16_t(c.count));
    for (auto [row, col] : c.written) {
      EXPECT_EQ(Char(row, col), 'X');
      EXPECT_EQ(Attr(row, col), 0x1E);
    }
    EXPECT_EQ(Char(c.untouched.first, c.untouched.second), 'A' + c.untouched.first);
    EXPECT_EQ(Int10(0x0300).dx, c.row << 8 | c.col) << "the cursor stays";
    // As the cursor has not moved, function 8 reads the first cell written, or the pattern when
    // the count was 0.
    const pc::Regs r = Int10(0x0800);
    EXPECT_EQ(r.al(), c.count ? 'X' : 'A' + c.row);
    EXPECT_EQ(r.ah(), c.count ? 0x1E : c.col);
  }
}

TEST_F(VideoTest, ModesPerAdapter) {
  struct Case {
    bool mono;
    uint8_t set;
    uint8_t expected;
  } const cases[] = {
      {false, 0x03, 0x03}, {false, 0x02, 0x02}, {false, 0x12, 0x12}, {false, 0x07, 0x03},
      {false, 0x13, 0x03}, {true, 0x07, 0x07},  {true, 0x03, 0x07},  {true, 0x12, 0x12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mono ? "mono" : "colour") + " set mode " + std::to_string(c.set));
    Make(c.mono);
    EXPECT_EQ(v_->text_segment(), c.mono ? 0xB000 : 0xB800);
    EXPECT_EQ(Int10(0x0F00).al(), c.mono ? 7 : 3) << "start mode";
    // A marker that shows whether the mode set has cleared the page.
    v_->WriteText(0, 'Q');
    Int10(c.set);
    // BX goes in as 1234h so that the 0 expected in BH must come from the call.
    const pc::Regs r = Int10(0x0F00, 0x1234);
    EXPECT_EQ(r.al(), c.expected);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 0);
    EXPECT_EQ(v_->mode(), c.expected);
    EXPECT_EQ(m_->Peek8(pc::Machine::Bda(pc::bda::kVideoMode)), c.expected);
    // Only an accepted text mode clears the page; a refused mode and graphics mode 12h leave the
    // marker alone.
    const bool cleared = c.set == c.expected && v_->is_text_mode();
    EXPECT_EQ(Char(0, 0), cleared ? ' ' : 'Q');
    if (cleared) {
      EXPECT_EQ(Attr(0, 0), 0x07);
    }
  }
}

TEST_F(VideoTest, ModeSetWithBit7KeepsThePage) {
  v_->WriteText(Off(10, 10), 'K');
  // 83h is mode 03h with bit 7 set.
  Int10(0x0083);
  EXPECT_EQ(Char(10, 10), 'K');
  v_->SetMode(0x12);
  v_->SetMode(0x03);  // the graphics layer closing
  EXPECT_EQ(Char(10, 10), ' ');
  EXPECT_EQ(v_->cursor().row, 0);
}

TEST_F(VideoTest, SegmentAccessMapsOnlyTheActiveTextSegment) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "mono" : "colour");
    Make(mono);
    const uint16_t active = mono ? 0xB000 : 0xB800, other = mono ? 0xB800 : 0xB000;
    v_->WriteMem(active, 162, 'M');
    EXPECT_EQ(Char(1, 1), 'M');
    EXPECT_EQ(v_->ReadMem(active, 162), 'M');
    // Ten paragraphs of 16 bytes are 160, and offset 2 makes it 162 again.
    EXPECT_EQ(v_->ReadMem(uint16_t(active + 10), 2), 'M') << "same linear address";
    v_->WriteMem(other, 0, 'N');
    EXPECT_EQ(Char(0, 0), ' ');
    // The write to the inactive segment is dropped, and a read from it gives FFh.
    EXPECT_EQ(v_->ReadMem(other, 0), 0xFF);
    EXPECT_EQ(v_->ReadMem(active, 4000), 0xFF) << "past the page";
    // Segment 40h leads to the BIOS data of the machine; offset 49h there is the mode byte.
    v_->WriteMem(0x40, 0x17, 0x20);
    EXPECT_EQ(m_->Peek8(pc::Machine::Bda(0x17)), 0x20);
    EXPECT_EQ(v_->ReadMem(0x40, 0x49), mono ? 7 : 3);
  }
}

TEST_F(VideoTest, TeletypeOutput) {
  struct Case {
    const char* name;
    int row, col;  // start
    std::string text;
    int end_row, end_col;
    std::vector<std::pair<std::pair<int, int>, char>> cells;
  } const cases[] = {
      {"CR LF", 0, 0, "AB\r\nC", 1, 1, {{{0, 0}, 'A'}, {{0, 1}, 'B'}, {{1, 0}, 'C'}}},
      {"backspace and bell", 2, 0, "xy\b\bz\a", 2, 1, {{{2, 0}, 'z'}, {{2, 1}, 'y'}}},
      {"backspace stops at column 0", 3, 0, "\bq", 3, 1, {{{3, 0}, 'q'}}},
      {"wraps at the row end", 5, 79, "pq", 6, 1, {{{5, 79}, 'p'}, {{6, 0}, 'q'}}},
      {"scrolls at the bottom",
       24,
       79,
       "Z",
       24,
       0,
       {{{23, 79}, 'Z'}, {{23, 0}, 'Y'}, {{24, 0}, ' '}, {{0, 0}, 'B'}}},
      {"LF on the last row scrolls", 24, 5, "\n", 24, 5, {{{23, 5}, 'Y'}, {{24, 5}, ' '}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillPattern();  // row 23 holds 'X', row 24 'Y'
    Int10(0x0200, 0, 0, uint16_t(c.row << 8 | c.col));
    // The cast to uint8_t keeps a character with its top bit set from spreading into AH, which
    // holds the function.
    for (char ch : c.text) Int10(uint16_t(0x0E00 | uint8_t(ch)));
    EXPECT_EQ(Int10(0x0300).dx, c.end_row << 8 | c.end_col);
    for (auto [cell, ch] : c.cells) {
      SCOPED_TRACE("cell row " + std::to_string(cell.first) + " col " +
                   std::to_string(cell.second));
      EXPECT_EQ(Char(cell.first, cell.second), uint8_t(ch));
    }
  }
}

TEST_F(VideoTest, WritesCountAsChangesAndRowDamage) {
  // Drops the damage left from setting up, so that the bits read below come from this test's
  // writes.
  v_->TakeDamage();
  const uint64_t before = v_->changes();
  const int64_t t0 = m_->Now();
  v_->WriteText(Off(3, 7), 'x');
  v_->WriteText(Off(20, 0) + 1, 0x1F);
  EXPECT_GT(m_->Now(), t0) << "a write is a check point";
  EXPECT_EQ(v_->changes(), before + 2);
  // One bit stands for each row, and taking the damage clears it, so the second call gives 0.
  EXPECT_EQ(v_->TakeDamage(), (1u << 3) | (1u << 20));
  EXPECT_EQ(v_->TakeDamage(), 0u);
  v_->WriteText(4000, 'x');  // past the page: nothing
  EXPECT_EQ(v_->changes(), before + 2);
  // Function 06h with 0 lines blanks the window from row 5, column 0 to row 6, column 79.
  Int10(0x0600, 0x0700, 0x0500, 0x064F);  // clear rows 5..6
  EXPECT_EQ(v_->TakeDamage(), (1u << 5) | (1u << 6));
}

TEST_F(VideoTest, ResetGivesABlankPageInTheTextMode) {
  FillPattern();
  // Graphics mode and a moved cursor, on top of the filled page, give the reset three things to
  // put back.
  v_->SetMode(0x12);
  Int10(0x0200, 0, 0, 0x0505);
  v_->Reset();
  EXPECT_EQ(v_->mode(), 3);
  EXPECT_EQ(Char(12, 40), ' ');
  EXPECT_EQ(Attr(12, 40), 0x07);
  EXPECT_EQ(Int10(0x0300).dx, 0);
  EXPECT_TRUE(v_->cursor_visible());
}

}  // namespace
