/*
 * Hooks the BIOS keyboard interrupts so that more Ctrl and Alt combinations arrive as key codes.
 * The interrupt 9 handler looks the scan code up in a table built at compile time, then either
 * puts a key code into the BIOS ring or hands over to the saved handler. The interrupt 16h handler
 * turns plain key calls into enhanced ones if the test at installation found those services.
 */
#include "analyser/keyboard_extension.h"

#include "pc/bios_data.h"
#include "rtl/halt.h"

namespace analyser {

namespace {

KeyboardExtensionState g_ext;

constexpr uint16_t N = kNoKeyCode;

constexpr std::array<KeyHook, 27> kHooks = {{
    {0x01, N, 0x0100}, {0x0E, N, 0x0E00},      {0x0F, 0x9400, 0xA500}, {0x1A, N, 0x1A00},
    {0x1B, N, 0x1B00}, {0x1C, N, 0x1C00},      {0x27, N, 0x2700},      {0x28, N, 0x2800},
    {0x29, N, 0x2900}, {0x2B, N, 0x2B00},      {0x33, N, 0x3300},      {0x34, N, 0x3400},
    {0x35, N, 0x3500}, {0x37, N, 0x3700},      {0x47, N, 0x9700},      {0x48, 0x8D00, 0x9800},
    {0x49, N, 0x9900}, {0x4A, 0x8E00, 0x4A00}, {0x4B, N, 0x9B00},      {0x4C, 0x8F00, 0x9C00},
    {0x4D, N, 0x9D00}, {0x4E, 0x9000, 0x4E00}, {0x4F, N, 0x9F00},      {0x50, 0x9100, 0xA000},
    {0x51, N, 0xA100}, {0x52, 0x9200, 0xA200}, {0x53, 0x9300, 0xA300},
}};

constexpr KeyHookTable MakeTable() {
  KeyHookTable t{};
  // Index 0 is a real hook (scan code 01h), so codes without one need their own mark; 0Fh, for
  // instance, maps to index 2.
  for (auto& e : t.entry) e = kNoHookEntry;
  for (size_t i = 0; i < kHooks.size(); ++i) {
    t.entry[kHooks[i].scan] = static_cast<uint8_t>(i);
    t.hooks[i] = kHooks[i];
  }
  return t;
}
constexpr KeyHookTable kTable = MakeTable();

constexpr uint16_t kKbdData = 0x60;
constexpr uint16_t kPortB = 0x61;
constexpr uint8_t kKeypad5 = 0x4C;

uint32_t B(uint16_t offset) {
  return pc::Machine::Bda(offset);
}

// Puts a key code into the BIOS buffer as the BIOS handler would, after acknowledging the
// keyboard and ending the interrupt; a full buffer drops the key.
void InsertKey(uint16_t code) {
  pc::Machine& m = pc::M();
  const uint8_t b = m.In(kPortB);
  m.Out(kPortB, b | 0x80);
  m.Out(kPortB, b);
  m.Cli();
  m.Out(0x20, 0x20);
  const uint16_t tail = m.Peek16(B(pc::bda::kKbdTail));
  uint16_t next = tail + 2;
  // With the usual ring from 1Eh to 3Eh, a tail of 3Ch gives 3Eh and wraps to 1Eh. A result equal
  // to the head means full, because head equal to tail stands for an empty ring.
  if (next >= m.Peek16(B(pc::bda::kKbdRingStop))) next = m.Peek16(B(pc::bda::kKbdRingStart));
  if (next != m.Peek16(B(pc::bda::kKbdHead))) {
    m.Poke16(B(tail), code);
    m.Poke16(B(pc::bda::kKbdTail), next);
  }
  m.Sti();
}

void Int9(pc::Regs& r) {
  pc::Machine& m = pc::M();
  const uint8_t f = m.Peek8(B(pc::bda::kShiftFlags));
  if ((f & (pc::bda::kCtrl | pc::bda::kAlt)) == 0) {
    const uint8_t scan = m.In(kKbdData);
    // Shift reverses Num Lock, so the keypad is in cursor mode when both are off or both are on.
    const bool numlock = f & pc::bda::kNumLock;
    const bool shifted = f & (pc::bda::kLeftShift | pc::bda::kRightShift);
    // Keypad 5 in cursor mode gets the key code 4C00h, which many BIOSes do not give.
    if (scan == kKeypad5 && numlock == shifted) {
      InsertKey(0x4C00);
      return;
    }
    g_ext.SavedInt9(r);
    return;
  }
  // Ctrl with Alt, or Alt with the left Shift alone, is left to the saved handler.
  if ((f & 0x0C) == 0x0C || (f & 0x0F) == 0x0A) {
    g_ext.SavedInt9(r);
    return;
  }
  const uint8_t scan = m.In(kKbdData);
  if (scan > kLastHookedScan || kTable.entry[scan] == kNoHookEntry) {
    g_ext.SavedInt9(r);
    return;
  }
  const KeyHook& h = kTable.hooks[kTable.entry[scan]];
  const uint16_t code = (f & pc::bda::kAlt) ? h.alt : h.ctrl;
  if (code == kNoKeyCode) {
    g_ext.SavedInt9(r);
    return;
  }
  InsertKey(code);
}

// Grey keys come with character E0h from the enhanced services; they read as keypad keys.
void Plain(pc::Regs& r) {
  // A zero scan code marks a character typed by its number with Alt, so a real E0h (224) is kept.
  if (r.ah() != 0 && r.al() == 0xE0) r.set_al(0);
}

void Int16(pc::Regs& r) {
  if (!g_ext.EnhancedKeyboard) {
    g_ext.SavedInt16(r);
    return;
  }
  switch (r.ah()) {
    case 0x00:
      r.set_ah(0x10);
      g_ext.SavedInt16(r);
      Plain(r);
      break;
    case 0x01:
      r.set_ah(0x11);
      g_ext.SavedInt16(r);
      if (!r.zf) Plain(r);
      break;
    default:
      g_ext.SavedInt16(r);
  }
}

// Stores the key FFFFh with function 05h, looks for it with 11h and, if it came back, takes it out
// with 10h so that it does not stay in the buffer as a key press.
bool HasEnhancedServices() {
  pc::Machine& m = pc::M();
  pc::Regs r;
  r.ax = 0x0500;
  r.cx = 0xFFFF;
  m.Int(0x16, r);
  r = pc::Regs{};
  r.ax = 0x1100;
  m.Int(0x16, r);
  if (r.zf || r.ax != 0xFFFF) return false;
  r = pc::Regs{};
  r.ax = 0x1000;
  m.Int(0x16, r);
  return true;
}

}  // namespace

const KeyHookTable& KeyboardHookTable() {
  return kTable;
}

KeyboardExtensionState& KeyboardExtension() {
  return g_ext;
}
void ResetKeyboardExtension() {
  g_ext = KeyboardExtensionState{};
}

void InstallKeyboardExtension() {
  // A second installation would save these handlers as the old ones, and they would then call
  // themselves without end.
  if (g_ext.installed) return;
  pc::Machine& m = pc::M();
  g_ext.EnhancedKeyboard = HasEnhancedServices();
  g_ext.SavedInt9 = m.GetVector(0x09);
  g_ext.SavedInt16 = m.GetVector(0x16);
  m.SetVector(0x09, m.MakeVector(Int9));
  m.SetVector(0x16, m.MakeVector(Int16));
  g_ext.installed = true;
  rtl::AddExitProc(RemoveKeyboardExtension);
}

void RemoveKeyboardExtension() {
  if (!g_ext.installed) return;
  pc::Machine& m = pc::M();
  m.SetVector(0x09, g_ext.SavedInt9);
  m.SetVector(0x16, g_ext.SavedInt16);
  g_ext.installed = false;
}

}  // namespace analyser
