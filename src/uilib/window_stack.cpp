/*
 * Keeps overlapping text windows as a linked stack. Opening one saves the screen cells it will
 * cover in a block on the program's heap, draws its frame if it has one and makes it the current
 * text window; closing puts the cells back and makes the window below current. CloseWindow acts on
 * the top record, so windows close in reverse order and an open, failed or not, needs one close.
 * OpenBox stacks two windows, which CloseBox removes together. InitWindows clears the stack state
 * and settles the monochrome choice that InitColours reads, so it has to run first.
 */
#include "uilib/window_stack.h"

#include <algorithm>

#include "pc/machine.h"
#include "rtl/cp437.h"
#include "rtl/heap.h"
#include "rtl/text.h"
#include "uilib/library_options.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"

namespace uilib {

// One open window. A record whose open failed is kept as a marker so that the caller's
// matching CloseWindow closes nothing instead of the window below it.
struct WindowStackState::Record {
  int x1, y1, x2, y2;
  // Cursor in the window that was current before this one, restored by CloseWindow.
  int cursor_col, cursor_row;
  uint8_t frame_flags;
  uint8_t title_attr, frame_attr;
  std::string title;
  Record* below;
  uint8_t* block;  // the window's block on the program's heap: the record, then the cells
  size_t block_size;
  bool failed;
  uint8_t* cells() const { return block + kRecordBytes; }
  // The record's fields as the program's heap holds them: nine bytes, a title of up to 50
  // characters with its length byte, the link below.
  static constexpr size_t kRecordBytes = 9 + 51 + 4;
};

namespace {
WindowStackState g_stack;

constexpr uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr uint8_t kVertical = 179, kHorizontal = 196;

// The text window inside a record: the inside of a frame, or the whole rectangle.
void SetInnerWindow(const WindowStackState::Record& r) {
  if (r.frame_flags & 1) {
    // A three-row frame still gets two inner rows, the second being its bottom line: y1 = 4, y2 =
    // 6 gives rows 5..6.
    TextWindow(r.x1 + 1, r.y1 + 1, r.x2 - 1, std::max(r.y2 - 1, r.y1 + 2));
  } else {
    TextWindow(r.x1, r.y1, r.x2, r.y2);
  }
}

void DrawFrame(const WindowStackState::Record& r) {
  PutCell(r.x1, r.y1, kTopLeft, r.frame_attr);
  PutCell(r.x2, r.y1, kTopRight, r.frame_attr);
  PutCell(r.x1, r.y2, kBottomLeft, r.frame_attr);
  PutCell(r.x2, r.y2, kBottomRight, r.frame_attr);
  for (int c = r.x1 + 1; c <= r.x2 - 1; ++c) {
    const size_t i = static_cast<size_t>(c - r.x1);  // title character i (from 1)
    if (i <= r.title.size()) {
      PutCell(c, r.y1, static_cast<uint8_t>(r.title[i - 1]), r.title_attr);
    } else {
      PutCell(c, r.y1, kHorizontal, r.frame_attr);
    }
    PutCell(c, r.y2, kHorizontal, r.frame_attr);
  }
  for (int y = r.y1 + 1; y <= r.y2 - 1; ++y) {
    PutCell(r.x1, y, kVertical, r.frame_attr);
    PutCell(r.x2, y, kVertical, r.frame_attr);
  }
}

void SetCursorShape(uint8_t start, uint8_t end) {
  pc::Regs r;
  r.ax = 0x0100;
  r.set_ch(start);
  r.set_cl(end);
  pc::M().Int(0x10, r);
}

// The top window that really opened (failed markers have no window).
WindowStackState::Record* TopWindow() {
  WindowStackState::Record* r = g_stack.top;
  while (r && r->failed) r = r->below;
  return r;
}

void PushFailed() {
  auto* rec = new WindowStackState::Record{};
  rec->failed = true;
  rec->below = g_stack.top;
  g_stack.top = rec;
}
}  // namespace

WindowStackState& WindowStack() {
  return g_stack;
}

// Frees the records and their blocks without putting any cells back. The whole state is then
// reset, colours and memo file included, so InitWindows sets those after this call.
void ResetWindowStack() {
  while (g_stack.top) {
    auto* r = g_stack.top;
    g_stack.top = r->below;
    if (r->block) rtl::FreeMem(r->block, r->block_size);
    delete r;
  }
  g_stack = WindowStackState{};
}

void InitWindows() {
  const bool hercules = IsMonochromeAdapter();
  SetMonoScreen(hercules);
  ResetWindowStack();
  std::string dir = CurrentDirectory();
  g_stack.memo_file = rtl::Cut(dir + "temp.dat", 64);
  // A file named mono selects monochrome colours even on a colour adapter.
  if (Options().mono_file_selects_monochrome && FileExists("mono")) SetMonoScreen(true);
  if (MonoScreen()) {
    g_stack.win = WindowColours{7, 15, 0, 0, 7};
  } else {
    g_stack.win = WindowColours{1, 15, 7, 15, 5};
  }
}

void InitColours() {
  if (MonoScreen()) {
    g_stack.box = BoxColours{0, 7, 15, 0, 15, 15, 7};
  } else {
    g_stack.box = BoxColours{1, 7, 15, 1, 5, 15, 3};
  }
  SetTextColour(g_stack.box.normal_fg);
  SetTextBackground(g_stack.box.normal_bg);
  MouseStartTextScreen();
}

void OpenWindow(int x1, int y1, int x2, int y2, uint8_t framed, const std::string& title_in) {
  const std::string title = title_in.substr(0, 50);
  const uint8_t attr = static_cast<uint8_t>(g_stack.win.text + 16 * g_stack.win.background);
  // Done before the cells are read below, so the saved copy includes the frame just drawn.
  if (const auto* open = TopWindow(); open && (open->frame_flags & 1)) DrawFrame(*open);
  // At least 3 by 3 cells, room for a frame with one cell inside.
  if (x1 < 1 || x2 > 80 || y1 < 1 || y2 > 25 || x2 - x1 < 2 || y2 - y1 < 2) {
    WriteText("Fehler in Koordinaten");
    PushFailed();
    return;
  }
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  // Two bytes a cell: a 40 by 10 window takes 64 + 800 = 864 bytes.
  const size_t block_size = WindowStackState::Record::kRecordBytes + static_cast<size_t>(2 * w * h);
  auto* block =
      static_cast<uint8_t*>(rtl::MaxAvail() < block_size ? nullptr : rtl::GetMem(block_size));
  if (!block) {
    WriteText("Nicht genug speicher");
    if (Options().tone_when_heap_full) {
      Sound(100);
      Delay(100);
      NoSound();
    }
    PushFailed();
    return;
  }
  // WhereX and WhereY must be read here, before SetInnerWindow moves the cursor for the new
  // window.
  auto* rec =
      new WindowStackState::Record{x1,   y1,   x2,    y2,          WhereX(), WhereY(),   framed,
                                   attr, attr, title, g_stack.top, block,    block_size, false};
  uint8_t* cells = rec->cells();
  g_stack.top = rec;
  size_t k = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      cells[k++] = CellChar(x, y);
      cells[k++] = CellAttr(x, y);
    }
  }
  SetInnerWindow(*rec);
  if (framed & 1) DrawFrame(*rec);
  GotoXY(1, 1);
  ++g_stack.count;
}

void CloseWindow() {
  WindowStackState::Record* rec = g_stack.top;
  if (!rec) {
    WriteText(" Bereits alle Fenster zu ");
    return;
  }
  g_stack.top = rec->below;
  if (rec->failed) {
    delete rec;
    return;
  }
  size_t k = 0;
  for (int y = rec->y1; y <= rec->y2; ++y) {
    for (int x = rec->x1; x <= rec->x2; ++x) {
      PutCell(x, y, rec->cells()[k], rec->cells()[k + 1]);
      k += 2;
    }
  }
  // The window below becomes current again (a failed marker below has no window of its own).
  WindowStackState::Record* below = TopWindow();
  if (below) {
    SetInnerWindow(*below);
    if (below->frame_flags & 1) DrawFrame(*below);
    // Three bits of the foreground are kept, so bright colour 15 comes back as 7.
    SetTextColour(below->title_attr & 7);
    SetTextBackground(below->title_attr / 16);
  } else {
    TextWindow(1, 1, 80, 25);
  }
  // Comes after the window is set, because the position is relative to it and TextWindow moves the
  // cursor to 1, 1.
  GotoXY(rec->cursor_col, rec->cursor_row);
  rtl::FreeMem(rec->block, rec->block_size);
  delete rec;
  --g_stack.count;
}

// The first window is a black shadow one cell to the right and down, opened first so that the box
// lies on top of it. Both must fit the screen, so x2 may be at most 79 and y2 at most 24.
void OpenBox(int x1, int y1, int x2, int y2, uint8_t /*framed*/, const std::string& title) {
  OpenWindow(x1 + 1, y1 + 1, x2 + 1, y2 + 1, 0, "");
  SetTextBackground(0);
  ClearWindow();
  OpenWindow(x1, y1, x2, y2, 1, title);
  SetTextColour(g_stack.box.normal_fg);
  SetTextBackground(g_stack.box.normal_bg);
  ClearWindow();
}

void CloseBox() {
  // The box goes first, then the shadow under it.
  CloseWindow();
  CloseWindow();
}

void CursorOff() {
  // Bit 5 of the start line (0x20) hides the cursor.
  SetCursorShape(0x26, 0x07);
}

void CursorOn() {
  if (Options().block_cursor_on_colour_screen && !MonoScreen()) {
    SetCursorShape(0x00, 0x07);
  } else {
    SetCursorShape(0x0B, 0x0D);
  }
}

void CursorOnSmall() {
  SetCursorShape(0x0B, 0x0D);
}

void WriteAt(int col, int row, const std::string& s) {
  GotoXY(col, row);
  WriteText(s);
}

// Failed markers are not counted; a box counts as two.
int OpenWindowCount() {
  return g_stack.count;
}

}  // namespace uilib
