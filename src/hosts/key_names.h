// Key names as scripts and tests write them ("Enter", "F2", "Ctrl+Home", "Alt+X") and the
// PC keyboard's scan codes (set 1) they stand for: the full make/break sequence one key press
// sends, modifiers included.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hosts {

// One physical key of the US keyboard.
struct KeyName {
  std::string_view name;  // as written in a script; compared without regard to case
  uint8_t code;           // make code; the break code is code | 80h
  bool grey;              // sends E0 before its make and break codes
  char plain;             // the character it types alone (0: none)
  char shifted;           // the character it types with Shift (0: none)
  bool modifier;          // Shift, Ctrl, Alt: held around the key in "Ctrl+Home"
};

// Every key known by name.
std::span<const KeyName> KeyNames();

// The scan codes of pressing and releasing the named key, modifiers of "Mod+Mod+Key" held
// around it: modifier makes, E0 and key make, E0 and key break, modifier breaks in reverse.
// A single character names the key it is on ("A" is the A key, "!" is Shift+1).
// Empty when a part of the name is unknown or a non-modifier comes before the last "+".
std::optional<std::vector<uint8_t>> KeyScanCodes(std::string_view name);

// The scan codes that type one character: printable ASCII (capitals and shifted symbols with
// Shift), and CR, tab, backspace and Esc. Empty for any other character.
std::optional<std::vector<uint8_t>> TypeScanCodes(char c);

}  // namespace hosts
