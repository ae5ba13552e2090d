// The analyser's command loop: it draws the main screen, shows the last capture, and then
// turns command codes from ReadCommand into the commands, with all the arithmetic on the view
// of the capture shown (ViewPosition, ZoomFactor, MaxViewPosition).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "acquisition/capture_engine.h"
#include "analyser/shared_state.h"
#include "display/read_command.h"

namespace acquisition {

// Command codes: display::Command (buttons 1..14, hot keys 21..28).
using enum display::Command;

// Constants of the view arithmetic.
constexpr int kWidthForMaximum = 445;   // samples visible = 445 div ZoomFactor
constexpr int kWidthForCentring = 455;  // shift on zoom = 455 div (2 x new ZoomFactor)
constexpr int kZoomInBelow = 50;        // zoom in only while ZoomFactor < 50
constexpr int kZoomOutAbove = 2;        // zoom out only while ZoomFactor > 2
constexpr int kTriggerViewPosition =
    analyser::kPreTriggerLast - 1;  // 254: after a capture and at start

// The last first sample of a capture of `length` samples at `zoom`: length - 445 div zoom + 1,
// and 0 for a capture shorter than the window (so Right cannot scroll past its end).
uint16_t MaxViewPositionFor(uint16_t length, uint8_t zoom);
// Samples that Left and Right move: 50 below zoom 4, 25 below 8, else 1.
int ScrollStep(uint8_t zoom);
// Samples Left and Right move at a zoomed-out level (display/overview.h): a fixed share of
// the window.
int64_t OverviewScrollStep(int level);
// Half the window in samples, at a zoomed-out level or else at `zoom`.
int64_t HalfWindow(int level, uint8_t zoom);

// The button a hot key stands for (21..25 -> 5, 6, 3, 4, 7); any other code unchanged.
uint8_t ButtonOfHotKey(uint8_t code);
// Whether the loop shows a command as a pressed button (codes 1..10, 12, 13).
bool ShowsButtonFeedback(uint8_t code);

// Draws the main screen and runs commands until Quit; then returns (ShutDown follows).
void RunCommandLoop();
// The start of the loop: main screen, "log_data" when it is a capture, the title line.
void StartCommandLoop();
// One turn: the view limit, ReadCommand, the command. False after Quit.
bool CommandLoopTurn();
// Runs one command code as the loop does after ReadCommand (hot keys included, with the button
// feedback). False for Quit.
bool RunCommand(uint8_t code);

// What the loop hands to Start: the time dialog, asked when no Timebase is set (without it the
// capture runs at the fastest rate), and the box told after a capture with too many late reads
// (TooManyLate). The program starts with both; ResetCapture leaves them out.
struct StartDialogs {
  std::function<double(double)> ask_timebase;
  std::function<void(const ReadTiming&)> tell_late;
};
StartDialogs& CaptureDialogs();
// Forgets the last capture and Start's dialogs.
void ResetCapture();

// The capture just written to `name` made the one shown, from the trigger on, with the view
// buttons on.
void ShowNewCapture(const std::string& name);

// The commands of the loop itself.
void StartCommand();
void LeftCommand();
void RightCommand();
void ZoomInCommand();
void ZoomOutCommand();
void ScanCommand();
void GoToStartCommand();
// The zoomed-out view: a level (0: back to ZoomFactor 2) limited to the one that shows the
// capture whole, keeping the sample in the middle of the window, then the redraw.
void SetOverviewLevel(int level);
// O: one step out; above zoom 2 the step of Zoom -, from 2 on the zoomed-out levels, halving
// the pixels a sample each time until the whole capture fits the window.
void ZoomOutFurtherCommand();
// W: the whole capture in the window, from its first sample.
void WholeCaptureCommand();

// Sets ButtonEnabled 3..7 and redraws those buttons.
void SetViewButtons(bool enabled);
// Whether the view buttons are enabled, that is, whether a capture is shown.
bool ViewButtonsEnabled();

}  // namespace acquisition
