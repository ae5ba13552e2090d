/*
 * Implements a text window on the 80 by 25 screen: one shared state holds window, colours and
 * cursor, and the writing functions turn window positions into screen cells. Characters go
 * straight into video memory, while scrolling, clearing, the hardware cursor and the keyboard go
 * through BIOS calls. SyncCursor therefore has to follow a change of the cursor position; GotoXY,
 * TextWindow, ClearWindow and WriteText do this themselves. KeyPressed and ReadKey share
 * pending_scan, which holds the second half of an extended key between two calls.
 */
#include "uilib/text_screen.h"

#include "pc/machine.h"
#include "pc/speaker.h"
#include "pc/video.h"

namespace uilib {

namespace {
TextScreenState g_screen;

pc::Video& Vid() {
  return *pc::M().Part<pc::Video>();
}

uint16_t Offset(int col, int row) {
  // Two bytes a cell, character then attribute: column 1, row 1 is at 0 and column 80, row 25 at
  // 3998.
  return static_cast<uint16_t>(((row - 1) * 80 + (col - 1)) * 2);
}

void ScrollWindowUp() {
  pc::Regs r;
  // Function 6 with AL = 1 scrolls one line; its corners count from 0, and BH colours the line
  // that opens at the bottom.
  r.ax = 0x0601;
  r.set_bh(g_screen.attr);
  r.set_ch(g_screen.y1 - 1);
  r.set_cl(g_screen.x1 - 1);
  r.set_dh(g_screen.y2 - 1);
  r.set_dl(g_screen.x2 - 1);
  pc::M().Int(0x10, r);
}

void NewLine() {
  g_screen.col = 1;
  if (g_screen.row < g_screen.y2 - g_screen.y1 + 1) {
    ++g_screen.row;
  } else {
    ScrollWindowUp();
  }
}
}  // namespace

TextScreenState& TextScreen() {
  return g_screen;
}
void ResetTextScreen() {
  g_screen = TextScreenState{};
}

void TextWindow(int x1, int y1, int x2, int y2) {
  // A window that does not fit the screen is ignored, leaving the old one and its cursor in force.
  if (x1 < 1 || y1 < 1 || x2 > 80 || y2 > 25 || x1 > x2 || y1 > y2) return;
  g_screen.x1 = x1;
  g_screen.y1 = y1;
  g_screen.x2 = x2;
  g_screen.y2 = y2;
  g_screen.col = 1;
  g_screen.row = 1;
  SyncCursor();
}

void SetTextColour(int fg) {
  // Colours 16 and above blink: the attribute gets bit 7.
  g_screen.attr =
      static_cast<uint8_t>((g_screen.attr & 0x70) | (fg & 0x0F) | ((fg & 0x10) ? 0x80 : 0));
}

void SetTextBackground(int bg) {
  g_screen.attr = static_cast<uint8_t>((g_screen.attr & 0x8F) | ((bg & 0x07) << 4));
}

void SetTextAttr(uint8_t attr) {
  g_screen.attr = attr;
}
uint8_t TextAttr() {
  return g_screen.attr;
}

void GotoXY(int col, int row) {
  if (col < 1 || row < 1 || col > g_screen.x2 - g_screen.x1 + 1 ||
      row > g_screen.y2 - g_screen.y1 + 1)
    return;
  g_screen.col = col;
  g_screen.row = row;
  SyncCursor();
}

int WhereX() {
  return g_screen.col;
}
int WhereY() {
  return g_screen.row;
}

void WriteText(const std::string& s) {
  const int width = g_screen.x2 - g_screen.x1 + 1;
  for (unsigned char c : s) {
    if (c == '\r') {
      g_screen.col = 1;
    } else if (c == '\n') {
      NewLine();
    } else if (c == 7) {
      // The bell is not written.
    } else if (c == 8) {
      if (g_screen.col > 1) --g_screen.col;
    } else {
      PutCell(g_screen.x1 + g_screen.col - 1, g_screen.y1 + g_screen.row - 1, c, g_screen.attr);
      // Wraps as soon as the last column is filled, so a character in the bottom right cell
      // scrolls the window at once.
      if (++g_screen.col > width) NewLine();
    }
  }
  SyncCursor();
}

void WriteLine(const std::string& s) {
  WriteText(s + "\r\n");
}

void ClearWindow() {
  pc::Regs r;
  // A line count of 0 blanks the whole window instead of scrolling it.
  r.ax = 0x0600;
  r.set_bh(g_screen.attr);
  r.set_ch(g_screen.y1 - 1);
  r.set_cl(g_screen.x1 - 1);
  r.set_dh(g_screen.y2 - 1);
  r.set_dl(g_screen.x2 - 1);
  pc::M().Int(0x10, r);
  g_screen.col = 1;
  g_screen.row = 1;
  SyncCursor();
}

void ClearToLineEnd() {
  const int row = g_screen.y1 + g_screen.row - 1;
  for (int c = g_screen.x1 + g_screen.col - 1; c <= g_screen.x2; ++c)
    PutCell(c, row, ' ', g_screen.attr);
}

void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 1 || col > 80 || row < 1 || row > 25) return;
  const uint16_t off = Offset(col, row);
  Vid().WriteText(off, ch);
  Vid().WriteText(off + 1, attr);
}

uint8_t CellChar(int col, int row) {
  return Vid().ReadText(Offset(col, row));
}
uint8_t CellAttr(int col, int row) {
  return Vid().ReadText(Offset(col, row) + 1);
}

bool KeyPressed() {
  if (g_screen.pending_scan >= 0) return true;
  pc::Regs r;
  r.ax = 0x0100;
  pc::M().Int(0x16, r);
  return !r.zf;
}

char ReadKey() {
  if (g_screen.pending_scan >= 0) {
    const char c = static_cast<char>(g_screen.pending_scan);
    g_screen.pending_scan = -1;
    return c;
  }
  pc::Regs r;
  r.ax = 0x0000;
  pc::M().Int(0x16, r);
  // AL = 0 marks an extended key; its scan code waits here, and KeyPressed reports it as a key.
  if (r.al() == 0) g_screen.pending_scan = r.ah();
  return static_cast<char>(r.al());
}

void Sound(unsigned hz) {
  if (auto* s = pc::M().Part<pc::Speaker>()) s->Sound(hz);
}

void NoSound() {
  if (auto* s = pc::M().Part<pc::Speaker>()) s->NoSound();
}

void Delay(unsigned ms) {
  // Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
  pc::M().Wait(static_cast<int64_t>(ms) * 1000000);
}

void DelayForInput(unsigned ms) {
  pc::Machine& m = pc::M();
  if (m.IsVirtualClock() || ms <= 1) {
    Delay(1);
    return;
  }
  const int64_t ns = static_cast<int64_t>(ms) * 1000000;
  m.ScheduleAt(m.Now() + ns);
  m.IdleWait(ns);
  m.CheckPoint(0);  // what woke the CPU is served before the caller polls
}

void SyncCursor() {
  pc::Regs r;
  r.ax = 0x0200;
  r.set_dh(g_screen.y1 + g_screen.row - 2);
  r.set_dl(g_screen.x1 + g_screen.col - 2);
  pc::M().Int(0x10, r);
}

}  // namespace uilib
