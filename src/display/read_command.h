// The toolbar input of wavecap: ReadCommand waits for a key or a mouse click and returns a
// command code. It highlights the selected button, keeps the level indicators current while
// it waits, switches the pointer between arrow and hand at the toolbar's edge, and runs by
// itself the help viewer (F1), the measurement dialogs (F2, Shift+F2, F3, F4), the decoder
// setup (D, display/decoder_view.h) and the time cursor (display/time_cursor.h) that measures
// between two points of the traces.
#pragma once

#include <cstdint>
#include <string>

namespace display {

// Polls of the wait loop between two refreshes of the level indicators.
constexpr int kLevelRefreshPolls = 2000;
constexpr const char* kDefaultHelpFile = "wavecap.hlp";

// Codes that only keys give: the twins of buttons 5, 6, 3, 4, 7, and go to the start.
constexpr uint8_t kCodeZoomIn = 21, kCodeZoomOut = 22, kCodeLeft = 23, kCodeRight = 24;
constexpr uint8_t kCodeScan = 25, kCodeGoToStart = 26;

struct CommandInputState {
  std::string help_file = kDefaultHelpFile;  // what F1 opens
};
CommandInputState& CommandInput();
void ResetCommandInput();

// The help file F1 shows (the program may find it beside its executable).
void SetHelpFile(const std::string& name);

// Waits for the user and returns the command code: 1..14 for a button, 21..26 for a hot key.
// The code is also left in SelectedButton; for 21..26 the highlight it replaced is in
// SavedSelection. Clears Escaped on entry.
uint8_t ReadCommand();

}  // namespace display
