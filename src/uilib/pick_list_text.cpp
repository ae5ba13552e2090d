// The text-mode list chooser and its search box.
#include <algorithm>

#include "uilib/editors.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/text_helpers.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace uilib {

namespace {
constexpr int kMinRows = 5, kMaxRows = 18;
// The text window is screen columns 22..58 from screen row 5; column 37 holds the search bar.
constexpr int kLeft = 22, kTopRow = 5;
constexpr int kBarColumn = 37;
constexpr int kEntryWidth = kBarColumn - 1;  // entries stop before the search bar
constexpr int kSearchTextLength = 40;
constexpr int kSearchFieldWidth = 30;
constexpr uint8_t kShade = 177, kArrowUp = 24, kArrowDown = 25;

void NormalColours() {
  SetTextColour(WindowStack().box.normal_fg);
  SetTextBackground(WindowStack().box.normal_bg);
}

void HighlightColours() {
  SetTextColour(WindowStack().box.highlight_fg);
  SetTextBackground(WindowStack().box.highlight_bg);
}

// One cell of the chooser's text window in the current colours, written directly so that
// nothing wraps or scrolls.
void PutWindowCell(int col, int row, uint8_t ch) {
  PutCell(kLeft + col - 1, kTopRow + row - 1, ch, TextAttr());
}

// An entry at column 1 of a row: its characters up to the search bar, then, when `clear` is
// set, spaces up to the bar so that a shorter entry leaves nothing of the one before.
void PutEntry(int row, const std::string& text, bool clear) {
  const int n = std::min<int>(static_cast<int>(text.size()), kEntryWidth);
  for (int i = 0; i < n; ++i) PutWindowCell(1 + i, row, static_cast<uint8_t>(text[i]));
  if (clear) {
    for (int i = n; i < kEntryWidth; ++i) PutWindowCell(1 + i, row, ' ');
  }
}

// Writes the rows in normal colours, blank up to the bar, which also removes the last highlight;
// DrawCursorAndMarkers must therefore follow it.
void DrawPage(int top, int rows) {
  NormalColours();
  for (int r = 1; r <= rows; ++r) PutEntry(r, PickItem(top + r), true);
}

// The search bar: "?", "??" or "?SUCHEN?" by the page height, widened with shaded blocks,
// front and back in turn, to rows - 2 characters.
std::string SearchBarText(int rows) {
  std::string s = rows <= 5 ? "?" : rows <= 9 ? "??" : "?SUCHEN?";
  bool front = true;
  while (static_cast<int>(s.size()) < rows - 2) {
    if (front) {
      s.insert(s.begin(), static_cast<char>(kShade));
    } else {
      s.push_back(static_cast<char>(kShade));
    }
    front = !front;
  }
  return s;
}

void DrawSearchBar(int rows) {
  const std::string bar = SearchBarText(rows);
  NormalColours();
  for (size_t i = 0; i < bar.size(); ++i) {
    PutWindowCell(kBarColumn, 2 + static_cast<int>(i), static_cast<uint8_t>(bar[i]));
  }
  HighlightColours();
  for (size_t i = 0; i < bar.size(); ++i) {
    if (bar[i] == '?') PutWindowCell(kBarColumn, 2 + static_cast<int>(i), '?');
  }
  NormalColours();
}

// Rows 2 and rows - 1 of the bar double as page markers: shaded first, then overwritten by an
// arrow while entries remain that way, so an arrow no longer due disappears.
void DrawCursorAndMarkers(const PickPage& page, int rows, int count) {
  NormalColours();
  PutWindowCell(kBarColumn, 2, kShade);
  PutWindowCell(kBarColumn, rows - 1, kShade);
  HighlightColours();
  // Without clearing, only the entry's own characters are highlighted, not the rest of the row.
  PutEntry(page.cursor, PickItem(page.top + page.cursor), false);
  SetTextColour(WindowStack().box.scroll_fg);
  SetTextBackground(WindowStack().box.scroll_bg);
  if (page.top > 0) PutWindowCell(kBarColumn, 2, kArrowUp);
  if (page.top + rows < count) PutWindowCell(kBarColumn, rows - 1, kArrowDown);
  NormalColours();
}

// Runs the search box until an entry matches or the user cancels; 0 means cancelled. The box lies
// over the list, and CloseBox puts the covered cells back.
int TextSearch(PickSearch& s, int count) {
  LibState& lib = Lib();
  const BoxColours& c = WindowStack().box;
  lib.InsertMode = false;
  OpenBox(23, 5, 56, 9, 1, "< Eingabe >");
  WriteAt(2, 3, "<ESC>=Break ");
  lib.InputText = s.last_text;
  lib.Escaped = false;
  CursorOn();
  int hit = 0;
  for (;;) {
    EditLine(lib.InputText, 2, 2, kSearchFieldWidth, c.normal_fg, c.normal_bg, c.normal_fg,
             c.normal_bg);
    if (lib.InputText.size() > kSearchTextLength) lib.InputText.resize(kSearchTextLength);
    // Unlike in graphics mode, a blank field counts as cancelling, unless the editor was left with
    // ExitUp or ExitDown set.
    if (StripSpaces(lib.InputText).empty() && !lib.ExitUp && !lib.ExitDown) lib.Escaped = true;
    if (lib.Escaped) break;
    hit = FindPickEntry(s, lib.InputText, count);
    if (hit > 0) break;
  }
  CursorOff();
  CloseBox();
  // CloseBox leaves the colours of the window below it in force, not the box colours the list is
  // drawn in.
  NormalColours();
  // Only the search was cancelled; a flag left set would also end the loop of PickListText.
  lib.Escaped = false;
  s.last_text = lib.InputText;
  return hit;
}

struct Chooser {
  int count = 0, rows = 0;
  PickPage page;
  PickSearch search;
  bool chosen = false;

  // A list shorter than the page goes to its last entry. Otherwise the page moves on with the
  // cursor row kept, until the cursor is within the last page and goes to the last entry. With 50
  // entries, 18 rows and the cursor on row 1, top goes 0, 18, then 36 limited to 32; one more
  // press puts the cursor on row 18.
  void PageDown() {
    if (count < rows) {
      page.cursor = count;
    } else if (page.top + page.cursor <= count - rows) {
      page.top += rows;
    } else {
      page.top = count - rows;
      page.cursor = rows;
    }
  }
  void Search() {
    const int hit = TextSearch(search, count);
    if (hit > 0) page = HitPickPage(count, rows, hit);
  }

  void Key() {
    const int key = static_cast<unsigned char>(ReadKey());
    if (key == keys::kEnter) {
      chosen = true;
    } else if (key == keys::kEsc) {
      Lib().Escaped = true;
    } else if (key == '?' || key == ' ') {
      Search();
    } else if (key == 0) {
      const int scan = static_cast<unsigned char>(ReadKey());
      if (scan == keys::kDown) {
        // Tested on the entry, not the row, because a short list ends above the bottom of the
        // page.
        if (page.top + page.cursor < count) {
          if (page.cursor < rows) {
            ++page.cursor;
          } else if (page.top < kPickMax - rows) {
            ++page.top;
          }
        }
      } else if (scan == keys::kUp) {
        if (page.cursor > 1) {
          --page.cursor;
        } else if (page.top > 0) {
          --page.top;
        }
      } else if (scan == keys::kPgDn) {
        PageDown();
      } else if (scan == keys::kPgUp) {
        page.top = page.top > rows ? page.top - rows : 0;
        page.cursor = 1;
      } else if (scan == keys::kHome) {
        page = PickPage{0, 1};
      } else if (scan == keys::kEnd) {
        // With 18 rows, 50 entries give top 32 and cursor 18; 3 entries give top 0 and cursor 3.
        page = PickPage{std::max(count - rows, 0), std::min(rows, count)};
      }
    }
  }

  // A left click at screen column x, row y.
  void Click(int x, int y) {
    // Screen rows are window rows plus 4. On the bar, screen row 6 is the upper marker and pages
    // up, row rows + 3 is the lower marker and pages down, and the rows between them open the
    // search.
    const int bar = kLeft + kBarColumn - 1;
    const bool on_entries = x >= kLeft && x <= kLeft + 34;
    // Tested before the other entry rows, so a click on the cursor row accepts and a click
    // elsewhere only moves the cursor.
    if (on_entries && y == page.cursor + kTopRow - 1) {
      chosen = true;
    } else if (x == bar && y >= kTopRow + 2 && y <= rows + 2) {
      Search();
    } else if (on_entries && y >= kTopRow && y <= rows + kTopRow - 1) {
      // A click below a short list lands on its last entry.
      page.cursor = std::min(y - kTopRow + 1, count);
    } else if (x == bar && y == kTopRow + 1) {
      // May go below 0; LimitPickTop in the main loop brings it back to the first page.
      page.top -= rows;
      page.cursor = 1;
    } else if (x == bar && y == rows + 3) {
      PageDown();
    }
  }
};
}  // namespace

int PickListText(const std::string& title) {
  PickState& p = Pick();
  LibState& lib = Lib();
  p.PickRows = std::clamp(p.PickRows, kMinRows, kMaxRows);
  Chooser c;
  c.rows = p.PickRows;
  c.count = PickListCount();
  p.PickFirst = std::clamp(p.PickFirst, 0, c.count);
  c.search.last_text = std::string(kSearchFieldWidth, ' ');
  lib.Escaped = false;
  int kept_col = 1, kept_row = 1;
  MousePosition(kept_col, kept_row);
  CursorOff();

  // The frame takes one cell on each side: with 18 rows the box spans screen rows 4..23 and leaves
  // 5..22 for entries.
  OpenBox(21, 4, 59, c.rows + 5, 1, title);
  c.page = InitialPickPage(c.count, p.PickFirst, c.rows);
  DrawPage(c.page.top, c.rows);
  DrawSearchBar(c.rows);
  // Puts the pointer over the list, unless it was at column 1, row 1.
  if (kept_col != 1 || kept_row != 1) MouseMoveTo(40, 10);

  while (!c.chosen && !lib.Escaped) {
    DrawCursorAndMarkers(c.page, c.rows, c.count);
    MouseShow();
    int buttons = 0, x = 1, y = 1;
    while (!KeyPressed()) {
      buttons = MouseButtons();
      if (buttons != 0) {
        MousePosition(x, y);
        break;
      }
    }
    // Waits for the release before acting, so that one press counts as one click however long it
    // is held.
    MouseWaitRelease();
    MouseHide();
    if (buttons == 0) {
      c.Key();
    } else if (buttons & 2) {
      lib.Escaped = true;
    } else {
      c.Click(x, y);
    }
    c.page.top = LimitPickTop(c.page.top, c.count, c.rows);
    c.page.cursor = std::clamp(c.page.cursor, 1, c.rows);
    DrawPage(c.page.top, c.rows);
  }

  MouseHide();
  CloseBox();
  MouseMoveTo(kept_col, kept_row);
  MouseShow();
  lib.LastKey = 1;
  return c.page.top + c.page.cursor - 1;
}

}  // namespace uilib
