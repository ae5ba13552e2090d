// The text-mode window stack: overlapping windows that restore exactly what was below them,
// strictly last-in first-out, plus the library's window and box colours.
#pragma once

#include <cstdint>
#include <string>

namespace uilib {

// Window colours (frames, titles, the help viewer), set by InitWindows.
struct WindowColours {
  int text = 1, emphasis = 15, background = 7, marker_fg = 15, marker_bg = 5;
};
// Box colours (message boxes, text-mode list chooser), set by InitColours.
struct BoxColours {
  int normal_fg = 1, normal_bg = 7, highlight_fg = 15, highlight_bg = 1, message_fg = 5,
      scroll_fg = 15, scroll_bg = 3;
};

struct WindowStackState {
  struct Record;
  Record* top = nullptr;
  int count = 0;
  WindowColours win;
  BoxColours box;
  std::string memo_file;  // the directory memo of the file-selection dialog ("...\temp.dat")
};
WindowStackState& WindowStack();
void ResetWindowStack();  // frees every open window (tests)

void InitWindows();
void InitColours();
void OpenWindow(int x1, int y1, int x2, int y2, uint8_t framed, const std::string& title);
void CloseWindow();
void OpenBox(int x1, int y1, int x2, int y2, uint8_t framed, const std::string& title);
void CloseBox();
void CursorOff();
void CursorOn();
void CursorOnSmall();  // the help compiler's variant that always uses scan lines 11..13
void WriteAt(int col, int row, const std::string& cp437);
int OpenWindowCount();

}  // namespace uilib
