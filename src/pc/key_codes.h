// The key codes of the BIOS keyboard service: a plain key is its character code, an extended
// key is 0 followed by its scan code (the codes of F1..Ctrl+Home here).
#pragma once

namespace pc::keys {

constexpr int kBackspace = 8, kTab = 9, kEnter = 13, kCtrlZ = 26, kEsc = 27;
constexpr int kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
              kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kCtrlEnd = 117,
              kCtrlHome = 119;

}  // namespace pc::keys
