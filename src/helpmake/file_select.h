// The file-selection dialog of the help compiler, "Datei wählen": a list of the current
// directory's subdirectories and matching files and a side panel to change the drive, go up
// the directory tree or type a name or mask. Keyboard only.
#pragma once

#include <string>
#include <vector>

namespace helpmake {

constexpr int kListRows = 15;

struct FileSelectState {
  std::vector<std::string> list;  // this round's entries (file_list.h)
  int first = 0;                  // index of the entry shown in list row 1
  int row = 1;                    // the highlighted list row, 1..kListRows
  int panel_row = 1;              // 1 "Laufwerk", 2 "Verzeichnis", 3 "Auswahl"
  std::string mask;
  std::string action;
  bool dir_changed = false;   // the drive or directory changed in this round
  std::string start_dir;      // the directory written to the memo, should it not read back
  bool memo_written = false;  // the memo is on the disk until the dialog reads it back
};
FileSelectState& FileSelect();
void ResetFileSelect();

// Runs the dialog: the full path (current directory with a backslash, then the name) of an
// existing file, or an empty text when it was left with Esc. The program is back in the
// directory it was in when the dialog started. The action word shows on the Return line.
std::string SelectFile(const std::string& mask, const std::string& action);

// ---- parts of the dialog (file_select.cpp, side_panel.cpp) ----------------------------------
// Sets the window colours, or the marker colours for highlighted texts.
void UseWindowColours();
void UseMarkerColours();
// The side panel, entered with Right: returns kKeyLeft (back to the list) or kKeyEnter (the
// round's key loop ends).
int SidePanel();
// Draws the side panel's labels and help lines.
void DrawSidePanel();

}  // namespace helpmake
