#include "helpmake/popup_list.h"

#include <algorithm>

#include "helpmake/dialog_keys.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace helpmake {

namespace {

void DrawRow(const std::vector<std::string>& entries, int row, int width, bool highlighted) {
  const auto& win = uilib::WindowStack().win;
  uilib::SetTextColour(highlighted ? win.marker_fg : win.text);
  uilib::SetTextBackground(highlighted ? win.marker_bg : win.background);
  const std::string& e = entries[static_cast<size_t>(row - 1)];
  // Short of the window's last column, so that the text window neither wraps nor scrolls.
  std::string shown = e.substr(0, e.empty() ? 0 : e.size() - 1);
  shown.resize(static_cast<size_t>(std::max(width - 1, 1)), ' ');
  uilib::WriteAt(1, row, shown);
}

}  // namespace

int PopupList(int col, int row, const std::vector<std::string>& entries) {
  if (entries.empty()) return 0;
  size_t longest = 0;
  for (const std::string& e : entries) longest = std::max(longest, e.size());
  const int x2 = std::min(col + static_cast<int>(longest) + 1, 80);
  const int y2 = std::min(row + static_cast<int>(entries.size()) + 1, 25);
  const auto& win = uilib::WindowStack().win;
  uilib::OpenWindow(col, row, x2, y2, 1, "");
  uilib::SetTextColour(win.text);
  uilib::SetTextBackground(win.background);
  uilib::ClearWindow();
  const int width = x2 - col - 1;
  // Rows that fit in the window; the bottom border row of a window three rows high is not one.
  const int rows = std::min(static_cast<int>(entries.size()), std::max(y2 - row - 1, 1));
  for (int r = 1; r <= rows; ++r) DrawRow(entries, r, width, r == 1);
  int chosen = 1;
  for (;;) {
    const int key = ReadDialogKey();
    if (key == kKeyEnter) break;
    const int to = key == kKeyUp ? chosen - 1 : key == kKeyDown ? chosen + 1 : chosen;
    if (to < 1 || to > rows || to == chosen) continue;
    DrawRow(entries, chosen, width, false);
    chosen = to;
    DrawRow(entries, chosen, width, true);
  }
  uilib::CloseWindow();
  return chosen;
}

}  // namespace helpmake
