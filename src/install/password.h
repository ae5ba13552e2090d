// The password unit: the password file PWD, which hides the installed product's password among
// random filler characters, its masked entry field and the first-password dialog of the "pw"
// step.
//
// PWD is a text file of 150 lines of 30 characters. Two key cells hold PasswordKey (0..99) as
// two digits; character i of the password (1..8) lies in row PasswordKey + F + (8 - i), in a
// column drawn from the generator after re-seeding it with the fixed seed. Installed products
// read this format: it must stay as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace install {

// ---- the layout of PWD, fixed for writer and reader -----------------------------------------
inline constexpr int kPasswordRows = 150;
inline constexpr int kPasswordColumns = 30;
inline constexpr int kPasswordLength = 8;
// The key cells: tens and units of PasswordKey, in a row above the password area.
inline constexpr int kKeyRow = 3;
inline constexpr int kKeyTensColumn = 12;
inline constexpr int kKeyUnitsColumn = 13;
// F: the password area is rows PasswordKey + F .. PasswordKey + F + 7, that is 20..126.
inline constexpr int kAreaOffset = 20;
static_assert(kKeyRow < kAreaOffset && 99 + kAreaOffset + 7 <= kPasswordRows);
// The generator is a 32-bit linear congruential one, x := x * 1664525 + 1013904223, whose
// number below n is (x >> 16) mod n. Password columns are 1 + the number below 29 after
// re-seeding with this seed.
inline constexpr uint32_t kPasswordSeed = 0x1F2E3D4Cu;
inline constexpr uint32_t kRandomMultiplier = 1664525u;
inline constexpr uint32_t kRandomIncrement = 1013904223u;
// Filler characters: codes 30..253, never CR, LF or Ctrl-Z.
inline constexpr int kFillerFirst = 30;
inline constexpr int kFillerCount = 224;

struct PasswordState {
  std::array<std::string, kPasswordRows + 1> PasswordTable;  // rows 1..150, 30 characters each
  std::string CurrentPassword = std::string(kPasswordLength, ' ');
  uint32_t RandomState = 0;      // the generator
  bool PasswordEscaped = false;  // EnterPassword was left with Esc
  int PasswordLanguage = 0;      // English build: 1 English texts, 0 German texts
  std::string FileError;         // why PWD could not be read or written (the program ended)
};
PasswordState& Password();
void ResetPassword();

// The generator: re-seed, and the next number below n.
void Randomize(uint32_t seed);
uint32_t Random(uint32_t n);

// Table cell (row 1..150, column 1..30) as a character code.
uint8_t PasswordCell(int row, int column);
// PasswordKey as the key cells hold it; 0 when they are no two-digit number.
int PasswordKey();
// Writes PasswordKey (0..99) into the key cells.
void SetPasswordKey(int key);

// Fills the table with filler characters and a new PasswordKey from the system clock.
void BuildPasswordTable();
// Puts CurrentPassword into the password area that the key cells select.
void HidePassword();
// Reads CurrentPassword back from the table.
void ExtractPassword();
// Creates or replaces PWD in the current directory with the table's 150 rows.
void WritePasswordFile();
// The unit's start-up: reads PWD from the current directory, or creates it with
// DefaultPassword (after a short tone) when it cannot be opened; then ExtractPassword.
void LoadPasswordFile();
// Masked entry of up to 8 characters at column 2, row 2 of the current window.
std::string EnterPassword();
// The "pw" step's dialog: the new password twice, then PWD into the current directory.
void FirstPasswordDialog();

}  // namespace install
