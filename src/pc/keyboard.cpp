#include "pc/keyboard.h"

#include <iterator>

#include "pc/bios_data.h"
#include "pc/speaker.h"

namespace pc {

namespace {

// BIOS key codes (scan * 256 + character) of each scan code, 0 = no key. The keypad rows
// 47h..53h hold the cursor codes as normal, the digits as shifted (NumLock swaps the two), and
// the Alt codes that the grey keys give (there is no Alt + digits character entry).
struct KeyCodes {
  uint16_t normal, shift, ctrl, alt;
};
constexpr KeyCodes kKeys[] = {
    {0, 0, 0, 0},                      // 00
    {0x011B, 0x011B, 0x011B, 0x0100},  // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},       // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},       // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},       // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},       // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},       // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},       // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},       // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},       // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},       // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},  // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},  // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},  // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // 1C Enter
    {0, 0, 0, 0},                      // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},  // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},  // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},  // 26 l
    {0x273B, 0x273A, 0, 0x2700},       // 27 ; :
    {0x2827, 0x2822, 0, 0x2800},       // 28 ' "
    {0x2960, 0x297E, 0, 0x2900},       // 29 ` ~
    {0, 0, 0, 0},                      // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},  // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},  // 32 m
    {0x332C, 0x333C, 0, 0x3300},       // 33 , <
    {0x342E, 0x343E, 0, 0x3400},       // 34 . >
    {0x352F, 0x353F, 0, 0x3500},       // 35 / ?
    {0, 0, 0, 0},                      // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x3700},  // 37 keypad *
    {0, 0, 0, 0},                      // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39 Space
    {0, 0, 0, 0},                      // 3A CapsLock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44 F10
    {0, 0, 0, 0},                      // 45 NumLock
    {0, 0, 0, 0},                      // 46 ScrollLock
    {0x4700, 0x4737, 0x7700, 0x9700},  // 47 keypad 7 / Home
    {0x4800, 0x4838, 0x8D00, 0x9800},  // 48 keypad 8 / Up
    {0x4900, 0x4939, 0x8400, 0x9900},  // 49 keypad 9 / PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0x9B00},  // 4B keypad 4 / Left
    {0x4C00, 0x4C35, 0x8F00, 0x9C00},  // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0x9D00},  // 4D keypad 6 / Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0x9F00},  // 4F keypad 1 / End
    {0x5000, 0x5032, 0x9100, 0xA000},  // 50 keypad 2 / Down
    {0x5100, 0x5133, 0x7600, 0xA100},  // 51 keypad 3 / PgDn
    {0x5200, 0x5230, 0x9200, 0xA200},  // 52 keypad 0 / Ins
    {0x5300, 0x532E, 0x9300, 0xA300},  // 53 keypad . / Del
    {0, 0, 0, 0},                      // 54 SysRq
    {0, 0, 0, 0},                      // 55
    {0x565C, 0x567C, 0, 0},            // 56 the 102nd key \ |
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 58 F12
};
static_assert(std::size(kKeys) == 0x59, "one entry for each scan code 00h..58h");

// Grey keys outside the cursor block: keypad Enter (E0 1C) and keypad / (E0 35).
constexpr KeyCodes kGreyEnter = {0xE00D, 0xE00D, 0xE00A, 0xA600};
constexpr KeyCodes kGreySlash = {0xE02F, 0xE02F, 0x9500, 0xA400};

// The controller looks for its next code this long after raising IRQ 1 (and again each time
// while the previous code waits for its end of interrupt), so queued codes arrive one by one
// at distinct times, also while virtual time is advanced in one step.
constexpr int64_t kScanGapNs = 1000;

bool IsKeypadCursor(uint8_t s) {
  return s >= 0x47 && s <= 0x53 && s != 0x4A && s != 0x4E;
}
bool IsLetter(uint8_t s) {
  const unsigned c = kKeys[s].normal & 0xFF;
  return c >= 'a' && c <= 'z';
}
// The read-key answer of functions 00h and 01h: grey keys read like the keypad's.
uint16_t Plain(uint16_t key) {
  return ((key & 0xFF) == 0xE0 && (key >> 8) != 0) ? key & 0xFF00 : key;
}
uint32_t B(uint16_t off) {
  return Machine::Bda(off);
}

}  // namespace

Keyboard::Keyboard(Machine& m) : m_(m) {
  m.MapPorts(0x60, 0x61, this);
  m.MapPorts(0x64, 0x64, this);
  m.SetVector(0x09, m.MakeVector([this](Regs& r) { Int9(r); }));
  m.SetVector(0x16, m.MakeVector([this](Regs& r) { Int16(r); }));
  m.AddServiceHook([this] { ServiceHook(); });
}

void Keyboard::PostScan(uint8_t code) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (queue_.size() >= kQueueLimit) return;
    queue_.push_back(code);
  }
  m_.RaisePending();
}

size_t Keyboard::queued() const {
  std::lock_guard<std::mutex> g(mu_);
  return queue_.size();
}

void Keyboard::Reset() {
  {
    std::lock_guard<std::mutex> g(mu_);
    queue_.clear();
  }
  data_ = 0;
  prev_[0] = prev_[1] = 0;
  full_ = delivered_ = false;
  down_.reset();
}

bool Keyboard::Quiet() const {
  return queued() == 0 && !full_ && !((m_.pic().irr | m_.pic().isr) & 0x02) && down_.none();
}

// Moves the next queued code into the controller once the previous one is taken: its IRQ 1
// was delivered and its end of interrupt sent (specific or not, by whichever handler ran).
void Keyboard::ServiceHook() {
  if (delivered_) {
    if ((m_.pic().irr | m_.pic().isr) & 0x02) {
      if (queued() > 0) m_.ScheduleAt(m_.Now() + kScanGapNs);
      return;
    }
    delivered_ = false;
  }
  uint8_t code;
  bool more;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (queue_.empty()) return;
    code = queue_.front();
    queue_.pop_front();
    more = !queue_.empty();
  }
  prev_[1] = prev_[0];
  prev_[0] = data_;
  data_ = code;
  if (code != 0xE0 && code != 0xE1) {
    const size_t key = (code & 0x7F) | (prev_[0] == 0xE0 ? 0x80 : 0);
    down_[key] = (code & 0x80) == 0;
  }
  full_ = true;
  delivered_ = true;
  m_.RaiseIrq(1);
  if (more) m_.ScheduleAt(m_.Now() + kScanGapNs);
}

uint8_t Keyboard::In(uint16_t port) {
  switch (port) {
    case 0x60:
      full_ = false;
      return data_;
    case 0x61:
      return port_b_;
    default:  // 64h: bit 0 output buffer full; input buffer never full; system flag set
      return static_cast<uint8_t>(0x14 | (full_ ? 0x01 : 0x00));
  }
}

void Keyboard::Out(uint16_t port, uint8_t value) {
  if (port != 0x61) return;         // controller and keyboard commands are accepted and ignored
  if (value & 0x80) full_ = false;  // acknowledge pulse
  const uint8_t changed = value ^ port_b_;
  port_b_ = value;
  if (changed & 0x03) {
    if (auto* s = m_.Part<Speaker>()) s->SetGate(value & 0x03);
  }
}

bool Keyboard::StoreKey(uint16_t key) {
  const uint16_t tail = m_.Peek16(B(bda::kKbdTail));
  uint16_t next = tail + 2;
  if (next >= m_.Peek16(B(bda::kKbdRingStop))) next = m_.Peek16(B(bda::kKbdRingStart));
  if (next == m_.Peek16(B(bda::kKbdHead))) return false;
  m_.Poke16(B(tail), key);
  m_.Poke16(B(bda::kKbdTail), next);
  return true;
}

bool Keyboard::TakeKey(bool remove, uint16_t& key) {
  const uint16_t head = m_.Peek16(B(bda::kKbdHead));
  if (head == m_.Peek16(B(bda::kKbdTail))) return false;
  key = m_.Peek16(B(head));
  if (remove) {
    uint16_t next = head + 2;
    if (next >= m_.Peek16(B(bda::kKbdRingStop))) next = m_.Peek16(B(bda::kKbdRingStart));
    m_.Poke16(B(bda::kKbdHead), next);
  }
  m_.NotIdle();
  return true;
}

void Keyboard::Int9(Regs&) {
  const uint8_t code = m_.In(0x60);
  // Prefixes come from the controller's history, so a handler above that swallowed a code
  // cannot leave a stale prefix behind. Pause (E1 1D 45 / E1 9D C5) is ignored.
  const bool pause = code == 0xE1 || prev_[0] == 0xE1 || prev_[1] == 0xE1;
  if (code != 0xE0 && !pause) HandleScan(code, prev_[0] == 0xE0);
  m_.Out(0x20, 0x20);
}

void Keyboard::HandleScan(uint8_t code, bool grey) {
  const bool release = code & 0x80;
  const uint8_t s = code & 0x7F;
  uint8_t flags = m_.Peek8(B(bda::kShiftFlags));
  uint8_t held = m_.Peek8(B(bda::kShiftFlags2));
  auto shift_key = [&](uint8_t bit) { flags = release ? flags & ~bit : flags | bit; };
  auto lock_key = [&](uint8_t bit) {
    if (release) {
      held &= ~bit;
    } else if (!(held & bit)) {  // typematic repeats do not toggle again
      held |= bit;
      flags ^= bit;
    }
  };
  switch (s) {
    case 0x2A:
    case 0x36:
      if (!grey) shift_key(s == 0x2A ? bda::kLeftShift : bda::kRightShift);
      break;  // E0 2A / E0 36 are the grey keys' fake shifts
    case 0x1D:
      shift_key(bda::kCtrl);
      break;
    case 0x38:
      shift_key(bda::kAlt);
      break;
    case 0x3A:
      lock_key(bda::kCapsLock);
      break;
    case 0x45:
      lock_key(bda::kNumLock);
      break;
    case 0x46:
      if (!grey) lock_key(bda::kScrollLock);  // E0 46 is Ctrl+Break
      break;
    default: {
      if (release || s >= std::size(kKeys)) break;
      const bool shifted = flags & (bda::kLeftShift | bda::kRightShift);
      KeyCodes k = kKeys[s];
      if (grey) {
        if (s == 0x1C) {
          k = kGreyEnter;
        } else if (s == 0x35) {
          k = kGreySlash;
        } else if (IsKeypadCursor(s)) {
          k.normal = k.shift = static_cast<uint16_t>((s << 8) | 0xE0);
          k.ctrl = static_cast<uint16_t>((k.ctrl & 0xFF00) | 0xE0);
        } else {
          break;  // Print Screen, the Windows keys: no BIOS code
        }
      }
      uint16_t key;
      if (flags & bda::kAlt) {
        key = k.alt;
      } else if (flags & bda::kCtrl) {
        key = k.ctrl;
      } else if (!grey && IsKeypadCursor(s)) {
        key = (shifted != bool(flags & bda::kNumLock)) ? k.shift : k.normal;
      } else if (IsLetter(s) && !grey) {
        key = (shifted != bool(flags & bda::kCapsLock)) ? k.shift : k.normal;
      } else {
        key = shifted ? k.shift : k.normal;
      }
      if (s == 0x52 && (key & 0xFF) != '0' && !(flags & (bda::kAlt | bda::kCtrl)))
        flags ^= bda::kInsert;
      if (key != 0) StoreKey(key);  // a full ring drops the key
    }
  }
  m_.Poke8(B(bda::kShiftFlags), flags);
  m_.Poke8(B(bda::kShiftFlags2), held);
}

void Keyboard::Int16(Regs& r) {
  const uint8_t fn = r.ah();
  uint16_t key = 0;
  switch (fn) {
    case 0x00:
    case 0x10: {
      // Waiting for a key needs the keyboard interrupt, whatever the caller's flag was.
      const bool was_enabled = m_.interrupts_enabled();
      if (!was_enabled) m_.Sti();
      while (!TakeKey(true, key)) {
        m_.IdlePoll();
        m_.CheckPoint();
      }
      if (!was_enabled) m_.Cli();
      r.ax = fn == 0x00 ? Plain(key) : key;
      break;
    }
    case 0x01:
    case 0x11:
      if (TakeKey(false, key)) {
        r.ax = fn == 0x01 ? Plain(key) : key;
        r.zf = false;
      } else {
        r.zf = true;
        m_.IdlePoll();
      }
      break;
    case 0x02:
      r.set_al(m_.Peek8(B(bda::kShiftFlags)));
      break;
    case 0x05:
      r.set_al(StoreKey(r.cx) ? 0 : 1);
      break;
    default:
      break;
  }
}

Keyboard& AttachKeyboard(Machine& m, const Config&) {
  return m.AddPart<Keyboard>(m);
}

}  // namespace pc
