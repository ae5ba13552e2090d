/*
 * Turns command codes into changes of the shared view state and redraws the traces after them.
 * Each turn recomputes the highest view position, pulls the current one back to it, reads a code
 * and runs it; a hot key is first mapped to its button, so both take the same path. Two scales
 * exist: at overview level 0 the arithmetic uses ZoomFactor, above it the samples per column of
 * that level. Commands may leave MaxViewPosition out of date, because the next turn puts it right
 * before another code is read.
 */
#include "acquisition/command_loop.h"

#include <algorithm>

#include "acquisition/capture.h"
#include "acquisition/settings_dialogs.h"
#include "acquisition/startup.h"
#include "analyser/capture_file.h"
#include "analyser/shared_state.h"
#include "display/file_chooser.h"
#include "display/hardcopy.h"
#include "display/main_screen.h"
#include "display/overview.h"
#include "display/read_command.h"
#include "display/traces.h"
#include "pc/graphics.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/services.h"

namespace acquisition {

namespace {

// ResetCapture replaces both with empty functions, so tell_late is tested before it is called.
StartDialogs g_dialogs = {AskTimebase, ShowLateCapture};

constexpr int kFirstViewButton = kCmdLeft;
constexpr int kLastViewButton = kCmdScan;
constexpr int kPointerInset = 10;  // the pointer goes to the button's corner + 10, + 10

void SolidFillGrey() {
  if (pc::Graphics* g = uilib::Gfx()) g->SetFill(pc::kFillSolid, 7);
}

analyser::ViewState& View() {
  return analyser::Analyser().view;
}

void ShowTraces() {
  display::DrawView();
}

int OverviewLevel() {
  return display::Overview().level;
}

// The capture just made current is shown from the trigger on, with the view buttons on.
void ShowFromTrigger() {
  View().ViewPosition = kTriggerViewPosition;
  ShowTraces();
  SetViewButtons(true);
}

// The limit depends on CaptureLength, ZoomFactor and the overview level, so it has to be worked
// out after a change to one of them and before LimitToMax.
void UpdateMaxViewPosition() {
  analyser::ViewState& v = View();
  if (OverviewLevel() > 0)
    v.MaxViewPosition =
        static_cast<uint16_t>(display::OverviewMaxPosition(v.CaptureLength, OverviewLevel()));
  else
    v.MaxViewPosition = MaxViewPositionFor(v.CaptureLength, v.ZoomFactor);
}

// Guards the upper end only; a command that subtracts from ViewPosition has to stop at 0 itself.
void LimitToMax() {
  analyser::ViewState& v = View();
  if (v.ViewPosition > v.MaxViewPosition) v.ViewPosition = v.MaxViewPosition;
}

// The inverted square over a button while its command runs (fill colour 7).
void InvertButton(uint8_t n) {
  const display::ToolbarState& t = display::Toolbar();
  uilib::XorBar(t.ButtonX[n], t.ButtonY[n], t.ButtonX[n] + display::kButtonSize,
                t.ButtonY[n] + display::kButtonSize);
}

// A key that stands for no button puts back the highlight it replaced.
void RestoreSelection() {
  display::ToolbarState& t = display::Toolbar();
  t.SelectedButton = t.SavedSelection;
}

void RunCommandBody(uint8_t code) {
  switch (code) {
    case kCmdStart:
      StartCommand();
      break;
    case kCmdLeft:
      LeftCommand();
      break;
    case kCmdRight:
      RightCommand();
      break;
    case kCmdZoomIn:
      ZoomInCommand();
      break;
    case kCmdZoomOut:
      ZoomOutCommand();
      break;
    case kCmdScan:
      ScanCommand();
      break;
    case kCmdSpeedInfo:
      ShowSpeedInfo();
      break;
    case kKeyGoToStart:
      GoToStartCommand();
      break;
    case kKeyZoomOutFurther:
      RestoreSelection();
      ZoomOutFurtherCommand();
      break;
    case kKeyWholeCapture:
      RestoreSelection();
      WholeCaptureCommand();
      break;
    case kCmdTrigger:
      TriggerCommand();
      break;
    case kCmdTimebase:
      TimebaseCommand();
      break;
    case kCmdByteCount:
      ByteCountCommand();
      break;
    case kCmdLoad:
      display::LoadCommand();
      break;
    case kCmdStore:
      display::StoreCommand();
      break;
    case kCmdPrint:
      display::PrintCommand();
      break;
    default:
      break;  // codes without a command do nothing
  }
}

}  // namespace

// Integer division throughout: at level 0 and zoom 2 this is 455 / 4 = 113 samples, at zoom 4 it
// is 56; on a zoomed-out level it is 227 times the samples per column.
int64_t HalfWindow(int level, uint8_t zoom) {
  return level > 0 ? kWidthForCentring / 2 * display::SamplesPerColumn(level)
                   : kWidthForCentring / (2 * zoom);
}

uint16_t MaxViewPositionFor(uint16_t length, uint8_t zoom) {
  // Computed as a signed int so that a short capture goes negative instead of wrapping: at zoom 2,
  // length 1000 gives 1000 - 222 + 1 = 779, while length 100 gives -121 and so 0. A zoom of 0
  // would divide by zero.
  const int max = static_cast<int>(length) - kWidthForMaximum / zoom + 1;
  return max < 0 ? 0 : static_cast<uint16_t>(max);
}

int ScrollStep(uint8_t zoom) {
  return zoom < 4 ? 50 : zoom < 8 ? 25 : 1;
}

uint8_t ButtonOfHotKey(uint8_t code) {
  switch (code) {
    case kKeyZoomIn:
      return kCmdZoomIn;
    case kKeyZoomOut:
      return kCmdZoomOut;
    case kKeyLeft:
      return kCmdLeft;
    case kKeyRight:
      return kCmdRight;
    case kKeyScan:
      return kCmdScan;
    default:
      return code;
  }
}

bool ShowsButtonFeedback(uint8_t code) {
  return code >= kCmdTrigger && code <= kCmdSpeedInfo && code != kCmdPrint;
}

bool ViewButtonsEnabled() {
  // One button answers for the whole group, since SetViewButtons gives them all the same state.
  return display::Toolbar().ButtonEnabled[kFirstViewButton] == 1;
}

void SetViewButtons(bool enabled) {
  display::ToolbarState& t = display::Toolbar();
  for (int n = kFirstViewButton; n <= kLastViewButton; ++n) t.ButtonEnabled[n] = enabled ? 1 : 0;
  for (int n = kFirstViewButton; n <= kLastViewButton; ++n) display::DrawButton(n);
}

StartDialogs& CaptureDialogs() {
  return g_dialogs;
}

void ResetCapture() {
  ResetCaptureEngine();
  g_dialogs = StartDialogs{};
}

void ShowNewCapture(const std::string& name) {
  analyser::ViewState& v = View();
  v.CaptureLength = analyser::CaptureLengthOf(name);
  v.CaptureFileName = name;
  ShowFromTrigger();
}

// The view goes back to its defaults before the capture runs. CaptureFileName is changed only once
// the run has succeeded, so after an abort it still names the earlier capture.
void StartCommand() {
  analyser::ViewState& v = View();
  v.ViewPosition = 0;
  v.ZoomFactor = analyser::kDefaultZoom;
  display::ResetOverview();
  display::DrawTraceGrid(0);
  const CaptureRun run = Capture(g_dialogs.ask_timebase);
  if (!uilib::Lib().Escaped) {
    ShowNewCapture(analyser::kCaptureFile);
    // Too many late reads: the user is told before looking at the traces.
    if (g_dialogs.tell_late && TooManyLate(run.timing)) g_dialogs.tell_late(run.timing);
  } else if (analyser::CheckCaptureFile(v.CaptureFileName)) {
    // Aborted: the capture shown before comes back; without one the trace area stays empty.
    ShowFromTrigger();
  }
  SolidFillGrey();
}

void LeftCommand() {
  analyser::ViewState& v = View();
  if (v.ViewPosition > 0) {
    v.ViewPosition -=
        OverviewLevel() > 0 ? OverviewScrollStep(OverviewLevel()) : ScrollStep(v.ZoomFactor);
    // ViewPosition is signed, so a step past the start shows as a negative number: from 30 at zoom
    // 2 the step of 50 gives -20, which becomes 0.
    if (v.ViewPosition < 0) v.ViewPosition = 0;
    LimitToMax();
  }
  ShowTraces();
}

void RightCommand() {
  analyser::ViewState& v = View();
  if (v.ViewPosition < v.MaxViewPosition) {
    v.ViewPosition +=
        OverviewLevel() > 0 ? OverviewScrollStep(OverviewLevel()) : ScrollStep(v.ZoomFactor);
    // The last step may be a short one: with a maximum of 779, a step of 50 from 750 reaches 800
    // and is cut to 779.
    LimitToMax();
  }
  ShowTraces();
}

void ZoomInCommand() {
  analyser::ViewState& v = View();
  if (OverviewLevel() > 0) {
    SetOverviewLevel(OverviewLevel() - 1);
  } else if (v.ZoomFactor < kZoomInBelow) {
    v.ZoomFactor = static_cast<uint8_t>(v.ZoomFactor * 2);
    // Uses the zoom already doubled: from 2 to 4 the start moves on by 455 / 8 = 56 samples, about
    // the difference between the old half window (113) and the new (56), so the middle stays in
    // place.
    v.ViewPosition += kWidthForCentring / (2 * v.ZoomFactor);
    // A higher zoom shows fewer samples and so allows a later start; limiting against the old
    // maximum could pull the view back needlessly.
    UpdateMaxViewPosition();
    LimitToMax();
  }
  ShowTraces();
}

void ZoomOutCommand() {
  analyser::ViewState& v = View();
  if (OverviewLevel() > 0) {
    // This cannot call back and forth without end: ZoomOutFurtherCommand returns here only at
    // level 0, and this branch needs a level above 0.
    ZoomOutFurtherCommand();
    return;
  }
  if (v.ZoomFactor > kZoomOutAbove) {
    v.ZoomFactor = static_cast<uint8_t>(v.ZoomFactor / 2);
    v.ViewPosition -= kWidthForCentring / (2 * v.ZoomFactor);
    if (v.ViewPosition < 0) v.ViewPosition = 0;
  }
  ShowTraces();  // the limit to MaxViewPosition follows at the start of the next turn
}

void ScanCommand() {
  analyser::ViewState& v = View();
  if (OverviewLevel() > 0)
    v.ViewPosition = static_cast<int32_t>(display::OverviewScan(v.ViewPosition));
  else
    v.ViewPosition = display::ScanForward(v.CaptureFileName, static_cast<uint16_t>(v.ViewPosition));
  // The scan may stop beyond the last position that still fills the window.
  LimitToMax();
  ShowTraces();
}

void GoToStartCommand() {
  display::ToolbarState& t = display::Toolbar();
  t.SelectedButton = t.SavedSelection;
  // RunCommand checks only codes that map to the view buttons, so this key has to check for a
  // capture itself. The highlight is put back either way.
  if (!ViewButtonsEnabled()) return;
  View().ViewPosition = 0;
  ShowTraces();
}

int64_t OverviewScrollStep(int level) {
  return display::kOverviewScrollColumns * display::SamplesPerColumn(level);
}

void SetOverviewLevel(int level) {
  analyser::ViewState& v = View();
  display::OverviewState& o = display::Overview();
  const int whole = display::WholeCaptureLevel(v.CaptureLength);
  // The inner max keeps the upper bound from dropping below 0, as std::clamp requires bounds in
  // order.
  level = std::clamp(level, 0, std::max(whole, 0));
  if (level == o.level) {
    ShowTraces();
    return;
  }
  // The sample at the middle of the window stays there.
  const int64_t middle = v.ViewPosition + HalfWindow(o.level, v.ZoomFactor);
  // Leaving level 0 resets the zoom, so the middle has to be taken above, while ZoomFactor still
  // holds the old value.
  if (o.level == 0) {
    v.ZoomFactor = analyser::kDefaultZoom;
    display::ReadOverview(v.CaptureFileName);  // the capture as it is now, once for the levels
  }
  o.level = level;
  // With one sample per column, for example, a view at 1000 with zoom 2 has its middle at 1113 and
  // moves to 1113 - 227 = 886. The limit is worked out for the new level before the clamp, which
  // keeps both ends of the capture in bounds.
  const int64_t position = middle - HalfWindow(level, v.ZoomFactor);
  UpdateMaxViewPosition();
  v.ViewPosition =
      static_cast<int32_t>(std::clamp<int64_t>(position, 0, int64_t{v.MaxViewPosition}));
  ShowTraces();
}

void ZoomOutFurtherCommand() {
  if (!ViewButtonsEnabled()) return;
  analyser::ViewState& v = View();
  // Above zoom 2 a step out is the step of Zoom -.
  if (OverviewLevel() == 0 && v.ZoomFactor > kZoomOutAbove) {
    ZoomOutCommand();
    return;
  }
  // The level is clamped there, so once the whole capture is shown another step only redraws.
  SetOverviewLevel(OverviewLevel() + 1);
}

void WholeCaptureCommand() {
  if (!ViewButtonsEnabled()) return;
  analyser::ViewState& v = View();
  const int whole = display::WholeCaptureLevel(v.CaptureLength);
  if (whole == 0) {
    // Zoom 2 shows it whole.
    if (OverviewLevel() > 0) SetOverviewLevel(0);
    // Needed even when no overview was on, because level 0 may have been at a higher zoom.
    v.ZoomFactor = analyser::kDefaultZoom;
    v.ViewPosition = 0;
    UpdateMaxViewPosition();
    ShowTraces();
    return;
  }
  SetOverviewLevel(whole);
  // SetOverviewLevel keeps the middle sample in place, which need not leave the view at the first
  // one, so the start is set afterwards and drawn again.
  v.ViewPosition = 0;
  ShowTraces();
}

bool RunCommand(uint8_t code) {
  if (code == kCmdQuit) return false;
  display::ToolbarState& t = display::Toolbar();
  const uint8_t button = ButtonOfHotKey(code);
  // A view command needs a capture on screen (ReadCommand offers none without one).
  if (button >= kFirstViewButton && button <= kLastViewButton && !ViewButtonsEnabled()) return true;
  // A hot key also moves the highlight to the button it stands for; a code that maps to itself
  // leaves the selection alone.
  if (button != code) t.SelectedButton = button;
  const bool feedback = ShowsButtonFeedback(button);
  if (feedback) {
    uilib::MouseMoveTo(t.ButtonX[button] + kPointerInset, t.ButtonY[button] + kPointerInset);
    SolidFillGrey();
    InvertButton(button);
  }
  RunCommandBody(button);
  if (feedback) {
    // Inverting a second time undoes the first only with the same fill, and the command may have
    // changed it while drawing.
    SolidFillGrey();
    InvertButton(button);
  }
  return true;
}

bool CommandLoopTurn() {
  // Must come before the read: Right compares with MaxViewPosition, and the previous command may
  // have changed the zoom or the capture without updating it.
  UpdateMaxViewPosition();
  LimitToMax();
  analyser::ViewState& v = View();
  v.CommandCode = display::ReadCommand();
  return RunCommand(v.CommandCode);
}

void StartCommandLoop() {
  display::DrawMainScreen();
  if (uilib::FileExists(analyser::kCaptureFile)) {
    analyser::ViewState& v = View();
    v.CaptureFileName = analyser::kCaptureFile;
    if (analyser::CheckCaptureFile(v.CaptureFileName)) ShowFromTrigger();
  }
  SolidFillGrey();
  display::DrawTitleLine();
}

void RunCommandLoop() {
  StartCommandLoop();
  while (CommandLoopTurn()) {
  }
}

}  // namespace acquisition
