#include "install/password.h"

#include "install/settings.h"
#include "install/steps.h"
#include "install/texts.h"
#include "pc/key_codes.h"
#include "pc/machine.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/temp_file.h"
#include "rtl/text.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace install {

namespace {

// A run's state: the table all spaces, no password typed yet.
PasswordState Fresh() {
  PasswordState s;
  for (int r = 1; r <= kPasswordRows; ++r) s.PasswordTable[r] = std::string(kPasswordColumns, ' ');
  return s;
}

PasswordState g_password = Fresh();

constexpr const char* kPasswordFile = "PWD";
constexpr const char* kPasswordTempStem = "PWD";  // PWD.$$$ or the first free PWD.$nn
using pc::keys::kBackspace, pc::keys::kCtrlZ, pc::keys::kEnter, pc::keys::kEsc;
// Typed characters that would break PWD's line structure and lose the password.
constexpr uint8_t kCtrlJ = 10;

// The dialog's texts in the language PasswordLanguage picks.
struct DialogTexts {
  const char* title;
  const char* repeat;
  const char* mismatch;
  const char* wait;
};
constexpr DialogTexts kGermanBuild{" Erstes Passwort ", " Bitte noch einmal",
                                   " Fehler, bitte noch einmal", " Bitte warten "};
constexpr DialogTexts kEnglishEnglish{"< First Password >", " Once more please",
                                      " Error, once more please  ", " Please wait "};
constexpr DialogTexts kEnglishGerman{"< Erstes Passwort >", " Bitte noch einmal",
                                     " Fehler, bitte noch einmal", " Bitte warten "};

const DialogTexts& Dialog() {
  if (!kEnglish) return kGermanBuild;
  return g_password.PasswordLanguage == 1 ? kEnglishEnglish : kEnglishGerman;
}

// PWD could not be read or written: a box that names it, a key, exit code 1.
[[noreturn]] void PasswordFileError(bool writing) {
  const char* text =
      kEnglish
          ? (writing ? "Error writing the file PWD" : "Error reading the file PWD")
          : (writing ? "Fehler beim Schreiben der Datei PWD" : "Fehler beim Lesen der Datei PWD");
  g_password.FileError = text;
  uilib::CursorOn();
  uilib::OpenWindow(15, 10, 65, 16, 1, "");
  uilib::SetTextColour(Install().InstallTextColour);
  uilib::SetTextBackground(Install().InstallBackColour);
  uilib::ClearWindow();
  uilib::WriteAt(2, 2, text);
  uilib::WriteAt(2, 4, Texts().key_prompt);
  if (uilib::ReadKey() == 0) uilib::ReadKey();
  uilib::CloseWindow();
  rtl::Halt(1);
}

// The system clock: hundredths of the second and the whole time of day in hundredths.
void ClockNow(int& hundredths, uint32_t& day_hundredths) {
  pc::Regs r;
  r.ax = 0x2C00;
  pc::M().Int(0x21, r);
  hundredths = r.dl();
  day_hundredths = ((r.ch() * 60u + r.cl()) * 60u + r.dh()) * 100u + r.dl();
}

void WindowColours() {
  uilib::SetTextColour(uilib::WindowStack().win.text);
  uilib::SetTextBackground(uilib::WindowStack().win.background);
}

// The row of password character i (1..8) for the key in the key cells.
int AreaRow(int i) {
  return PasswordKey() + kAreaOffset + (kPasswordLength - i);
}

}  // namespace

PasswordState& Password() {
  return g_password;
}
void ResetPassword() {
  g_password = Fresh();
}

void Randomize(uint32_t seed) {
  g_password.RandomState = seed;
}

uint32_t Random(uint32_t n) {
  g_password.RandomState = g_password.RandomState * kRandomMultiplier + kRandomIncrement;
  return n == 0 ? 0 : (g_password.RandomState >> 16) % n;
}

uint8_t PasswordCell(int row, int column) {
  return static_cast<uint8_t>(g_password.PasswordTable[row][column - 1]);
}

int PasswordKey() {
  const char tens = static_cast<char>(PasswordCell(kKeyRow, kKeyTensColumn));
  const char units = static_cast<char>(PasswordCell(kKeyRow, kKeyUnitsColumn));
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return 0;
  return (tens - '0') * 10 + (units - '0');
}

void SetPasswordKey(int key) {
  std::string& row = g_password.PasswordTable[kKeyRow];
  row[kKeyTensColumn - 1] = static_cast<char>('0' + key / 10 % 10);
  row[kKeyUnitsColumn - 1] = static_cast<char>('0' + key % 10);
}

void BuildPasswordTable() {
  int hundredths = 0;
  uint32_t now = 0;
  ClockNow(hundredths, now);
  Randomize(now);
  for (int r = 1; r <= kPasswordRows; ++r) {
    std::string& row = g_password.PasswordTable[r];
    row.assign(kPasswordColumns, ' ');
    for (char& c : row) c = static_cast<char>(kFillerFirst + Random(kFillerCount));
  }
  ClockNow(hundredths, now);
  SetPasswordKey(hundredths);
}

void HidePassword() {
  Randomize(kPasswordSeed);
  for (int i = kPasswordLength; i >= 1; --i) {
    const int column = 1 + static_cast<int>(Random(kPasswordColumns - 1));
    g_password.PasswordTable[AreaRow(i)][column - 1] = g_password.CurrentPassword[i - 1];
  }
}

void ExtractPassword() {
  g_password.CurrentPassword.assign(kPasswordLength, ' ');
  Randomize(kPasswordSeed);
  for (int i = kPasswordLength; i >= 1; --i) {
    const int column = 1 + static_cast<int>(Random(kPasswordColumns - 1));
    g_password.CurrentPassword[i - 1] = static_cast<char>(PasswordCell(AreaRow(i), column));
  }
}

void WritePasswordFile() {
  bool failed = false;
  {
    // The table goes to a temporary file that replaces PWD only once it is complete: a
    // write that fails leaves an older PWD as it was and no temporary file.
    const rtl::IoChecksOff checks;  // file errors come back through IOResult
    rtl::TempFile temp(kPasswordFile, kPasswordTempStem);
    rtl::TextFile f;
    bool created = false;
    if (temp.ok()) {
      rtl::Assign(f, temp.name());
      rtl::Rewrite(f);
      created = rtl::IOResult() == 0;
    }
    if (created) temp.Created();
    for (int r = 1; created && r <= kPasswordRows; ++r)
      rtl::WriteLn(f, g_password.PasswordTable[r]);
    rtl::Close(f);
    failed = rtl::IOResult() != 0 || !created;
    // No temporary file: its creation was answered Ignore in the critical-error box and the
    // table went nowhere, as it would have without one; an older PWD stays.
    if (created && !failed && !uilib::FileExists(temp.name())) return;
    if (created && !failed) {
      rtl::Erase(kPasswordFile);
      const int gone = rtl::IOResult();
      failed = gone != 0 && gone != 2;
      if (!failed) {
        rtl::RenameFile(temp.name(), kPasswordFile);
        const bool renamed = rtl::IOResult() == 0;
        // Either way the file is kept: in place, or as the only copy of the new table.
        temp.Keep();
        if (!renamed) PasswordFileError(true);
        return;
      }
    }
    if (created && failed) {
      rtl::Close(f);
      rtl::IOResult();
      temp.Remove();
    }
  }
  if (failed) PasswordFileError(true);
}

void LoadPasswordFile() {
  bool opened = false, failed = false;
  {
    const rtl::IoChecksOff checks;  // file errors come back through IOResult
    rtl::TextFile f;
    rtl::Assign(f, kPasswordFile);
    rtl::Reset(f);
    opened = rtl::IOResult() == 0;
    if (opened) {
      std::string line;
      for (int r = 1; r <= kPasswordRows; ++r) {
        rtl::ReadLn(f, line, kPasswordColumns);
        g_password.PasswordTable[r] = rtl::Fit(line, kPasswordColumns);
      }
      rtl::Close(f);
      failed = rtl::IOResult() != 0;
    }
  }
  if (failed) PasswordFileError(false);
  if (!opened) {
    uilib::Sound(100);
    uilib::Delay(20);
    uilib::NoSound();
    g_password.CurrentPassword = PasswordSetting(Settings().DefaultPassword);
    BuildPasswordTable();
    HidePassword();
    WritePasswordFile();
  }
  ExtractPassword();
}

std::string EnterPassword() {
  uilib::CursorOn();
  WindowColours();
  std::string text(kPasswordLength, ' ');
  int p = 1;
  uilib::WriteAt(2, 2, text);
  uilib::GotoXY(2, 2);
  for (;;) {
    uint8_t key = static_cast<uint8_t>(uilib::ReadKey());
    if (key == kEsc) {
      g_password.PasswordEscaped = true;
      return text;
    }
    if (key == 0) key = static_cast<uint8_t>(uilib::ReadKey());
    if (key == kCtrlJ || key == kCtrlZ) continue;  // refused: ignored like an unknown key
    const bool ordinary = key != kEnter && key != kBackspace;
    if (p < kPasswordLength && ordinary) {
      uilib::WriteText("*");
      text[p - 1] = static_cast<char>(key);
      ++p;
    } else if (p > 1 && key == kBackspace) {
      uilib::GotoXY(uilib::WhereX() - 1, uilib::WhereY());
      uilib::WriteText(" ");
      text[p - 2] = ' ';
      --p;
      uilib::GotoXY(uilib::WhereX() - 1, uilib::WhereY());
    } else if (p == kPasswordLength && ordinary) {
      // The eighth character can be replaced any number of times: the cursor stays.
      const int col = uilib::WhereX();
      uilib::WriteText("*");
      text[p - 1] = static_cast<char>(key);
      uilib::GotoXY(col, uilib::WhereY());
    }
    if (key == kEnter) return text;
  }
}

void FirstPasswordDialog() {
  const DialogTexts& t = Dialog();
  uilib::OpenWindow(29, 11, 52, 14, 0, "");
  uilib::SetTextBackground(0);
  uilib::ClearWindow();
  uilib::OpenWindow(28, 10, 51, 13, 1, t.title);
  WindowColours();
  uilib::ClearWindow();
  std::string first, second;
  do {
    first = EnterPassword();
    uilib::WriteAt(1, 1, t.repeat);
    second = EnterPassword();
    if (first != second) uilib::WriteAt(1, 1, t.mismatch);
  } while (first != second);
  uilib::WriteAt(1, 2, t.wait);
  g_password.CurrentPassword = second;
  BuildPasswordTable();
  HidePassword();
  WritePasswordFile();
  uilib::CloseWindow();
  uilib::CloseWindow();
}

}  // namespace install
