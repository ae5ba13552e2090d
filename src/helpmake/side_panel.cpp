// The side panel of the file-selection dialog: drive, directory and typed selection.
#include <algorithm>
#include <string>
#include <vector>

#include "helpmake/dialog_keys.h"
#include "helpmake/file_select.h"
#include "helpmake/popup_list.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/files.h"
#include "rtl/text.h"
#include "uilib/editors.h"
#include "uilib/lib_state.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace helpmake {

namespace {

constexpr int kPanelCol = 20;
constexpr int kFieldWidth = 12;

struct Label {
  int row;
  const char* text;
};
constexpr Label kLabels[] = {{5, "Laufwerk"}, {7, "Verzeichnis"}, {9, "Auswahl   : "}};

// n runs from 1 to 3. The window colours are set again on the way out, and the label redraw in
// TypeSelection relies on that.
void DrawLabel(int n, bool highlighted) {
  if (highlighted) UseMarkerColours();
  uilib::WriteAt(kPanelCol, kLabels[n - 1].row, kLabels[n - 1].text);
  UseWindowColours();
}

// Floppy drives the equipment word (interrupt 11h) reports.
int FloppyDrives() {
  pc::Regs r;
  pc::M().Int(0x11, r);
  // Bit 0 says whether there are floppy drives at all; bits 6 and 7 hold their number less one.
  // 41h gives 1 + 1 = 2, but 40h gives 0.
  return (r.ax & 1) ? ((r.ax >> 6) & 3) + 1 : 0;
}

// "Laufwerk": the drives DOS can select, each shown as its current directory.
void ChooseDrive() {
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  if (!dos) return;
  std::vector<int> drives;
  std::vector<std::string> entries;
  const bool two_floppies = FloppyDrives() >= 2;
  for (int d = 0; d < 26; ++d) {
    // With a single floppy drive DOS treats B: as another name for A:, so it is left out.
    if (!dos->DriveValid(d) || (d == 1 && !two_floppies)) continue;
    drives.push_back(d);
    // PopupList drops the last character of an entry, so the added blank keeps the path whole.
    // GetDir counts drives from 1, as 0 means the current one; SelectDrive counts from 0.
    entries.push_back(rtl::GetDir(d + 1) + " ");
  }
  const int chosen = PopupList(30, 13, entries);
  if (chosen >= 1) dos->SelectDrive(drives[static_cast<size_t>(chosen - 1)]);
  FileSelect().dir_changed = true;
  // Either flag makes DialogRound return the mask instead of the highlighted entry; dir_changed
  // also keeps IsChosenFile from ending the dialog.
  uilib::Lib().Escaped = true;
}

// "Verzeichnis": the components of the current path from the root; going up to one of them.
void ChooseDirectory() {
  const std::string path = rtl::GetDir(0);  // "C:\HELP\SUB"
  std::vector<std::string> entries = {path.substr(0, 3) + " "};
  for (size_t i = 3; i < path.size();) {
    const size_t end = std::min(path.find('\\', i), path.size());
    entries.push_back(path.substr(i, end - i) + " ");
    i = end + 1;
  }
  const int chosen = PopupList(30, 15, entries);
  rtl::IoChecksOff checks_off;
  // C:\HELP\SUB gives three entries: row 1 takes 3 - 1 = 2 steps up to the root, row 3 none.
  for (int up = static_cast<int>(entries.size()) - chosen; up > 0; --up) {
    rtl::ChDir("..");
    if (rtl::IOResult() != 0) break;
  }
  FileSelect().dir_changed = true;
}

// "Auswahl": a name or mask typed into a 12-character field; it becomes the mask.
void TypeSelection() {
  const auto& win = uilib::WindowStack().win;
  uilib::WriteAt(kPanelCol, kLabels[2].row, kLabels[2].text);
  uilib::CursorOn();
  std::string field(kFieldWidth, ' ');
  uilib::EditLineNoMouse(field, kPanelCol, 10, kFieldWidth, win.background, win.text, win.marker_bg,
                         win.marker_fg);
  uilib::CursorOff();
  UseWindowColours();
  const size_t from = field.find_first_not_of(' ');
  const size_t to = field.find_last_not_of(' ');
  // A blank field keeps the previous mask.
  if (from != std::string::npos) FileSelect().mask = field.substr(from, to - from + 1);
  // dir_changed is still false here, so the typed name of an existing file ends the dialog, while
  // *.TXT lists again.
  uilib::Lib().Escaped = true;
}

}  // namespace

void DrawSidePanel() {
  UseWindowColours();
  for (int n = 1; n <= 3; ++n) DrawLabel(n, false);
  uilib::WriteAt(kPanelCol, 11, "Joker <*> und <?>");
  const std::string& action = FileSelect().action;
  uilib::WriteAt(19, 13, "<Return> = " + (action.empty() ? "LADEN" : rtl::Cut(action, 8)));
  uilib::WriteAt(19, 14, "<Esc>    = ABBRUCH");
}

// Left and Enter are the only ways out; Esc is ignored here. After Enter the key loop in
// DialogRound ends too, whatever the chosen row did.
int SidePanel() {
  FileSelectState& st = FileSelect();
  st.panel_row = 1;
  DrawLabel(1, true);
  for (;;) {
    const int key = ReadDialogKey();
    if (key == kKeyUp && st.panel_row > 1) {
      DrawLabel(st.panel_row--, false);
      DrawLabel(st.panel_row, true);
    } else if (key == kKeyDown && st.panel_row < 3) {
      DrawLabel(st.panel_row++, false);
      DrawLabel(st.panel_row, true);
    } else if (key == kKeyLeft) {
      DrawLabel(st.panel_row, false);
      return kKeyLeft;
    } else if (key == kKeyEnter) {
      if (st.panel_row == 1) ChooseDrive();
      if (st.panel_row == 2) ChooseDirectory();
      if (st.panel_row == 3) TypeSelection();
      DrawLabel(st.panel_row, false);
      return kKeyEnter;
    }
  }
}

}  // namespace helpmake
