// The keyboard extension, installed for the whole run: on interrupt 9 it inserts the Ctrl and
// Alt combinations of KeyboardHookTable (and keypad 5 in cursor mode) into the BIOS keyboard
// buffer itself; on interrupt 16h it lets the ordinary read-key calls return the enhanced
// keyboard's keys, the grey ones reading like the keypad's. An exit routine removes both.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace analyser {

constexpr uint16_t kNoKeyCode = 0xFFFF;
constexpr uint8_t kNoHookEntry = 255;
constexpr uint8_t kLastHookedScan = 0x53;

struct KeyHook {
  uint8_t scan;   // the key's scan code
  uint16_t ctrl;  // BIOS key code to insert with Ctrl, or kNoKeyCode
  uint16_t alt;   // BIOS key code to insert with Alt, or kNoKeyCode
};

struct KeyHookTable {
  std::array<uint8_t, kLastHookedScan + 1> entry;  // scan code -> index into hooks, or 255
  std::array<KeyHook, 27> hooks;
};
const KeyHookTable& KeyboardHookTable();

struct KeyboardExtensionState {
  bool EnhancedKeyboard = false;
  bool installed = false;
  pc::Vector SavedInt9;
  pc::Vector SavedInt16;
};
KeyboardExtensionState& KeyboardExtension();
void ResetKeyboardExtension();

// Tests for the enhanced keyboard services, hooks interrupts 9 and 16h and registers the
// exit routine (RemoveKeyboardExtension) that puts both vectors back.
void InstallKeyboardExtension();
void RemoveKeyboardExtension();

}  // namespace analyser
