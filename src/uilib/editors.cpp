/*
 * Runs the text-mode line editor and holds the editing rules and exit flags that the graphics
 * editor shares. RunTextEditor loops over wait, decode, edit and redraw: FieldEditor changes the
 * string and the cursor position p, and ExtendedKeyEndsEditor records which key ends the field.
 * Enter, Esc and the mouse buttons that stand for them set their flag only after the loop. The
 * flags live in LibState and most are cleared when an edit starts, so a caller must read them
 * before the next one.
 */
#include "uilib/editors.h"

#include "pc/machine.h"
#include "uilib/lib_state.h"
#include "uilib/library_options.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace uilib {

namespace {
// BIOS video call, function 1: CH holds the first and CL the last scan line of the cursor.
void SetShape(uint8_t start, uint8_t end) {
  pc::Regs r;
  r.ax = 0x0100;
  r.set_ch(start);
  r.set_cl(end);
  pc::M().Int(0x10, r);
}

// Positions count from 1, and one outside the string reads as a space, so the shifting loops need
// no length checks.
char At(const std::string& s, int pos) {
  return pos >= 1 && static_cast<size_t>(pos) <= s.size() ? s[pos - 1] : ' ';
}

// With keep_length a write past the end is dropped; without it the string grows, filled with
// spaces.
void Store(std::string& s, int pos, char c, bool keep_length) {
  if (pos < 1) return;
  if (static_cast<size_t>(pos) > s.size()) {
    if (keep_length) return;
    s.resize(pos, ' ');
  }
  s[pos - 1] = c;
}

void DrawField(const std::string& text, int col, int row, int width) {
  GotoXY(col, row);
  WriteText(text.substr(0, static_cast<size_t>(width)));
}

struct TextEditorStyle {
  bool mouse;
  uint8_t insert_start, insert_end, over_start, over_end;
};

void RunTextEditor(std::string& text, int col, int row, int width, int end_back, int end_fore,
                   int edit_back, int edit_fore, const TextEditorStyle& style) {
  ClearEditorFlags(false);
  int kept_col = 1, kept_row = 1;
  if (style.mouse) MousePosition(kept_col, kept_row);
  FieldEditor ed{text, width, 1, true};
  SetTextColour(edit_fore);
  SetTextBackground(edit_back);
  DrawField(text, col, row, width);
  // A button still held from before would be read as Enter or Esc.
  if (style.mouse) MouseWaitRelease();
  GotoXY(col, row);
  if (Options().editor_sets_cursor_shape) {
    if (Lib().InsertMode) {
      SetShape(style.insert_start, style.insert_end);
    } else if (style.mouse) {
      CursorOn();
    } else {
      SetShape(style.over_start, style.over_end);
    }
  }
  int key = 0;
  for (;;) {
    int ref_col = 1, ref_row = 1;
    // The pointer goes back to the middle on each pass, so a move in either direction can be told
    // by comparing with the position read back here.
    if (style.mouse) {
      MouseMoveTo(40, 12);
      MousePosition(ref_col, ref_row);
    }
    int mcol = ref_col, mrow = ref_row;
    int buttons = 0;
    for (;;) {
      if (KeyPressed()) break;
      if (!style.mouse) continue;
      buttons = MouseButtons();
      if (buttons) break;
      MousePosition(mcol, mrow);
      if (mcol != ref_col || mrow != ref_row) break;
    }
    bool extended = false;
    int scan = 0;
    if (buttons & 1) {
      key = keys::kEnter;
    } else if (buttons & 2) {
      key = keys::kEsc;
    } else if (KeyPressed()) {
      key = static_cast<unsigned char>(ReadKey());
      if (key == 0) {
        extended = true;
        scan = static_cast<unsigned char>(ReadKey());
      }
    } else {
      extended = true;  // a mouse move, no key
      key = 0;
    }
    bool ends = false;
    if (key == keys::kTab) {
      Lib().ExitTab = true;
      ends = true;
    } else if (key == keys::kBackspace) {
      if (ed.p > 1) {
        ed.Backspace();
        DrawField(text, col, row, width);
      }
    } else if (extended) {
      // Scan 0 marks a mouse move. However far the pointer went, p moves by one; a changed row
      // ends the editor as Up or Down would.
      if (scan == 0) {
        if (mcol > ref_col) ed.Right();
        if (mcol < ref_col) ed.Left();
        if (mrow > ref_row) Lib().ExitDown = true;
        if (mrow < ref_row) Lib().ExitUp = true;
        ends = Lib().ExitDown || Lib().ExitUp;
      } else if (scan == keys::kIns) {
        Lib().InsertMode = !Lib().InsertMode;
        if (Lib().InsertMode) {
          SetShape(2, 7);
        } else {
          SetShape(7, 8);
        }
      } else if (scan == keys::kDel) {
        ed.Delete();
        DrawField(text, col, row, width);
      } else if (scan == keys::kLeft) {
        ed.Left();
      } else if (scan == keys::kRight) {
        ed.Right();
      } else if (scan == keys::kHome) {
        ed.Home();
      } else if (scan == keys::kEnd) {
        ed.End();
      } else {
        ends = ExtendedKeyEndsEditor(scan);
      }
    } else if (key != keys::kEnter && key != keys::kEsc) {
      const bool was_last = ed.p == width;
      if (!was_last && Lib().InsertMode) {
        ed.Type(static_cast<char>(key), true);
        DrawField(text, col, row, width);
      } else {
        ed.Type(static_cast<char>(key), false);
        // Type has already advanced p, hence p - 1: with col 10 and a character typed at position
        // 3, p is now 4 and the column is 12. In the last position p did not move.
        GotoXY(col + (was_last ? width : ed.p - 1) - 1, row);
        WriteText(std::string(1, static_cast<char>(key)));
      }
    }
    GotoXY(col + ed.p - 1, row);
    if (key == keys::kEnter || key == keys::kEsc || ends) break;
  }
  if (key == keys::kEsc) Lib().Escaped = true;
  if (key == keys::kEnter) Lib().Confirmed = true;
  SetTextColour(end_fore);
  SetTextBackground(end_back);
  DrawField(text, col, row, width);
  if (style.mouse) {
    MouseMoveTo(kept_col, kept_row);
    MouseWaitRelease();
  }
}
}  // namespace

// Insert shifts from the right end so that no character is overwritten before it is copied, and
// the one at width is lost: width 5, ABCDE, X at p = 2 gives AXBCD with p = 3. At the last
// position the character overwrites and p stays.
void FieldEditor::Type(char c, bool insert) {
  if (p < width) {
    if (insert) {
      for (int i = width; i > p; --i) Store(text, i, At(text, i - 1), keep_length);
      Store(text, p, ' ', keep_length);
    }
    Store(text, p, c, keep_length);
    ++p;
  } else {
    Store(text, width, c, keep_length);
  }
}

// Moves the rest one place left and blanks the last position. With keep_length, width 10 and ABC
// at p = 2 this gives BC and a space, still 3 long, so a redraw also covers the old last
// character.
void FieldEditor::Backspace() {
  if (p <= 1) return;
  for (int i = p - 1; i < width; ++i) Store(text, i, At(text, i + 1), keep_length);
  Store(text, width, ' ', keep_length);
  --p;
}

void FieldEditor::Delete() {
  for (int i = p; i < width; ++i) Store(text, i, At(text, i + 1), keep_length);
  Store(text, width, ' ', keep_length);
}

// Goes just behind the last non-blank character but not past width, since the scan starts at width
// - 1; a blank field gives 1.
void FieldEditor::End() {
  int last = 0;
  for (int i = width - 1; i >= 1; --i) {
    if (At(text, i) != ' ') {
      last = i;
      break;
    }
  }
  p = last + 1;
}

// Without all, Escaped and HelpKey keep their values, so an Esc from an earlier field still shows
// after a text-mode edit.
void ClearEditorFlags(bool all) {
  LibState& l = Lib();
  if (all) {
    l.Escaped = false;
    l.HelpKey = false;
  }
  l.Confirmed = l.ExitFKey = false;
  l.FKeyPressed.fill(false);
  l.ExitUp = l.ExitDown = l.ExitPgUp = l.ExitPgDn = false;
  l.ExitCtrlHome = l.ExitCtrlEnd = l.ExitTab = false;
}

// Function keys are numbered from 1, so scan 68 gives 10. F2 to F9 set only their FKeyPressed
// entry; F1 and F10 also set ExitFKey.
bool ExtendedKeyEndsEditor(int scan) {
  LibState& l = Lib();
  if (scan >= keys::kF1 && scan <= keys::kF10) {
    const int n = scan - keys::kF1 + 1;
    l.FKeyPressed[n] = true;
    if (n == 1) l.HelpKey = true;
    if (n == 1 || n == 10) l.ExitFKey = true;
    return true;
  }
  switch (scan) {
    case keys::kCtrlHome:
      l.ExitCtrlHome = true;
      return true;
    case keys::kCtrlEnd:
      l.ExitCtrlEnd = true;
      return true;
    case keys::kPgUp:
      l.ExitPgUp = true;
      return true;
    case keys::kPgDn:
      l.ExitPgDn = true;
      return true;
    case keys::kUp:
      l.ExitUp = true;
      return true;
    case keys::kDown:
      l.ExitDown = true;
      return true;
    default:
      return false;
  }
}

void EditLine(std::string& text, int col, int row, int width, int end_back, int end_fore,
              int edit_back, int edit_fore) {
  RunTextEditor(text, col, row, width, end_back, end_fore, edit_back, edit_fore,
                TextEditorStyle{true, 2, 7, 0x0B, 0x0D});
}

void EditLineNoMouse(std::string& text, int col, int row, int width, int end_back, int end_fore,
                     int edit_back, int edit_fore) {
  RunTextEditor(text, col, row, width, end_back, end_fore, edit_back, edit_fore,
                TextEditorStyle{false, 10, 13, 11, 13});
}

}  // namespace uilib
