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

// Command codes: buttons 1..14; 21..28 only keys give: the twins of buttons 5, 6, 3, 4, 7, go
// to the start, and the two zoom keys of the zoomed-out view (display/overview.h).
enum Command : uint8_t {
  kCmdTrigger = 1,
  kCmdStart = 2,
  kCmdLeft = 3,
  kCmdRight = 4,
  kCmdZoomIn = 5,
  kCmdZoomOut = 6,
  kCmdScan = 7,
  kCmdTimebase = 8,
  kCmdLoad = 9,
  kCmdStore = 10,
  kCmdPrint = 11,
  kCmdByteCount = 12,
  kCmdSpeedInfo = 13,
  kCmdQuit = 14,
  kKeyZoomIn = 21,
  kKeyZoomOut = 22,
  kKeyLeft = 23,
  kKeyRight = 24,
  kKeyScan = 25,
  kKeyGoToStart = 26,
  kKeyZoomOutFurther = 27,  // O: one step out, past zoom 2 into the zoomed-out view
  kKeyWholeCapture = 28,    // W: the whole capture in the window
};

struct CommandInputState {
  std::string help_file = kDefaultHelpFile;  // what F1 opens
};
CommandInputState& CommandInput();
void ResetCommandInput();

// The help file F1 shows (the program may find it beside its executable).
void SetHelpFile(const std::string& name);

// Waits for the user and returns the command code: 1..14 for a button, 21..28 for a hot key.
// The code is also left in SelectedButton; for 21..28 the highlight it replaced is in
// SavedSelection. Clears Escaped on entry.
uint8_t ReadCommand();

}  // namespace display
