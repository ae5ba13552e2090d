/*
 * Wraps the mouse driver's functions and converts between its coordinates from 0 and the library's
 * positions from 1. MouseInit finds the screen type and the driver; without a driver the other
 * calls do nothing or return neutral values. MouseInPixels selects the unit for both directions of
 * the conversion.
 */
#include "uilib/mouse.h"

#include "pc/machine.h"

namespace uilib {

namespace {
MouseState g_mouse;

pc::Regs Call(uint16_t fn, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs r;
  r.ax = fn;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::M().Int(0x33, r);
  return r;
}

int ToDriver(int v) {
  // The driver counts 8 units per text cell, so cell 10 becomes 72; in pixel mode 101 becomes 100.
  return g_mouse.MouseInPixels ? v - 1 : (v - 1) * 8;
}
}  // namespace

MouseState& Mouse() {
  return g_mouse;
}
void ResetMouse() {
  g_mouse = MouseState{};
}

void MouseReset() {
  const pc::Regs r = Call(0);
  g_mouse.MousePresent = r.ax == 0xFFFF;
  if (!g_mouse.MousePresent) return;
  if (g_mouse.colour_screen) {
    // The driver ANDs the cell with the first mask and XORs it with the second: 1741h becomes
    // 6741h, with character and foreground kept.
    Call(10, 0, 0x7FFF, 0x7000);  // the cell under the pointer shows its background inverted
  } else {
    Call(10, 0, 0x0000, 0x0FDB);  // a bright full block
  }
}

void MouseInit() {
  // Video mode 7 is monochrome text; this must be known before MouseReset picks the pointer.
  g_mouse.colour_screen = pc::M().Peek8(pc::Machine::Bda(0x49)) != 7;
  MouseReset();
  g_mouse.MouseInPixels = false;
}

void MouseShow() {
  if (g_mouse.MousePresent) Call(1);
}

void MouseHide() {
  // The driver counts hides, so each one needs its own MouseShow.
  if (g_mouse.MousePresent) Call(2);
}

int MouseButtons() {
  if (!g_mouse.MousePresent) return 0;
  return Call(3).bx & 3;
}

void MousePosition(int& col, int& row) {
  if (!g_mouse.MousePresent) {
    col = 1;
    row = 1;
    return;
  }
  // This is the same driver call as in MouseButtons, but its button bits are dropped here.
  const pc::Regs r = Call(3);
  if (g_mouse.MouseInPixels) {
    col = r.cx + 1;
    row = r.dx + 1;
  } else {
    col = r.cx / 8 + 1;
    row = r.dx / 8 + 1;
  }
}

void MouseMoveTo(int col, int row) {
  if (!g_mouse.MousePresent) return;
  Call(4, 0, static_cast<uint16_t>(ToDriver(col)), static_cast<uint16_t>(ToDriver(row)));
}

void MouseWindow(int x1, int y1, int x2, int y2) {
  if (!g_mouse.MousePresent) return;
  Call(7, 0, static_cast<uint16_t>(ToDriver(x1)), static_cast<uint16_t>(ToDriver(x2)));
  Call(8, 0, static_cast<uint16_t>(ToDriver(y1)), static_cast<uint16_t>(ToDriver(y2)));
}

void MouseWaitRelease() {
  if (!g_mouse.MousePresent) return;
  while (MouseButtons() != 0) {
  }
}

bool MouseInRect(unsigned x1, unsigned x2, unsigned y1, unsigned y2, unsigned x, unsigned y) {
  const uint16_t a = static_cast<uint16_t>(x), b = static_cast<uint16_t>(y);
  return static_cast<uint16_t>(x1) <= a && a <= static_cast<uint16_t>(x2) &&
         static_cast<uint16_t>(y1) <= b && b <= static_cast<uint16_t>(y2);
}

}  // namespace uilib
