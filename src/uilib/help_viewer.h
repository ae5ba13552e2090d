// The help viewer: pages through a help file of 73-byte records in a window over the screen and
// searches it. wavecap picks the text-mode or the graphics-mode viewer by the video mode; the
// installer has the text-mode viewer with its own box for a missing file.
#pragma once

#include <string>

#include "uilib/help_core.h"

namespace uilib {

// Text-mode page: 18 rows; the window's text area is screen columns 4..76, rows 4..21.
constexpr int kHelpTextRows = 18;
constexpr int kHelpHitRow = 10;  // row of a search hit that is not near the top

struct HelpViewerState {
  HelpView view;         // paging and search state of the call that runs now
  bool running = false;  // a viewer call is showing its page loop
};
HelpViewerState& HelpViewer();
void ResetHelpViewer();

// wavecap: the graphics viewer when the screen is in a graphics mode, else the text viewer.
// The colours are those of the text-mode window (wavecap passes 1 and 7).
void ShowHelp(const std::string& fileName, int textColour, int backColour);
// The installer's text viewer: a missing file shows its own "<Fehler>" box, and leaving the
// viewer with Esc sets Escaped.
void ShowHelpInstall(const std::string& fileName, int textColour, int backColour);
// The graphics-mode viewer (English captions), graphics screen open.
void ShowHelpGraphics(const std::string& fileName);

}  // namespace uilib
