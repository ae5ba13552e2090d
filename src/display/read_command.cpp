#include "display/read_command.h"

#include <algorithm>

#include "analyser/shared_state.h"
#include "display/decoder_view.h"
#include "display/main_screen.h"
#include "display/measurements.h"
#include "display/overview.h"
#include "display/time_cursor.h"
#include "display/traces.h"
#include "pc/graphics.h"
#include "pc/key_codes.h"
#include "pc/machine.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"

namespace display {

namespace {

CommandInputState g_input;

constexpr int kGrey = 7, kCyan = 3;
constexpr int kHelpText = 1, kHelpBack = 7;

pc::Graphics* G() {
  return uilib::Gfx();
}

void SolidFillGrey() {
  if (pc::Graphics* g = G()) g->SetFill(pc::kFillSolid, kGrey);
}

bool IsButton(int n) {
  return n >= 1 && n <= kButtonCount;
}

bool Usable(int n) {
  const ToolbarState& t = Toolbar();
  return t.ButtonShown[n] == 1 && t.ButtonEnabled[n] == 1;
}

bool InSquare(int n, int mx, int my) {
  const ToolbarState& t = Toolbar();
  const int x = t.ButtonX[n], y = t.ButtonY[n];
  return x <= mx && mx <= x + kButtonSize && y <= my && my <= y + kButtonSize;
}

// The highlight on (or, drawn again, off) the button's square, in light grey XOR.
void XorButton(int n) {
  const ToolbarState& t = Toolbar();
  SolidFillGrey();
  uilib::XorBar(t.ButtonX[n], t.ButtonY[n], t.ButtonX[n] + kButtonSize, t.ButtonY[n] + kButtonSize);
}

// ---- moving the highlight --------------------------------------------------------------------

uint8_t Before(uint8_t n) {
  return n <= 1 ? kButtonCount : n - 1;
}
uint8_t After(uint8_t n) {
  return n >= kButtonCount ? 1 : n + 1;
}

// Steps until the highlight is on a button that is shown and enabled. With none such the
// highlight stops after one round instead of circling for ever.
void SkipBackwards() {
  uint8_t& s = Toolbar().SelectedButton;
  for (int i = 0; i < kButtonCount && !Usable(s); ++i) s = Before(s);
}
void SkipForwards() {
  uint8_t& s = Toolbar().SelectedButton;
  for (int i = 0; i < kButtonCount && !Usable(s); ++i) s = After(s);
}

void MoveBack(int to) {
  Toolbar().SelectedButton = static_cast<uint8_t>(to);
  SkipBackwards();
}
void MoveOn(int to) {
  Toolbar().SelectedButton = static_cast<uint8_t>(to);
  SkipForwards();
}

// A hot key of a view button: only while that button is enabled; the highlight is saved.
bool HotKey(int button, uint8_t code) {
  ToolbarState& t = Toolbar();
  if (t.ButtonEnabled[button] != 1) return false;
  t.SavedSelection = t.SelectedButton;
  t.SelectedButton = code;
  return true;
}

bool DirectButton(int button) {
  if (Toolbar().ButtonEnabled[button] != 1) return false;
  Toolbar().SelectedButton = static_cast<uint8_t>(button);
  return true;
}

// ---- the key table ---------------------------------------------------------------------------
// Each action answers whether ReadCommand is done (it then returns SelectedButton).

template <void (*Dialog)()>
bool RunDialog() {
  Dialog();
  SolidFillGrey();
  return false;
}
// D: the decoder setup, then the traces and the band again when the choice changed and a
// capture is shown.
void DecoderSetup() {
  if (!DecoderSetupDialog() || Toolbar().ButtonEnabled[3] != 1) return;
  DrawView();
}
void ShowHelpFile() {
  uilib::ShowHelp(g_input.help_file, kHelpText, kHelpBack);
}

bool Fire() {
  return true;
}
bool ToQuit() {
  Toolbar().SelectedButton = kButtonCount;
  return false;
}
bool ByteCount() {
  Toolbar().SelectedButton = 12;
  return true;
}
bool HotLeft() {
  return HotKey(3, kKeyLeft);
}
bool HotRight() {
  return HotKey(4, kKeyRight);
}
bool HotZoomIn() {
  return HotKey(5, kKeyZoomIn);
}
bool HotZoomOut() {
  return HotKey(6, kKeyZoomOut);
}
bool HotScan() {
  return HotKey(7, kKeyScan);
}
bool HotZoomOutFurther() {
  return HotKey(6, kKeyZoomOutFurther);
}
bool HotWholeCapture() {
  return HotKey(6, kKeyWholeCapture);
}
bool GoToStart() {
  ToolbarState& t = Toolbar();
  t.SavedSelection = t.SelectedButton;
  t.SelectedButton = kKeyGoToStart;
  return true;
}
bool CtrlLeft() {
  return DirectButton(3);
}
bool CtrlRight() {
  return DirectButton(4);
}

bool Up() {
  MoveBack(Before(Toolbar().SelectedButton));
  return false;
}
bool Down() {
  MoveOn(After(Toolbar().SelectedButton));
  return false;
}
bool Left() {  // from column 2 to column 1
  const uint8_t s = Toolbar().SelectedButton;
  MoveBack(s >= 8 ? s - 7 : s);
  return false;
}
bool Right() {  // from column 1 to column 2
  const uint8_t s = Toolbar().SelectedButton;
  MoveOn(s <= 7 ? s + 7 : s);
  return false;
}
bool Home() {
  MoveBack(1);
  return false;
}
bool End() {
  MoveBack(kButtonCount);
  return false;
}
bool PgUp() {
  MoveBack(Toolbar().SelectedButton <= 7 ? 1 : 8);
  return false;
}
bool PgDn() {
  MoveBack(Toolbar().SelectedButton <= 6 ? 7 : kButtonCount);
  return false;
}

struct KeyAction {
  bool extended;  // a scan code after 0, else the character (letters in upper case)
  uint8_t code;
  bool (*run)();
};

using pc::keys::kEnter, pc::keys::kEsc;
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kShiftF2 = 85;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79;
constexpr uint8_t kDown = 80, kPgDn = 81, kCtrlLeft = 115, kCtrlRight = 116, kCtrlHome = 119;

constexpr KeyAction kKeyTable[] = {
    {false, kEnter, Fire},
    {false, kEsc, ToQuit},
    {false, 'L', HotLeft},
    {false, 'R', HotRight},
    {false, '+', HotZoomIn},
    {false, '-', HotZoomOut},
    {false, 'S', HotScan},
    {false, 'O', HotZoomOutFurther},
    {false, 'W', HotWholeCapture},
    {false, '?', ByteCount},
    {false, 'D', RunDialog<DecoderSetup>},
    {true, kF1, RunDialog<ShowHelpFile>},
    {true, kF2, RunDialog<FrequencyDialog>},
    {true, kShiftF2, RunDialog<ChannelFrequencyDialog>},
    {true, kF3, RunDialog<PulseCountDialog>},
    {true, kF4, RunDialog<DutyCycleDialog>},
    {true, kUp, Up},
    {true, kDown, Down},
    {true, kLeft, Left},
    {true, kRight, Right},
    {true, kHome, Home},
    {true, kEnd, End},
    {true, kPgUp, PgUp},
    {true, kPgDn, PgDn},
    {true, kCtrlLeft, CtrlLeft},
    {true, kCtrlRight, CtrlRight},
    {true, kCtrlHome, GoToStart},
};

bool HandleKey() {
  char c = uilib::ReadKey();
  bool extended = false;
  if (c == 0) {
    extended = true;
    c = uilib::ReadKey();
  }
  uint8_t code = static_cast<uint8_t>(c);
  if (!extended && code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
  for (const KeyAction& k : kKeyTable) {
    if (k.extended == extended && k.code == code) return k.run();
  }
  return false;  // any other key does nothing
}

// A click at (mx, my): on the highlighted button it fires it; in the trace area it runs the
// time cursor; on another usable button it only moves the highlight there.
bool HandleClick(int mx, int my) {
  ToolbarState& t = Toolbar();
  if (InSquare(t.SelectedButton, mx, my)) {
    uilib::MouseWaitRelease();
    return true;
  }
  if (InCursorArea(mx, my)) RunTimeCursor(mx);
  for (int n = 1; n <= kButtonCount; ++n) {
    if (Usable(n) && InSquare(n, mx, my)) t.SelectedButton = static_cast<uint8_t>(n);
  }
  uilib::MouseWaitRelease();
  return false;
}

// ---- waiting -----------------------------------------------------------------------------------

// The arrow over the traces, the hand over the toolbar; a shape is installed only when it
// changes.
void FollowPointer(int mx) {
  ToolbarState& t = Toolbar();
  const uint8_t region = mx <= kToolbarLeft ? kRegionTraces : kRegionToolbar;
  if (region == t.PointerRegion) return;
  t.PointerRegion = region;
  const uint8_t shape = region == kRegionTraces ? kShapeArrow : kShapeHand;
  if (shape == t.PointerShape) return;
  uilib::SetPointerShape(mx);
  t.PointerShape = shape;
}

// Polls until a key is waiting or a mouse button is down; (mx, my) is the last position.
// The buttons are read before the position, so a press and the place of the press come from
// the same moment. The level indicators are refreshed every kLevelRefreshPolls polls; a wait
// of the idle CPU between two polls counts for the polls it stood for.
void WaitForInput(int& mx, int& my) {
  int polls = 1;
  int64_t waited = pc::M().WaitedPolls();
  for (;;) {
    const int buttons = uilib::MouseButtons();
    uilib::MousePosition(mx, my);
    FollowPointer(mx);
    const int64_t now_waited = pc::M().WaitedPolls();
    polls += static_cast<int>(std::min<int64_t>(now_waited - waited, kLevelRefreshPolls));
    waited = now_waited;
    if (++polls > kLevelRefreshPolls) {
      ShowChannelLevels();
      polls = 1;
    }
    if (uilib::KeyPressed() || buttons != 0) return;
  }
}

}  // namespace

CommandInputState& CommandInput() {
  return g_input;
}
void ResetCommandInput() {
  g_input = CommandInputState{};
}

void SetHelpFile(const std::string& name) {
  g_input.help_file = name;
}

uint8_t ReadCommand() {
  ToolbarState& t = Toolbar();
  // A code left in the highlight by a caller that did not put a button back.
  if (!IsButton(t.SelectedButton)) t.SelectedButton = 1;
  uilib::Mouse().MouseInPixels = true;
  if (pc::Graphics* g = G()) g->SetLineStyle(pc::kLineSolid, 0xFFFF, 1);
  bool done = false;
  uilib::Lib().Escaped = false;
  uilib::FlushKeyboard();
  SolidFillGrey();
  if (pc::Graphics* g = G()) g->SetColour(kCyan);
  while (!done) {
    const uint8_t highlighted = t.SelectedButton;
    XorButton(highlighted);
    uilib::MouseShow();
    int mx = 1, my = 1;
    WaitForInput(mx, my);
    uilib::MouseHide();
    XorButton(highlighted);
    if (pc::Graphics* g = G()) g->SetWriteMode(0);
    done = uilib::KeyPressed() ? HandleKey() : HandleClick(mx, my);
  }
  return t.SelectedButton;
}

}  // namespace display
