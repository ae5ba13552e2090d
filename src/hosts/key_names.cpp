/*
 * Turns key names and characters into the scan code bytes of a complete key press, with every key
 * pressed also released. One table serves both directions and is searched from the top, so the
 * first matching row wins and the order of rows matters. KeyScanCodes splits a combination at its
 * pluses, checks the modifiers and looks up the last part, while TypeScanCodes starts from a
 * character and adds Shift when the table calls for it. Both return nullopt instead of a partial
 * sequence when something is not found.
 */
#include "hosts/key_names.h"

#include <cctype>

namespace hosts {

namespace {

constexpr uint8_t kPrefix = 0xE0;
// Added to a key's code to form its release: Esc is 01h down and 81h up.
constexpr uint8_t kBreak = 0x80;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;

// Main keys come before keypad keys and aliases, so that a character finds its main key.
constexpr KeyName kKeys[] = {
    // name, code, grey, plain, shifted, modifier
    {"Esc", 0x01, false, '\x1b', 0, false},
    {"1", 0x02, false, '1', '!', false},
    {"2", 0x03, false, '2', '@', false},
    {"3", 0x04, false, '3', '#', false},
    {"4", 0x05, false, '4', '$', false},
    {"5", 0x06, false, '5', '%', false},
    {"6", 0x07, false, '6', '^', false},
    {"7", 0x08, false, '7', '&', false},
    {"8", 0x09, false, '8', '*', false},
    {"9", 0x0A, false, '9', '(', false},
    {"0", 0x0B, false, '0', ')', false},
    {"-", 0x0C, false, '-', '_', false},
    {"=", 0x0D, false, '=', '+', false},
    {"Backspace", 0x0E, false, '\b', 0, false},
    {"Tab", 0x0F, false, '\t', 0, false},
    {"Q", 0x10, false, 'q', 'Q', false},
    {"W", 0x11, false, 'w', 'W', false},
    {"E", 0x12, false, 'e', 'E', false},
    {"R", 0x13, false, 'r', 'R', false},
    {"T", 0x14, false, 't', 'T', false},
    {"Y", 0x15, false, 'y', 'Y', false},
    {"U", 0x16, false, 'u', 'U', false},
    {"I", 0x17, false, 'i', 'I', false},
    {"O", 0x18, false, 'o', 'O', false},
    {"P", 0x19, false, 'p', 'P', false},
    {"[", 0x1A, false, '[', '{', false},
    {"]", 0x1B, false, ']', '}', false},
    {"Enter", 0x1C, false, '\r', 0, false},
    {"Ctrl", 0x1D, false, 0, 0, true},
    {"A", 0x1E, false, 'a', 'A', false},
    {"S", 0x1F, false, 's', 'S', false},
    {"D", 0x20, false, 'd', 'D', false},
    {"F", 0x21, false, 'f', 'F', false},
    {"G", 0x22, false, 'g', 'G', false},
    {"H", 0x23, false, 'h', 'H', false},
    {"J", 0x24, false, 'j', 'J', false},
    {"K", 0x25, false, 'k', 'K', false},
    {"L", 0x26, false, 'l', 'L', false},
    {";", 0x27, false, ';', ':', false},
    {"'", 0x28, false, '\'', '"', false},
    {"`", 0x29, false, '`', '~', false},
    {"Shift", 0x2A, false, 0, 0, true},
    {"\\", 0x2B, false, '\\', '|', false},
    {"Z", 0x2C, false, 'z', 'Z', false},
    {"X", 0x2D, false, 'x', 'X', false},
    {"C", 0x2E, false, 'c', 'C', false},
    {"V", 0x2F, false, 'v', 'V', false},
    {"B", 0x30, false, 'b', 'B', false},
    {"N", 0x31, false, 'n', 'N', false},
    {"M", 0x32, false, 'm', 'M', false},
    {",", 0x33, false, ',', '<', false},
    {".", 0x34, false, '.', '>', false},
    {"/", 0x35, false, '/', '?', false},
    {"RShift", 0x36, false, 0, 0, true},
    {"Alt", 0x38, false, 0, 0, true},
    {"Space", 0x39, false, ' ', 0, false},
    {"CapsLock", 0x3A, false, 0, 0, false},
    {"F1", 0x3B, false, 0, 0, false},
    {"F2", 0x3C, false, 0, 0, false},
    {"F3", 0x3D, false, 0, 0, false},
    {"F4", 0x3E, false, 0, 0, false},
    {"F5", 0x3F, false, 0, 0, false},
    {"F6", 0x40, false, 0, 0, false},
    {"F7", 0x41, false, 0, 0, false},
    {"F8", 0x42, false, 0, 0, false},
    {"F9", 0x43, false, 0, 0, false},
    {"F10", 0x44, false, 0, 0, false},
    {"NumLock", 0x45, false, 0, 0, false},
    {"ScrollLock", 0x46, false, 0, 0, false},
    {"F11", 0x57, false, 0, 0, false},
    {"F12", 0x58, false, 0, 0, false},
    // The grey cursor block and the other keys that send E0.
    {"Home", 0x47, true, 0, 0, false},
    {"Up", 0x48, true, 0, 0, false},
    {"PgUp", 0x49, true, 0, 0, false},
    {"Left", 0x4B, true, 0, 0, false},
    {"Right", 0x4D, true, 0, 0, false},
    {"End", 0x4F, true, 0, 0, false},
    {"Down", 0x50, true, 0, 0, false},
    {"PgDn", 0x51, true, 0, 0, false},
    {"Ins", 0x52, true, 0, 0, false},
    {"Del", 0x53, true, 0, 0, false},
    {"KpEnter", 0x1C, true, 0, 0, false},
    {"KpSlash", 0x35, true, 0, 0, false},
    {"RCtrl", 0x1D, true, 0, 0, true},
    {"RAlt", 0x38, true, 0, 0, true},
    // The numeric keypad: what it types depends on Num Lock, so no characters here.
    {"Kp7", 0x47, false, 0, 0, false},
    {"Kp8", 0x48, false, 0, 0, false},
    {"Kp9", 0x49, false, 0, 0, false},
    {"KpMinus", 0x4A, false, 0, 0, false},
    {"Kp4", 0x4B, false, 0, 0, false},
    {"Kp5", 0x4C, false, 0, 0, false},
    {"Kp6", 0x4D, false, 0, 0, false},
    {"KpPlus", 0x4E, false, 0, 0, false},
    {"Kp1", 0x4F, false, 0, 0, false},
    {"Kp2", 0x50, false, 0, 0, false},
    {"Kp3", 0x51, false, 0, 0, false},
    {"Kp0", 0x52, false, 0, 0, false},
    {"KpDot", 0x53, false, 0, 0, false},
    {"KpStar", 0x37, false, 0, 0, false},
    // Other spellings.
    {"Escape", 0x01, false, 0, 0, false},
    {"Return", 0x1C, false, 0, 0, false},
    {"LShift", 0x2A, false, 0, 0, true},
    {"LCtrl", 0x1D, false, 0, 0, true},
    {"Control", 0x1D, false, 0, 0, true},
    {"LAlt", 0x38, false, 0, 0, true},
    {"PageUp", 0x49, true, 0, 0, false},
    {"PageDown", 0x51, true, 0, 0, false},
    {"Insert", 0x52, true, 0, 0, false},
    {"Delete", 0x53, true, 0, 0, false},
    {"Backslash", 0x2B, false, 0, 0, false},
};

// Compares without regard to case, so "ctrl" finds "Ctrl". The casts matter because std::tolower
// is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The result points into the static table, so it stays valid and two lookups of one row give equal
// pointers, which KeyScanCodes relies on.
const KeyName* FindName(std::string_view name) {
  for (const KeyName& k : kKeys)
    if (SameName(k.name, name)) return &k;
  return nullptr;
}

// The key that types c, and whether Shift is needed for it.
const KeyName* FindChar(char c, bool& shift) {
  // Zero marks "types nothing" in the table, so without this test a NUL would match the Ctrl row.
  if (c == 0) return nullptr;
  // Unshifted characters are tried over the whole table before shifted ones. A line feed matches
  // neither, since Enter types '\r'.
  for (const KeyName& k : kKeys) {
    if (k.plain == c) {
      shift = false;
      return &k;
    }
  }
  for (const KeyName& k : kKeys) {
    if (k.shifted == c) {
      shift = true;
      return &k;
    }
  }
  return nullptr;
}

// Appends the press of a key; a grey key takes two bytes, so Up gives E0 48.
void Make(std::vector<uint8_t>& out, const KeyName& k) {
  if (k.grey) out.push_back(kPrefix);
  out.push_back(k.code);
}

// Appends the release. The prefix is repeated and only the code gets the break bit, so Up gives E0
// C8.
void Break(std::vector<uint8_t>& out, const KeyName& k) {
  if (k.grey) out.push_back(kPrefix);
  out.push_back(k.code | kBreak);
}

// Splits "Ctrl+Alt+Del" at the pluses; a "+" that starts a part is the plus key itself, so
// "Ctrl++" is Ctrl with "+". Empty when a part is empty.
std::optional<std::vector<std::string_view>> SplitName(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    // Catches an empty name and a trailing plus: after "Ctrl+" the start is 5, the length of the
    // name.
    if (start >= name.size()) return std::nullopt;
    // Searching from start + 1 steps over a plus that opens a part. In "Ctrl++" the first part
    // ends at 4, the next starts at 5, and nothing is found from 6 on, so "+" is the last part.
    const size_t plus = name.find('+', start + 1);
    if (plus == std::string_view::npos) {
      parts.push_back(name.substr(start));
      return parts;
    }
    parts.push_back(name.substr(start, plus - start));
    start = plus + 1;
  }
}

}  // namespace

std::span<const KeyName> KeyNames() {
  return kKeys;
}

// Modifiers go down in the order given, then the key goes down and up, then the modifiers are
// released in reverse. "Ctrl+Alt+Del" gives 1D 38 E0 53 E0 D3 B8 9D.
std::optional<std::vector<uint8_t>> KeyScanCodes(std::string_view name) {
  const auto parts = SplitName(name);
  if (!parts) return std::nullopt;

  std::vector<const KeyName*> mods;
  // Every part but the last must be a modifier. The last may be any key, so "Shift" alone gives 2A
  // AA.
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    const KeyName* m = FindName((*parts)[i]);
    if (!m || !m->modifier) return std::nullopt;
    // Repeating a row, as in "Ctrl+ctrl", is refused, since it would press the same key twice.
    for (const KeyName* seen : mods)
      if (seen == m) return std::nullopt;
    mods.push_back(m);
  }

  const std::string_view last = parts->back();
  // Names are tried before characters, and letters are names in either case: "A" and "a" both give
  // 1E 9E without Shift. Only a character that names no key, such as "!", goes on to FindChar.
  const KeyName* key = FindName(last);
  if (!key && last.size() == 1) {
    bool shift = false;
    key = FindChar(last[0], shift);
    if (key && shift) {
      bool have_shift = false;
      // Either Shift already in the combination will do, so "RShift+!" gives 36 02 82 B6 with no
      // second Shift.
      for (const KeyName* m : mods) have_shift |= (m->code == kLeftShift || m->code == kRightShift);
      // An added Shift is pressed last and released first: "Ctrl+!" gives 1D 2A 02 82 AA 9D.
      if (!have_shift) mods.push_back(FindName("Shift"));
    }
  }
  if (!key) return std::nullopt;

  std::vector<uint8_t> out;
  for (const KeyName* m : mods) Make(out, *m);
  Make(out, *key);
  Break(out, *key);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) Break(out, **it);
  return out;
}

// Unlike KeyScanCodes, this tells upper case from lower: 'a' gives 1E 9E and 'A' gives 2A 1E 9E
// AA.
std::optional<std::vector<uint8_t>> TypeScanCodes(char c) {
  bool shift = false;
  const KeyName* key = FindChar(c, shift);
  if (!key) return std::nullopt;
  std::vector<uint8_t> out;
  if (shift) out.push_back(kLeftShift);
  Make(out, *key);
  Break(out, *key);
  // Shift is released after the key, so it is still down when the key's own codes arrive.
  if (shift) out.push_back(kLeftShift | kBreak);
  return out;
}

}  // namespace hosts
