// The mouse driver on interrupt 33h, and the host side that feeds it position and buttons.
//
// Driver coordinates are pixels from 0. In text mode the driver counts 8 per character cell
// on a 640x200 grid (x / 8 + 1 is the column, y / 8 + 1 the row); in the 640x480 graphics
// mode the range is 640x480. The pointer is never drawn into video memory: a host asks for
// View() and draws it over the picture.
//
// Functions (AX on entry): 0 reset, 1 show, 2 hide, 3 buttons and position, 4 set position,
// 5 press information, 6 release information, 7 horizontal range, 8 vertical range, 9 graphics
// pointer, 10 text pointer. Others do nothing.
//
// A click that is pressed and released between two calls of function 3 is not lost: the
// press is reported by the next two calls of function 3 (a program reads the buttons and the
// position of one poll with a call each, and either may come first). Functions 5 and 6 count
// the presses and releases of button BX (0 left, 1 right) since their last call for that
// button and give the position of the last one: AX the buttons down now, BX the count (then
// cleared), CX and DX the position.
//
// Function 9 takes the hot spot in BX (x) and CX (y). Its two 16-row masks do not fit in
// registers, so the caller hands them over with SetGraphicsPointerMasks() just before the
// interrupt; function 9 installs the masks handed over last (after a reset: the driver's own
// arrow).
#pragma once

#include <cstdint>
#include <mutex>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

// What a host needs to draw the pointer. Graphics pointers use the AND/XOR rule per pixel
// (bit 15 = leftmost): screen bit 0 and cursor bit 0 black, 0/1 white, 1/0 transparent,
// 1/1 inverted; the pointer's top left corner is at (x - hot_x, y - hot_y). In text mode the
// cell (x / 8, y / 8) shows (cell AND text_screen_mask) XOR text_cursor_mask, the cell word
// being attribute * 256 + character.
struct PointerView {
  bool visible = false;
  int x = 0, y = 0;
  bool graphics = false;  // the video mode was a graphics mode at the last driver call
  uint16_t screen[16] = {}, cursor[16] = {};
  int hot_x = 0, hot_y = 0;
  uint16_t text_screen_mask = 0, text_cursor_mask = 0;
};

class Mouse : public Machine::PartBase {
 public:
  // installed: a driver answers interrupt 33h (Attach sets the vector only then).
  Mouse(Machine& m, bool installed);

  bool installed() const { return installed_; }

  // ---- host side (any thread) ------------------------------------------------------------
  // The pointer moved to (x, y) in driver coordinates (clamped to the ranges) with these
  // buttons down (bit 0 left, bit 1 right). Raises the pending word so an idle program wakes.
  void Post(int x, int y, int buttons);
  PointerView View() const;

  // ---- program side -------------------------------------------------------------------------
  // The masks function 9 installs next (16 rows each, row 0 first). A check point.
  void SetGraphicsPointerMasks(const uint16_t screen[16], const uint16_t cursor[16]);
  // Back to the state right after a driver reset (tests; function 0 does the same).
  void Reset();

  // The driver's own arrow pointer, hot spot (0, 0).
  static void DefaultArrow(uint16_t screen[16], uint16_t cursor[16]);

 private:
  friend Mouse& AttachMouse(Machine& m, const Config& cfg);
  void Int33(Regs& r);
  // One call of the driver; true when it was a poll that found nothing (is_idle then), or,
  // when it may wait, one during which the idle CPU halted.
  bool Call(Regs& r, bool may_wait);
  void ResetLocked();
  void ClampLocked();

  struct State {
    int counter = -1;  // 0: visible; below 0: hidden that many times
    int x = 0, y = 0;
    int buttons = 0;       // as the host posted them
    int latched = 0;       // a quick click's buttons, still to be reported by function 3
    int latched_left = 0;  // function 3 calls that report the latched buttons yet (0..2)
    int presses[2] = {}, releases[2] = {};  // since the last function 5 / 6 for the button
    int press_x[2] = {}, press_y[2] = {}, release_x[2] = {}, release_y[2] = {};
    int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
    bool graphics = false;
    uint16_t screen[16] = {}, cursor[16] = {};
    uint16_t next_screen[16] = {}, next_cursor[16] = {};  // handed over for function 9
    int hot_x = 0, hot_y = 0;
    uint16_t text_screen_mask = 0x77FF, text_cursor_mask = 0x7700;
    int last_x = 0, last_y = 0, last_buttons = 0;  // what function 3 reported last
  };

  Machine& m_;
  const bool installed_;
  mutable std::mutex mu_;  // the host thread posts and views; the program thread calls
  State s_;
};

// Adds the mouse part; with cfg.mouse it also installs the driver on vector 33h. Without a
// mouse the vector stays a plain return, so function 0 hands back AX unchanged (0).
Mouse& AttachMouse(Machine& m, const Config& cfg);

}  // namespace pc
