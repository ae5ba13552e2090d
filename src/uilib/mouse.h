// The mouse as the library uses it, through the mouse driver's interrupt 33h.
#pragma once

namespace uilib {

struct MouseState {
  bool MousePresent = false;
  bool MouseInPixels = false;  // positions are pixels + 1 instead of text cells
  bool colour_screen = true;   // chooses the text pointer
};
MouseState& Mouse();
void ResetMouse();

void MouseInit();
void MouseReset();
void MouseShow();
void MouseHide();
int MouseButtons();                      // bit 0 left, bit 1 right; 0 without a mouse
void MousePosition(int& col, int& row);  // text cells from 1, or pixels + 1; 1, 1 without a mouse
void MouseMoveTo(int col, int row);
void MouseWindow(int x1, int y1, int x2, int y2);
void MouseWaitRelease();
bool MouseInRect(unsigned x1, unsigned x2, unsigned y1, unsigned y2, unsigned x, unsigned y);

}  // namespace uilib
