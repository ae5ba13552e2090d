#include "helpmake/file_select.h"

#include "helpmake/dialog_keys.h"
#include "helpmake/file_list.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/text.h"
#include "uilib/lib_state.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace helpmake {

namespace {

FileSelectState g_select;

constexpr int kWindowWidth = 37;  // the dialog's text window: screen columns 19..55
// The list region on the screen (columns 20..34, rows 8..22), from 0 for the BIOS scroll.
constexpr uint8_t kListTop = 7, kListLeft = 19, kListBottom = 21, kListRight = 33;

// ---- the directory memo ----------------------------------------------------------------------

void WriteMemo() {
  g_select.start_dir = rtl::GetDir(0);
  rtl::TextFile memo;
  rtl::Assign(memo, uilib::WindowStack().memo_file);
  rtl::Rewrite(memo);  // a memo that cannot be written ends the program (run-time error)
  rtl::WriteLn(memo, g_select.start_dir);
  rtl::Close(memo);
  // A program ended inside the dialog (Ctrl-C, a signal, a run-time error) leaves no memo.
  g_select.memo_written = true;
  rtl::AddExitProc([] {
    if (!g_select.memo_written) return;
    g_select.memo_written = false;
    rtl::IoChecksOff checks_off;
    rtl::Erase(uilib::WindowStack().memo_file);
    rtl::IOResult();
  });
}

// Reads the start directory back, deletes the memo and goes back there.
void RestoreStartDirectory() {
  rtl::IoChecksOff checks_off;
  std::string dir;
  rtl::TextFile memo;
  rtl::Assign(memo, uilib::WindowStack().memo_file);
  rtl::Reset(memo);
  if (rtl::IOResult() == 0) {
    rtl::ReadLn(memo, dir);
    rtl::Close(memo);
    rtl::Erase(uilib::WindowStack().memo_file);
  }
  g_select.memo_written = false;
  if (rtl::IOResult() != 0 || dir.empty()) dir = g_select.start_dir;
  rtl::ChDir(dir);
  rtl::IOResult();
}

// ---- the list --------------------------------------------------------------------------------

uint8_t WindowAttr() {
  const auto& win = uilib::WindowStack().win;
  return static_cast<uint8_t>(win.text + 16 * win.background);
}

// List row r (1..15): a space and the entry cut or padded to 14, then the divider.
void DrawListRow(int r, bool highlighted) {
  const size_t i = static_cast<size_t>(g_select.first + r - 1);
  const std::string text = ' ' + (i < g_select.list.size() ? rtl::Fit(g_select.list[i], kEntryShown)
                                                           : std::string(kEntryShown, ' '));
  if (highlighted) {
    UseMarkerColours();
    uilib::WriteAt(2, r + 2, text);
    UseWindowColours();
  } else {
    uilib::WriteAt(2, r + 2, text + "│"_cp437);
  }
}

// Moves the list region's lines by one through the BIOS video service: up (function 06h) or
// down (07h); the line that comes free is blank in the window colours.
void ScrollList(bool up) {
  pc::Regs r;
  r.ax = static_cast<uint16_t>((up ? 0x06 : 0x07) << 8 | 1);
  r.set_bh(WindowAttr());
  r.set_ch(kListTop);
  r.set_cl(kListLeft);
  r.set_dh(kListBottom);
  r.set_dl(kListRight);
  pc::M().Int(0x10, r);
}

int Count() {
  return static_cast<int>(g_select.list.size());
}

void MoveUp() {
  if (g_select.row > 1) {
    DrawListRow(g_select.row, false);
    --g_select.row;
  } else if (g_select.first > 0) {
    DrawListRow(1, false);
    ScrollList(false);
    --g_select.first;
  } else {
    return;
  }
  DrawListRow(g_select.row, true);
}

void MoveDown() {
  if (g_select.first + g_select.row >= Count()) return;  // on the last entry
  if (g_select.row < kListRows) {
    DrawListRow(g_select.row, false);
    ++g_select.row;
  } else {
    DrawListRow(kListRows, false);
    ScrollList(true);
    ++g_select.first;
  }
  DrawListRow(g_select.row, true);
}

// PgUp: to row 1 step by step, or, on row 1 already, up to 15 lines further; PgDn alike.
void PageUp() {
  const bool on_top = g_select.row == 1;
  for (int i = 0; i < kListRows && (on_top || g_select.row > 1); ++i) MoveUp();
}
void PageDown() {
  const bool on_bottom = g_select.row == kListRows;
  for (int i = 0; i < kListRows && (on_bottom || g_select.row < kListRows); ++i) MoveDown();
}

void DrawRound() {
  UseWindowColours();
  uilib::ClearWindow();
  uilib::WriteAt(1, 1, rtl::Cut(' ' + uilib::CurrentDirectory() + g_select.mask, kWindowWidth));
  uilib::WriteAt(1, 2, "────────────────┬───────────────────"_cp437);
  for (int r = 1; r <= kListRows; ++r) DrawListRow(r, false);
  DrawSidePanel();
  if (!g_select.list.empty()) DrawListRow(1, true);
}

// Enters a directory of the list; false when DOS refuses.
bool EnterDirectory(const std::string& name) {
  rtl::IoChecksOff checks_off;
  rtl::ChDir(name);
  return rtl::IOResult() == 0;
}

// One round: builds and shows the list, reads keys; returns the name chosen, the mask to list
// again, or an empty text for Esc.
std::string DialogRound() {
  uilib::Lib().Escaped = false;
  g_select.list = BuildFileList(g_select.mask);
  g_select.first = 0;
  g_select.row = 1;
  DrawRound();
  g_select.dir_changed = false;
  int key = g_select.list.empty() ? kKeyRight : ReadDialogKey();
  for (;;) {
    if (key == kKeyEsc) return "";
    if (key == kKeyUp) MoveUp();
    if (key == kKeyDown) MoveDown();
    if (key == kKeyPgUp) PageUp();
    if (key == kKeyPgDn) PageDown();
    if (key == kKeyRight) key = SidePanel();
    if (key == kKeyEnter) break;
    key = ReadDialogKey();
  }
  // A changed drive or directory, or a typed selection (marked by Escaped), lists again.
  if (g_select.dir_changed || uilib::Lib().Escaped || g_select.list.empty()) return g_select.mask;
  const std::string& entry = g_select.list[static_cast<size_t>(g_select.first + g_select.row - 1)];
  if (!IsDirectoryEntry(entry)) return entry;
  EnterDirectory(EntryName(entry));
  g_select.dir_changed = true;
  return g_select.mask;
}

// The outer loop ends on an existing file named without wildcards, in an unchanged directory.
bool IsChosenFile(const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) return false;
  if (IsDirectoryEntry(name) || g_select.dir_changed) return false;
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  pc::dos::SearchRec rec;
  return dos && dos->FindFirst(name, 0, rec) == 0;
}

// The full path of a name given relative to the current directory (or with its own path).
std::string FullPath(const std::string& name) {
  if (name.size() >= 2 && name[1] == ':') return name;
  if (!name.empty() && name[0] == '\\') return uilib::CurrentDirectory().substr(0, 2) + name;
  return uilib::CurrentDirectory() + name;
}

}  // namespace

FileSelectState& FileSelect() {
  return g_select;
}
void ResetFileSelect() {
  g_select = FileSelectState{};
}

void UseWindowColours() {
  const auto& win = uilib::WindowStack().win;
  uilib::SetTextColour(win.text);
  uilib::SetTextBackground(win.background);
}

void UseMarkerColours() {
  const auto& win = uilib::WindowStack().win;
  uilib::SetTextColour(win.marker_fg);
  uilib::SetTextBackground(win.marker_bg);
}

std::string SelectFile(const std::string& mask, const std::string& action) {
  g_select = FileSelectState{};
  g_select.mask = mask;
  g_select.action = action;
  uilib::CursorOff();
  WriteMemo();
  uilib::OpenWindow(19, 6, 57, 24, 0, "");
  uilib::SetTextBackground(0);
  uilib::ClearWindow();
  uilib::OpenWindow(18, 5, 56, 23, 1, "Datei wählen"_cp437);
  std::string result;
  do {
    result = DialogRound();
  } while (!result.empty() && !IsChosenFile(result));
  const std::string path = result.empty() ? "" : FullPath(result);
  uilib::CloseWindow();
  uilib::CloseWindow();
  RestoreStartDirectory();
  uilib::CursorOnSmall();
  return path;
}

}  // namespace helpmake
