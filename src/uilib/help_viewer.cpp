#include "uilib/help_viewer.h"

#include "uilib/editors.h"
#include "uilib/help_file.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace uilib {

namespace {
HelpViewerState g_viewer;

// Screen cells of the two arrow markers (column 72, rows 1 and 18 of the text window).
constexpr int kMarkerCol = 75, kUpMarkerRow = 4, kDownMarkerRow = 21;
constexpr int kMarkerPauseMs = 20;
constexpr uint8_t kUpArrow = 24, kDownArrow = 25;
constexpr int kLineWidth = kHelpRecordSize - 1;

struct Colours {
  int text, back;
};

// A shadow window cleared black, then the framed window in the caller's colours, cleared.
void OpenShadowedWindow(int x1, int y1, int x2, int y2, const std::string& title, Colours c) {
  OpenWindow(x1 + 1, y1 + 1, x2 + 1, y2 + 1, 0, "");
  SetTextBackground(0);
  ClearWindow();
  OpenWindow(x1, y1, x2, y2, 1, title);
  SetTextColour(c.text);
  SetTextBackground(c.back);
  ClearWindow();
}

void DrawPage(HelpFile& file, Colours c) {
  const HelpView& v = g_viewer.view;
  const WindowColours& win = WindowStack().win;
  file.Seek(v.top);
  std::string line;
  for (int row = 1; row <= v.rows && file.Next(line); ++row) {
    // A shorter record leaves no trace of the line that was shown there before.
    line.resize(kLineWidth, ' ');
    GotoXY(1, row);
    if (row == v.highlight) {
      SetTextColour(win.emphasis);
      WriteText(line);
      SetTextColour(win.text);
    } else {
      WriteText(line);
    }
  }
  SetTextColour(win.marker_fg);
  SetTextBackground(win.marker_bg);
  if (v.top > 0) WriteAt(kLineWidth, 1, std::string(1, static_cast<char>(kUpArrow)));
  if (v.top < v.line_count - v.rows) {
    WriteAt(kLineWidth, kHelpTextRows, std::string(1, static_cast<char>(kDownArrow)));
  }
  SetTextColour(c.text);
  SetTextBackground(c.back);
}

void Search(HelpFile& file, Colours c) {
  HelpView& v = g_viewer.view;
  const WindowColours& win = WindowStack().win;
  MouseHide();
  OpenShadowedWindow(8, 9, 55, 13, "<Suche ?>", c);
  CursorOn();
  LibState& lib = Lib();
  lib.InputText = v.search;
  lib.Escaped = false;
  EditLine(lib.InputText, 2, 2, 20, win.text, win.background, win.text, win.background);
  if (!lib.Escaped && lib.InputText != std::string(20, ' ')) {
    HelpSearch(v, lib.InputText, kHelpHitRow,
               [&file](int32_t k, std::string& out) { return file.Read(k, out); });
  }
  CursorOff();
  CloseWindow();
  CloseWindow();
  MouseShow();
  v.moved = false;
}

enum class Leave { No, Key, Esc };

// One round's input: a key (plain or extended) or a mouse button, and where the pointer was.
struct RoundInput {
  bool key = false;
  int code = 0;  // the key's character, 0 for an extended key
  int scan = 0;  // an extended key's scan code
  int buttons = 0;
  int col = 1, row = 1;
};

RoundInput WaitRound() {
  RoundInput in;
  MouseShow();
  for (;;) {
    // Buttons first: a poll of the position would take a quick click's latched button away.
    in.buttons = MouseButtons();
    MousePosition(in.col, in.row);
    if (KeyPressed()) {
      in.key = true;
      break;
    }
    if (in.buttons != 0) break;
  }
  MouseHide();
  if (in.key) {
    in.code = static_cast<unsigned char>(ReadKey());
    Lib().LastKey = static_cast<uint8_t>(in.code);
    if (in.code == 0) in.scan = static_cast<unsigned char>(ReadKey());
  }
  return in;
}

// The page loop; returns how the viewer was left.
Leave PageLoop(HelpFile& file, Colours c) {
  HelpView& v = g_viewer.view;
  CursorOff();
  Lib().LastKey = 1;
  for (;;) {
    // Keys typed ahead are consumed before a page is drawn.
    if (KeyPressed()) {
      Lib().LastKey = static_cast<uint8_t>(ReadKey());
      continue;
    }
    DrawPage(file, c);
    const RoundInput in = WaitRound();
    v.highlight = 0;
    if (in.key && in.code == 27) return Leave::Esc;
    if (!in.key && (in.buttons & 2)) return Leave::Key;
    if (in.key && in.code == 0 && HelpNavigate(v, in.scan)) return Leave::Key;
    if (Mouse().MousePresent) {
      if (in.col == kMarkerCol && in.row == kUpMarkerRow) --v.top;
      if (in.col == kMarkerCol && in.row == kDownMarkerRow) ++v.top;
      Delay(kMarkerPauseMs);
    }
    if (in.key && in.code == 13) Search(file, c);
    HelpLimits(v);
  }
}

// Steps shared by both programs once the file is open: the windows, the page loop, the close.
Leave RunViewer(HelpFile& file, Colours c) {
  g_viewer.view = StartHelpView(file.Count(), kHelpTextRows);
  OpenShadowedWindow(3, 3, 77, 22, "< Hilfe >", c);
  g_viewer.running = true;
  const Leave how = PageLoop(file, c);
  g_viewer.running = false;
  CloseWindow();
  CloseWindow();
  file.Close();
  MouseWaitRelease();
  return how;
}

// The installer's box for a missing help file.
void MissingFileBox(Colours c) {
  OpenShadowedWindow(13, 9, 55, 13, "<Fehler>", c);
  SetTextColour(15);
  SetTextBackground(0);
  WriteAt(2, 2, "    Hilfedatei nicht gefunden    ");
  while (!KeyPressed() && (MouseButtons() & 2) == 0) {
  }
  FlushKeyboard();
  CloseWindow();
  CloseWindow();
}
}  // namespace

HelpViewerState& HelpViewer() {
  return g_viewer;
}
void ResetHelpViewer() {
  g_viewer = HelpViewerState{};
}

void ShowHelp(const std::string& fileName, int textColour, int backColour) {
  if (IsGraphicsMode()) {
    ShowHelpGraphics(fileName);
    return;
  }
  g_viewer.view = HelpView{};
  HelpFile file;
  if (!file.Open(fileName)) {
    ErrorBox(0);
    return;
  }
  RunViewer(file, Colours{textColour, backColour});
}

void ShowHelpInstall(const std::string& fileName, int textColour, int backColour) {
  g_viewer.view = HelpView{};
  HelpFile file;
  if (!file.Open(fileName)) {
    MissingFileBox(Colours{textColour, backColour});
    return;
  }
  if (RunViewer(file, Colours{textColour, backColour}) == Leave::Esc) Lib().Escaped = true;
}

}  // namespace uilib
