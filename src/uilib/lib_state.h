// State the library shares with the programs: the cancel flag, the monochrome flag, the last key
// of a box, the editors' exit flags and insert switch, and the shared input text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace uilib {

struct LibState {
  bool Escaped = false;     // a dialog, editor, list or box was cancelled (or a box closed)
  bool MonoScreen = false;  // monochrome colours
  uint8_t LastKey = 0;      // the last key read by a box
  bool InsertMode = false;  // the editors' insert/overwrite switch (overwrite at start)
  std::string InputText;    // at most 100 characters, the field text of input boxes and searches
  // Exit flags of the line editors.
  bool Confirmed = false, HelpKey = false, ExitFKey = false;
  std::array<bool, 11> FKeyPressed{};  // 1..10
  bool ExitUp = false, ExitDown = false, ExitPgUp = false, ExitPgDn = false;
  bool ExitCtrlHome = false, ExitCtrlEnd = false, ExitTab = false;
};
LibState& Lib();
void ResetLib();

}  // namespace uilib
