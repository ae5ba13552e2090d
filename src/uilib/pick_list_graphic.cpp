// The graphics-mode list chooser and its search box.
#include <algorithm>
#include <cctype>

#include "pc/graphics.h"
#include "pc/machine.h"
#include "uilib/editor_graphic.h"
#include "uilib/editors.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/text_helpers.h"
#include "uilib/text_screen.h"

namespace uilib {

namespace {
constexpr int kMaxRows = 25;
constexpr int kShownLength = 35;        // characters of an entry on the page
constexpr int kSearchTextLength = 100;  // the last search text
constexpr int kSearchFieldWidth = 25;
constexpr int kReleasePolls = 4000;

// Page geometry (pixels). Row r of the page has its text baseline at kRowY + 14 r.
constexpr int kRowHeight = 14;
constexpr int kRowY = 60;
constexpr int kBarX1 = 180, kBarX2 = 435, kBarY = 47;
// The scroll bar and its marker boxes.
constexpr int kScrollX1 = 451, kScrollX2 = 461;
constexpr int kUpY1 = 62, kUpY2 = 75, kDownY1 = 402, kDownY2 = 415;

// Write mode 1 combines the colour with the screen by exclusive or, so drawing the same bar twice
// removes it; PickList relies on this to move the bar without redrawing text. Cursor row 1 covers
// y 62..75, around its baseline at 74. Mode 0 is put back because later drawing must overwrite.
void DrawCursorBar(pc::Graphics& g, int cursor) {
  g.SetWriteMode(1);
  g.SetColour(14);
  const int y0 = kBarY + kRowHeight * cursor;
  for (int y = y0 + 1; y <= y0 + kRowHeight; ++y) g.Line(kBarX1, y, kBarX2, y);
  g.SetWriteMode(0);
}

// The fill wipes the cursor bar along with the old entries, so the caller draws the bar afresh
// afterwards. Row r shows entry top + r, since entries count from 1.
void DrawPage(pc::Graphics& g, int top, int rows) {
  g.SetFill(pc::kFillSolid, 15);
  g.Bar(177, 60, 450, 423);
  g.SetColour(1);
  for (int r = 1; r <= rows; ++r) {
    g.DrawText(183, kRowY + kRowHeight * r, PickItem(top + r).substr(0, kShownLength));
  }
}

void DrawScrollBar(pc::Graphics& g) {
  g.SetFill(pc::kFillCloseDot, 15);
  g.Bar(kScrollX1, 62, kScrollX2, 415);
  g.SetFill(pc::kFillSolid, 15);
  g.Bar(kScrollX1, 175, kScrollX2, 300);
  g.SetColour(1);
  const std::string label = "? SUCHEN ?";
  for (int k = 1; k <= static_cast<int>(label.size()); ++k) {
    g.DrawText(452, 175 + 12 * k, label.substr(static_cast<size_t>(k - 1), 1));
  }
}

// A marker box: an arrow on light cyan when the list goes on that way, else yellow dots.
void DrawMarker(pc::Graphics& g, int y1, int y2, bool more, char arrow, int arrow_y) {
  if (more) {
    g.SetFill(pc::kFillSolid, 11);
    g.Bar(kScrollX1, y1, kScrollX2, y2);
    g.SetColour(1);
    g.DrawText(454, arrow_y, std::string(1, arrow));
  } else {
    g.SetFill(pc::kFillCloseDot, 14);
    g.Bar(kScrollX1, y1, kScrollX2, y2);
  }
}

// Asks for a search text until an entry matches or the user cancels; returns the entry number from
// 1, or 0 on cancel. A text without a match leaves the box open for another try.
int GraphicSearch(PickSearch& s, int count) {
  pc::Graphics& g = *Gfx();
  LibState& lib = Lib();
  lib.InsertMode = false;
  OpenGraphWindow(200, 70, 440, 150, 15, "< Eingabe >");
  g.SetColour(1);
  g.DrawText(210, 135, "<ESC>=Break ");
  lib.InputText = s.last_text;
  lib.Escaped = false;
  int hit = 0;
  for (;;) {
    // A field holding only spaces is asked for again, since an empty pattern is contained in every
    // entry.
    do {
      EditLineGraphic(lib.InputText, 210, 110, kSearchFieldWidth, 15, 1);
      if (lib.InputText.size() > kSearchTextLength) lib.InputText.resize(kSearchTextLength);
    } while (StripSpaces(lib.InputText).empty() && !lib.Escaped);
    if (lib.Escaped) break;
    hit = FindPickEntry(s, lib.InputText, count);
    if (hit > 0) break;
  }
  CloseGraphWindow();
  // Cancelling the search must not cancel the list, whose loop ends as soon as Escaped is set.
  lib.Escaped = false;
  s.last_text = lib.InputText;
  return hit;
}

// Waits for a key or a button; returns the buttons (0 for a key) and where they were pressed.
int WaitKeyOrButton(int& x, int& y) {
  int buttons = 0;
  MouseShow();
  while (!KeyPressed()) {
    buttons = MouseButtons();
    if (buttons != 0) {
      MousePosition(x, y);
      break;
    }
  }
  MouseHide();
  if (buttons == 1) {
    // A wait of the idle CPU counts for the polls it stood for.
    const int64_t waited = pc::M().WaitedPolls();
    // Waits for the release, but for at most 4000 polls, so a button held on a marker box pages
    // again at the next call.
    for (int64_t i = 0; i + (pc::M().WaitedPolls() - waited) < kReleasePolls; ++i) {
      if (MouseButtons() == 0) break;
    }
  }
  return buttons;
}

struct Chooser {
  int count = 0, rows = 0;
  PickPage page;
  PickSearch search;
  bool chosen = false;
  std::string typed;  // the letters typed in a row, with JumpByLetters

  // The first entry starting with `prefix`, in capitals (a..z); 0 when none does.
  int StartingWith(const std::string& prefix) const {
    for (int i = 1; i <= count; ++i) {
      if (UpCaseAscii(PickItem(i).substr(0, prefix.size())) == UpCaseAscii(prefix)) return i;
    }
    return 0;
  }
  // Moves to the first entry starting with the letters typed so far and `c`, or else with `c`.
  void Jump(char c) {
    typed += c;
    int hit = StartingWith(typed);
    if (hit == 0) {
      typed.assign(1, c);
      hit = StartingWith(typed);
    }
    if (hit == 0) {
      typed.clear();
      return;
    }
    // The page a search hit gets, its top kept in range and the cursor on the entry.
    page.top = LimitPickTop(HitPickPage(count, rows, hit).top, count, rows);
    page.cursor = hit - page.top;
  }

  // The first press takes the cursor to row 1, the next one moves a page; top may go below 0 here.
  void PageUp() {
    if (page.cursor == 1) {
      page.top -= kMaxRows;
    } else {
      page.cursor = 1;
    }
  }
  // Mirrors PageUp. With 60 entries, top 20 and the cursor on row 25, top becomes 45 and is then
  // limited to 35.
  void PageDown() {
    if (page.cursor == rows) {
      page.top += kMaxRows;
    } else {
      page.cursor = rows;
    }
  }
  void Search() {
    const int hit = GraphicSearch(search, count);
    if (hit > 0) page = HitPickPage(count, rows, hit);
  }

  void Key() {
    const int key = static_cast<unsigned char>(ReadKey());
    if (Pick().JumpByLetters && std::isalnum(key)) {
      Jump(static_cast<char>(key));
      return;
    }
    typed.clear();
    if (key == keys::kEsc) {
      Lib().Escaped = true;
    } else if (key == keys::kEnter) {
      chosen = true;
    } else if (key == '?' || key == ' ') {
      Search();
    } else if (key == 0) {
      const int scan = static_cast<unsigned char>(ReadKey());
      if (scan == keys::kUp) {
        if (page.cursor > 1) {
          --page.cursor;
        } else if (page.top > 0) {
          --page.top;
        }
      } else if (scan == keys::kDown) {
        if (page.cursor < rows) {
          ++page.cursor;
        } else if (page.top < count - rows) {
          ++page.top;
        }
      } else if (scan == keys::kPgUp) {
        PageUp();
      } else if (scan == keys::kPgDn) {
        PageDown();
      }
    }
  }

  // A left click at (x, y), pixels plus 1.
  void Click(int x, int y) {
    if (x < 186 || x > 429) {
      if (x < kScrollX1 || x > kScrollX2) return;
      if (y >= kUpY1 && y <= kUpY2) {
        PageUp();
      } else if (y >= kDownY1 && y <= kDownY2) {
        PageDown();
      } else if (y > kUpY2 && y < kDownY1) {
        Search();
      }
      return;
    }
    if (y < 65 || y > 409) return;
    // Turns pixels back into a row: y = 100 gives 38 / 14 + 1 = 3. The clamp sends a click below a
    // short list to its last row, and to row 1 when there are no entries.
    const int row = std::clamp((y - 62) / kRowHeight + 1, 1, std::max(rows, 1));
    // A click on the highlighted row accepts it; on another row it only moves the cursor there.
    if (row == page.cursor) chosen = true;
    page.cursor = row;
  }
};
}  // namespace

int PickList(const std::string& title) {
  // A machine without the graphics layer can still show the list.
  if (Gfx() == nullptr) return PickListText(title);
  PickState& p = Pick();
  LibState& lib = Lib();
  Chooser c;
  c.count = PickListCount();
  p.PickFirst = std::clamp(p.PickFirst, 0, c.count);
  c.rows = std::min(c.count, kMaxRows);
  c.page = InitialPickPage(c.count, p.PickFirst, c.rows);
  c.search.last_text = std::string(kSearchFieldWidth, ' ');

  lib.Escaped = false;
  Mouse().MouseInPixels = true;
  OpenGraphWindow(170, 50, 470, 430, 15, title);
  pc::Graphics& g = *Gfx();
  const pc::TextSettings kept = g.GetTextSettings();
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyBottom);
  DrawScrollBar(g);
  DrawPage(g, c.page.top, c.rows);
  DrawCursorBar(g, c.page.cursor);

  while (!lib.Escaped && !c.chosen) {
    if (c.count > kMaxRows) {
      DrawMarker(g, kUpY1, kUpY2, c.page.top > 0, 24, 72);
      DrawMarker(g, kDownY1, kDownY2, c.page.top < c.count - c.rows, 25, 412);
    }
    const PickPage old = c.page;
    int x = 1, y = 1;
    const int buttons = WaitKeyOrButton(x, y);
    if (buttons == 0) {
      c.Key();
    } else if (buttons & 2) {
      lib.Escaped = true;
    } else {
      c.Click(x, y);
    }
    c.page.cursor = std::clamp(c.page.cursor, 1, std::max(c.rows, 1));
    c.page.top = LimitPickTop(c.page.top, c.count, c.rows);
    if (c.page.top != old.top) {
      DrawPage(g, c.page.top, c.rows);
      DrawCursorBar(g, c.page.cursor);
    } else if (c.page.cursor != old.cursor) {
      DrawCursorBar(g, old.cursor);
      DrawCursorBar(g, c.page.cursor);
    }
  }

  MouseWaitRelease();
  CloseGraphWindow();
  g.SetTextSettings(kept);
  lib.LastKey = 1;
  p.JumpByLetters = false;
  return c.page.top + c.page.cursor - 1;
}

}  // namespace uilib
