// The line editors: a fixed-width field edited in place, ending on keys the caller can tell
// apart afterwards through the exit flags of LibState.
#pragma once

#include <string>

#include "pc/key_codes.h"

namespace uilib {

// Text mode. The field is drawn in edit colours while editing and in end colours afterwards.
void EditLine(std::string& text, int col, int row, int width, int end_back, int end_fore,
              int edit_back, int edit_fore);
// Variant of the help compiler's file dialog: no mouse, its own cursor shapes.
void EditLineNoMouse(std::string& text, int col, int row, int width, int end_back, int end_fore,
                     int edit_back, int edit_fore);

// Key codes the editors compare with.
namespace keys = pc::keys;

// The editing rules both editors share, on a field of `width` positions (p from 1).
struct FieldEditor {
  std::string& text;
  int width;
  int p = 1;
  bool keep_length;  // text mode: positions beyond the text's length are not stored
  void Type(char c, bool insert);
  void Backspace();
  void Delete();
  void End();
  void Home() { p = 1; }
  void Left() {
    if (p > 1) --p;
  }
  void Right() {
    if (p < width) ++p;
  }
};

// Sets the exit flag of an extended key; returns true when the key ends the editor.
bool ExtendedKeyEndsEditor(int scan);
void ClearEditorFlags(bool all);

}  // namespace uilib
