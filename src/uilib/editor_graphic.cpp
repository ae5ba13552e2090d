/*
 * Edits a line of text on the graphics screen, drawing the field and its blinking cursor itself.
 * Each round waits for a key or a mouse button, turns a button into Enter or Esc, lets FieldEditor
 * change the text and draws the field again. How the editing ended is left in the flags of Lib(),
 * which InputBox reads to decide whether to edit once more. The cursor is drawn by XOR, so it must
 * be flipped off before the field is redrawn.
 */
#include "uilib/editor_graphic.h"

#include "pc/graphics.h"
#include "pc/machine.h"
#include "uilib/editors.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"

namespace uilib {

namespace {
constexpr int kCell = 8;       // pixels per character
constexpr int kBlinkMs = 150;  // the cursor is off, then on, this long

struct GraphicField {
  pc::Graphics& g;
  const std::string& text;
  int x, y, width, text_colour, field_colour;

  // Each cell a block 9 pixels wide from y - 1 to y + 8, then the text over it.
  void Draw() const {
    g.SetWriteMode(0);
    g.SetColour(field_colour);
    for (int i = 0; i < width; ++i) {
      const int cx = x + kCell * i;
      // Neighbouring cells share a column: with x = 230 the first covers 230..238, the second
      // 238..246.
      for (int yy = y - 1; yy <= y + 8; ++yy) g.Line(cx, yy, cx + kCell, yy);
    }
    g.SetColour(text_colour);
    g.DrawText(x, y, text.substr(0, static_cast<size_t>(width)));
  }
  // The cursor: an underline 9 pixels wide under cell p, in XOR mode (drawn twice it is gone).
  void FlipCursor(int p) const {
    const int cx = x + kCell * (p - 1);
    g.SetColour(text_colour);
    g.SetWriteMode(1);
    g.Line(cx, y + 7, cx + kCell, y + 7);
    g.SetWriteMode(0);
  }
  // Blinks the cursor at p until a key or a mouse button; returns the buttons (0: a key).
  int WaitBlinking(int p) const {
    bool on = false;
    for (;;) {
      // One phase of the blink, polling between waits that input ends early.
      const int64_t phase_end = pc::M().Now() + kBlinkMs * int64_t{1000000};
      for (;;) {
        int buttons = 0;
        // The key is tested first, so buttons stays 0 when both have come.
        if (KeyPressed() || (buttons = MouseButtons()) != 0) {
          if (on) FlipCursor(p);
          return buttons;
        }
        const int64_t left = phase_end - pc::M().Now();
        if (left <= 0) break;
        // Rounded up to whole milliseconds: rounding down would give waits of 0 and a busy loop in
        // the last one.
        DelayForInput(static_cast<unsigned>((left + 999999) / 1000000));
      }
      FlipCursor(p);
      on = !on;
    }
  }
};
}  // namespace

void EditLineGraphic(std::string& text, int x, int y, int width, int text_colour, int field_colour,
                     bool typed_replaces) {
  // Comes before the early return, so it also happens when there is no graphics screen.
  ClearEditorFlags(true);
  pc::Graphics* gp = Gfx();
  if (gp == nullptr || width < 1) return;
  pc::Graphics& g = *gp;
  const pc::TextSettings kept = g.GetTextSettings();
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
  const GraphicField field{g, text, x, y, width, text_colour, field_colour};
  // Works on the same string that field refers to, so Draw shows each edit without being handed
  // the text.
  FieldEditor ed{text, width, 1, false};
  field.Draw();
  int key = 0;
  bool ends = false;
  bool proposal = typed_replaces;
  while (!ends) {
    const int buttons = field.WaitBlinking(ed.p);
    bool extended = false;
    int scan = 0;
    if (buttons != 0) {
      // The left button wins when both are down: 3 & 1 gives Enter.
      key = (buttons & 1) ? keys::kEnter : keys::kEsc;
      MouseWaitRelease();
    } else {
      key = static_cast<unsigned char>(ReadKey());
      // A 0 announces an extended key; its scan code must be fetched now, or the next round would
      // take it for a typed character.
      if (key == 0) {
        extended = true;
        scan = static_cast<unsigned char>(ReadKey());
      }
    }
    // Leaves before the proposal is touched, so Enter accepts it as shown.
    if (key == keys::kEnter || key == keys::kEsc) break;
    const bool replaces = proposal && !extended && key >= ' ';
    proposal = false;
    // Blanks keep the length; the cursor is still at 1, since no key has moved it yet.
    if (replaces) text.assign(text.size(), ' ');
    if (key == keys::kTab) {
      Lib().ExitTab = true;
      ends = true;
    } else if (key == keys::kBackspace) {
      if (ed.p > 1) {
        ed.Backspace();
        field.Draw();
      }
    } else if (extended) {
      switch (scan) {
        case keys::kIns:
          Lib().InsertMode = !Lib().InsertMode;
          break;
        case keys::kDel:
          ed.Delete();
          field.Draw();
          break;
        case keys::kLeft:
          ed.Left();
          break;
        case keys::kRight:
          ed.Right();
          break;
        case keys::kHome:
          ed.Home();
          break;
        case keys::kEnd:
          ed.End();
          break;
        default:
          ends = ExtendedKeyEndsEditor(scan);
          break;
      }
    } else {
      // In the last position a character overwrites even in insert mode.
      const bool insert = Lib().InsertMode && ed.p < width;
      ed.Type(static_cast<char>(key), insert);
      if (insert && text.size() > static_cast<size_t>(width)) text.resize(width);
      field.Draw();
    }
  }
  // After Tab or an extended key that ends the editor, key is neither of these and both flags are
  // left alone.
  if (key == keys::kEsc) Lib().Escaped = true;
  if (key == keys::kEnter) Lib().Confirmed = true;
  field.Draw();
  g.SetTextSettings(kept);
}

void InputBox(std::string& text, const std::string& title) {
  if (Lib().Escaped) return;
  OpenGraphWindow(200, 200, 440, 280, 7, title);
  // Exactly 20 characters for any input: "ABC" gets 17 blanks, a longer text is cut.
  text = (text + std::string(46, ' ')).substr(0, 20);
  // There is no other field to move to, so Up and Down start the editing again with the text kept.
  do {
    EditLineGraphic(text, 230, 240, 20, 15, 1);
  } while (Lib().ExitUp || Lib().ExitDown);
  CloseGraphWindow();
}

}  // namespace uilib
