#include "pc/mouse.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pc/bios_data.h"

namespace pc {

namespace {

constexpr int kArrowRows = 11;
// Function 3 calls that report a quick click: one for the buttons and one for the position
// of a poll, in either order.
constexpr int kLatchedReports = 2;

bool IsGraphicsMode(uint8_t mode) {
  return mode >= 4 && mode != 7;
}

// Largest driver y of a video mode: 480 lines in modes 11h/12h, 350 in 0Fh/10h, else 200
// (text modes count 8 per row of 25).
int MaxYOf(uint8_t mode) {
  if (mode == 0x11 || mode == 0x12) return 479;
  if (mode == 0x0F || mode == 0x10) return 349;
  return 199;
}

int16_t Signed(uint16_t v) {
  return static_cast<int16_t>(v);
}

}  // namespace

void Mouse::DefaultArrow(uint16_t screen[16], uint16_t cursor[16]) {
  // A triangle: row r covers columns 0..r, black edge, white inside; the last row is the
  // black bottom edge. Everything else is transparent.
  for (int r = 0; r < 16; ++r) {
    screen[r] = 0xFFFF;
    cursor[r] = 0;
    if (r >= kArrowRows) continue;
    const uint16_t opaque = static_cast<uint16_t>(0xFFFF << (15 - r));
    screen[r] = static_cast<uint16_t>(~opaque);
    if (r >= 2 && r < kArrowRows - 1)
      cursor[r] = static_cast<uint16_t>(((1u << (r - 1)) - 1) << (16 - r));
  }
}

Mouse::Mouse(Machine& m, bool installed) : m_(m), installed_(installed) {
  Reset();
}

void Mouse::Reset() {
  std::lock_guard<std::mutex> g(mu_);
  ResetLocked();
}

void Mouse::ResetLocked() {
  const uint8_t mode = m_.Peek8(Machine::Bda(bda::kVideoMode));
  State s;
  s.graphics = IsGraphicsMode(mode);
  s.max_y = MaxYOf(mode);
  s.x = (s.max_x + 1) / 2;
  s.y = (s.max_y + 1) / 2;
  // Buttons held on the real mouse stay held across a reset.
  s.buttons = s_.buttons;
  DefaultArrow(s.screen, s.cursor);
  std::memcpy(s.next_screen, s.screen, sizeof s.screen);
  std::memcpy(s.next_cursor, s.cursor, sizeof s.cursor);
  s.last_x = s.x;
  s.last_y = s.y;
  s.last_buttons = s.buttons;
  s_ = s;
}

void Mouse::ClampLocked() {
  s_.x = std::clamp(s_.x, s_.min_x, s_.max_x);
  s_.y = std::clamp(s_.y, s_.min_y, s_.max_y);
}

void Mouse::Post(int x, int y, int buttons) {
  {
    std::lock_guard<std::mutex> g(mu_);
    s_.x = x;
    s_.y = y;
    ClampLocked();
    buttons &= 3;
    const int pressed = buttons & ~s_.buttons, released = s_.buttons & ~buttons;
    for (int b = 0; b < 2; ++b) {
      if (pressed & (1 << b)) {
        s_.presses[b] = std::min(s_.presses[b] + 1, 0xFFFF);
        s_.press_x[b] = s_.x;
        s_.press_y[b] = s_.y;
      }
      if (released & (1 << b)) {
        s_.releases[b] = std::min(s_.releases[b] + 1, 0xFFFF);
        s_.release_x[b] = s_.x;
        s_.release_y[b] = s_.y;
      }
    }
    if (pressed) {
      s_.latched |= pressed;
      s_.latched_left = kLatchedReports;
    }
    s_.buttons = buttons;
  }
  m_.RaisePending();
}

PointerView Mouse::View() const {
  std::lock_guard<std::mutex> g(mu_);
  PointerView v;
  v.visible = installed_ && s_.counter == 0;
  v.x = s_.x;
  v.y = s_.y;
  v.graphics = s_.graphics;
  std::memcpy(v.screen, s_.screen, sizeof v.screen);
  std::memcpy(v.cursor, s_.cursor, sizeof v.cursor);
  v.hot_x = s_.hot_x;
  v.hot_y = s_.hot_y;
  v.text_screen_mask = s_.text_screen_mask;
  v.text_cursor_mask = s_.text_cursor_mask;
  return v;
}

void Mouse::SetGraphicsPointerMasks(const uint16_t screen[16], const uint16_t cursor[16]) {
  m_.CheckPoint(m_.costs().service_call);
  std::lock_guard<std::mutex> g(mu_);
  std::memcpy(s_.next_screen, screen, sizeof s_.next_screen);
  std::memcpy(s_.next_cursor, cursor, sizeof s_.next_cursor);
}

void Mouse::Int33(Regs& r) {
  // A poll answers with the state before the idle CPU halted in it: after a halt the call is
  // answered again, so that a click that came during the wait reaches this call rather than
  // the program's next one (which may be its position call that ignores the buttons).
  const Regs call = r;
  if (!Call(r, true)) return;
  m_.CheckPoint(0);
  r = call;
  Call(r, false);
}

bool Mouse::Call(Regs& r, bool may_wait) {
  bool poll = false, idle = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    // The driver follows mode changes at its next call.
    s_.graphics = IsGraphicsMode(m_.Peek8(Machine::Bda(bda::kVideoMode)));
    switch (r.ax) {
      case 0:
        ResetLocked();
        r.ax = 0xFFFF;
        r.bx = 2;
        break;
      case 1:
        if (s_.counter < 0) ++s_.counter;
        break;
      case 2:
        if (s_.counter > -32768) --s_.counter;
        break;
      case 3: {
        poll = true;
        const int reported = s_.buttons | s_.latched;
        // A button still down is reported as it is; a click already released stays for the
        // calls that remain.
        s_.latched &= ~s_.buttons;
        if (s_.latched && --s_.latched_left <= 0) s_.latched = 0;
        r.bx = static_cast<uint16_t>(reported);
        r.cx = static_cast<uint16_t>(s_.x);
        r.dx = static_cast<uint16_t>(s_.y);
        idle = s_.x == s_.last_x && s_.y == s_.last_y && reported == s_.last_buttons;
        s_.last_x = s_.x;
        s_.last_y = s_.y;
        s_.last_buttons = reported;
        break;
      }
      case 5:
      case 6: {
        // A poll of its own: idle while nothing new was counted.
        poll = true;
        const bool press = r.ax == 5;
        const int b = r.bx;
        r.ax = static_cast<uint16_t>(s_.buttons);
        r.bx = r.cx = r.dx = 0;
        if (b < 0 || b > 1) {
          idle = true;
          break;
        }
        int& count = press ? s_.presses[b] : s_.releases[b];
        r.bx = static_cast<uint16_t>(count);
        r.cx = static_cast<uint16_t>(press ? s_.press_x[b] : s_.release_x[b]);
        r.dx = static_cast<uint16_t>(press ? s_.press_y[b] : s_.release_y[b]);
        idle = count == 0;
        count = 0;
        break;
      }
      case 4:
        s_.x = Signed(r.cx);
        s_.y = Signed(r.dx);
        ClampLocked();
        break;
      case 7:
      case 8: {
        int lo = Signed(r.cx), hi = Signed(r.dx);
        if (lo > hi) std::swap(lo, hi);
        if (r.ax == 7) {
          s_.min_x = lo;
          s_.max_x = hi;
        } else {
          s_.min_y = lo;
          s_.max_y = hi;
        }
        ClampLocked();
        break;
      }
      case 9:
        s_.hot_x = Signed(r.bx);
        s_.hot_y = Signed(r.cx);
        std::memcpy(s_.screen, s_.next_screen, sizeof s_.screen);
        std::memcpy(s_.cursor, s_.next_cursor, sizeof s_.cursor);
        break;
      case 10:
        // Only the software pointer is modelled; a hardware cursor request (BX 1) keeps it.
        if (r.bx == 0) {
          s_.text_screen_mask = r.cx;
          s_.text_cursor_mask = r.dx;
        }
        break;
      default:
        break;
    }
  }
  // Outside the lock: the host's idle hook may post input.
  if (!poll) return false;
  if (!idle) {
    m_.NotIdle();
    return false;
  }
  return !may_wait || m_.IdlePoll();
}

Mouse& AttachMouse(Machine& m, const Config& cfg) {
  Mouse& mouse = m.AddPart<Mouse>(m, cfg.mouse);
  if (cfg.mouse) m.SetVector(0x33, m.MakeVector([&mouse](Regs& r) { mouse.Int33(r); }));
  return mouse;
}

}  // namespace pc
