// The graphics-mode help viewer of wavecap (English captions) and its search.
#include "pc/graphics.h"
#include "uilib/editor_graphic.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_file.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace uilib {

namespace {
constexpr int kPageRows = 25;
constexpr int kHitRow = 13;      // row of a search hit that is not near the top
constexpr int kMarkerStep = 24;  // lines a click on a marker scrolls
constexpr int kMarkerX1 = 518, kMarkerX2 = 524;
constexpr int kUpY1 = 106, kUpY2 = 120, kDownY1 = 360, kDownY2 = 374;
constexpr int kPanel = 7, kMarkerColour = 5, kArrowColour = 15, kEmphasis = 15;
constexpr int kTextX = 107;                // left end of every line
constexpr int kTextLastX = kMarkerX1 - 1;  // lines end left of the scroll markers

void GreyMarkers(pc::Graphics& g) {
  g.SetFill(pc::kFillSolid, kPanel);
  g.Bar(kMarkerX1, kUpY1, kMarkerX2, kUpY2);
  g.Bar(kMarkerX1, kDownY1, kMarkerX2, kDownY2);
}

// A magenta box with a white arrow, or the box area in grey when there is nothing to scroll to.
void DrawMarker(pc::Graphics& g, bool shown, int y1, int y2, int tip, int tail, int barb) {
  g.SetFill(pc::kFillSolid, shown ? kMarkerColour : kPanel);
  g.Bar(kMarkerX1, y1, kMarkerX2, y2);
  if (!shown) return;
  g.SetColour(kArrowColour);
  g.Line(521, tail, 521, tip);
  g.Line(519, barb, 521, tip);
  g.Line(523, barb, 521, tip);
}

// The longest start of the line that ends left of the markers. The stroked font is
// proportional: 72 wide characters would run past the window and its saved pixels. A glyph's
// strokes lie within its advance, so the text's width bounds its last pixel.
std::string FittingPart(const pc::Graphics& g, std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();  // spaces draw nothing
  while (!line.empty() && kTextX + g.TextWidth(line) > kTextLastX) line.pop_back();
  return line;
}

void DrawPage(pc::Graphics& g, HelpFile& file) {
  const HelpView& v = HelpViewer().view;
  g.SetFill(pc::kFillSolid, kPanel);
  g.Bar(106, 114, 524, 371);
  DrawMarker(g, v.top > 0, kUpY1, kUpY2, 108, 118, 110);
  DrawMarker(g, v.top < v.line_count - v.rows, kDownY1, kDownY2, 372, 362, 370);
  const int text = WindowStack().box.normal_fg;
  g.SetColour(text);
  // Keys typed ahead are dropped; the last one stays in LastKey.
  while (KeyPressed()) Lib().LastKey = static_cast<uint8_t>(ReadKey());
  file.Seek(v.top);
  std::string line;
  for (int row = 1; row <= v.rows && file.Next(line); ++row) {
    if (row == v.highlight) g.SetColour(kEmphasis);
    g.DrawText(kTextX, 110 + 10 * row, FittingPart(g, line));
    if (row == v.highlight) g.SetColour(text);
  }
}

void Search(HelpFile& file) {
  HelpView& v = HelpViewer().view;
  LibState& lib = Lib();
  MouseHide();
  lib.InputText = v.search;
  lib.Escaped = false;
  InputBox(lib.InputText, "< Search ? >");
  if (!lib.Escaped && lib.InputText != std::string(20, ' ')) {
    HelpSearch(v, lib.InputText, kHitRow,
               [&file](int32_t k, std::string& out) { return file.Read(k, out); });
  }
  MouseShow();
  v.moved = false;
}

// Waits for a key or a mouse button; returns the buttons (0: a key is waiting).
int WaitKeyOrButton() {
  MouseShow();
  int buttons = 0;
  while (!KeyPressed() && (buttons = MouseButtons()) == 0) {
  }
  MouseHide();
  return buttons;
}

void PageLoop(pc::Graphics& g, HelpFile& file) {
  HelpView& v = HelpViewer().view;
  for (;;) {
    DrawPage(g, file);
    const int buttons = WaitKeyOrButton();
    v.highlight = 0;
    if (buttons == 0) {
      const int code = static_cast<unsigned char>(ReadKey());
      Lib().LastKey = static_cast<uint8_t>(code);
      if (code == 27) return;
      if (code == 0 && HelpNavigate(v, static_cast<unsigned char>(ReadKey()))) return;
      if (code == 13) Search(file);
    } else {
      if (buttons & 2) return;
      MouseWaitRelease();
      GreyMarkers(g);
      int x = 1, y = 1;
      MousePosition(x, y);
      if (MouseInRect(kMarkerX1, kMarkerX2, kUpY1, kUpY2, x, y)) v.top -= kMarkerStep;
      if (MouseInRect(kMarkerX1, kMarkerX2, kDownY1, kDownY2, x, y)) v.top += kMarkerStep;
    }
    HelpLimits(v);
  }
}
}  // namespace

void ShowHelpGraphics(const std::string& fileName) {
  pc::Graphics* gp = Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  Mouse().MouseInPixels = true;
  const pc::TextSettings kept = g.GetTextSettings();
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.SetColour(1);
  HelpViewer().view = HelpView{};
  HelpFile file;
  if (!file.Open(fileName)) {
    // No window was opened, so there is none to close.
    ErrorBox(0);
  } else {
    HelpViewer().view = StartHelpView(file.Count(), kPageRows);
    OpenGraphWindow(100, 100, 530, 380, kPanel, "< Help >");
    HelpViewer().running = true;
    PageLoop(g, file);
    HelpViewer().running = false;
    CloseGraphWindow();
    file.Close();
  }
  MouseWaitRelease();
  g.SetTextSettings(kept);
  g.SetWriteMode(0);
}

}  // namespace uilib
