// The graphics variants of the message boxes: the notice box (error and information box) and
// the printer box.
#include "uilib/graphics_boxes.h"

#include "pc/graphics.h"
#include "pc/key_codes.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_helpers.h"
#include "uilib/text_screen.h"

namespace uilib {

namespace {
using pc::keys::kEnter, pc::keys::kEsc;

// Waits for a key or a mouse button; returns the buttons seen (0 when a key came).
int WaitKeyOrButton() {
  for (;;) {
    if (KeyPressed()) return 0;
    if (const int b = MouseButtons()) return b;
  }
}

// Reads one key; an extended key's scan code is read too and dropped.
int ReadOneKey() {
  const int c = static_cast<unsigned char>(ReadKey());
  // Left unread, the scan code would look like a key of its own to the next ReadKey.
  if (c == 0) ReadKey();
  return c;
}

void NoticeLine(pc::Graphics& g, int bar_y1, int text_y, const std::string& text) {
  g.SetFill(pc::kFillSolid, 1);
  // The bar is 13 rows high and the callers put text_y 11 below its top: 209..221 with the text's
  // bottom at 220.
  g.Bar(168, bar_y1, 472, bar_y1 + 12);
  g.SetColour(15);
  g.DrawText(170, text_y, text);
}
}  // namespace

std::string CentreNoticeLine(const std::string& line) {
  constexpr size_t kWidth = 35;
  // For a blank or empty line the search gives npos, which substr would reject with an exception;
  // the minimum turns it into an empty string.
  std::string s = line.substr(std::min(line.find_first_not_of(' '), line.size()));
  while (s.size() < kWidth) s = " " + s + " ";
  // Blanks come in pairs, so an even length overshoots: 2 characters grow to 36, and the cut
  // leaves 17 blanks in front and 16 behind. A line that is too long loses its end here.
  s.resize(kWidth);
  return s;
}

void GraphicsNoticeBox(const std::string& title, const std::string& line1, const std::string& line2,
                       bool two_lines) {
  pc::Graphics* gp = Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  Lib().Escaped = false;
  Mouse().MouseInPixels = true;
  OpenGraphWindow(notice_box::kX1, notice_box::kY1, notice_box::kX2, notice_box::kY2, 15, title);
  const pc::TextSettings kept = g.GetTextSettings();
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyBottom);
  if (!two_lines) {
    NoticeLine(g, 209, 220, line1);
  } else {
    const std::string l1 = CentreNoticeLine(line1), l2 = CentreNoticeLine(line2);
    // A blank line gets no bar either, so the window shows through.
    if (!StripSpaces(l1).empty()) NoticeLine(g, 189, 200, l1);
    if (!StripSpaces(l2).empty()) NoticeLine(g, 214, 225, l2);
  }
  // The button: its text, then marked by XOR lines in light green.
  g.SetColour(1);
  g.DrawText(295, 250, " [OK]");
  g.SetColour(10);
  g.SetWriteMode(1);
  // XOR keeps the button's text readable under the mark: its colour 1 becomes 1 ^ 10 = 11.
  for (int y = 238; y <= 252; ++y) g.Line(295, y, 343, y);
  g.SetWriteMode(0);

  // A button still held from before must not answer the box at once.
  MouseWaitRelease();
  for (;;) {
    MouseShow();
    const int buttons = WaitKeyOrButton();
    MouseHide();
    if (buttons == 0) {
      Lib().LastKey = static_cast<uint8_t>(ReadOneKey());
      if (Lib().LastKey == kEnter || Lib().LastKey == kEsc) break;
      continue;
    }
    // The right button alone closes the box anywhere; any other combination has to be over the OK
    // button, else the loop goes on waiting.
    if (buttons == 2) break;
    int x = 1, y = 1;
    MousePosition(x, y);
    if (MouseInRect(notice_box::kOkX1, notice_box::kOkX2, notice_box::kOkY1, notice_box::kOkY2, x,
                    y))
      break;
  }
  // Set on every way out, Enter and OK included; a caller cannot tell them from Esc by this flag.
  Lib().Escaped = true;
  CloseGraphWindow();
  g.SetTextSettings(kept);
  MouseWaitRelease();
}

bool GraphicsPrinterErrorBox(int port) {
  if (port < 1 || port > 3) port = 1;
  bool ready = PrinterReady(port);
  pc::Graphics* gp = Gfx();
  // Without a graphics screen no box appears and the caller just gets the printer's state.
  if (ready || gp == nullptr) return ready;
  pc::Graphics& g = *gp;
  const int cx = g.MaxX() / 2, cy = g.MaxY() / 2;
  const int x1 = cx - 130, y1 = cy - 40, x2 = cx + 130, y2 = cy + 40;
  int answer = 0;
  // Each round beeps, draws the box, waits and takes the box away again, so a key other than Esc
  // acts as a retry.
  while (!ready && answer != kEsc) {
    Sound(800);
    // The 10 extra pixels take in the shadow. With MaxX() 639 and MaxY() 479 the box is 189..449
    // by 199..279 and the saved area reaches 459 and 289.
    const uint32_t size = g.ImageSize(x1, y1, x2 + 10, y2 + 10);
    auto* saved = static_cast<uint8_t*>(rtl::GetMem(size));
    if (saved == nullptr) {
      // The tone is still on here and has to be stopped before the program ends.
      NoSound();
      rtl::RunError(203);
    }
    g.GetImage(x1, y1, x2 + 10, y2 + 10, saved);
    g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 2);
    g.SetJustify(pc::kJustifyCentre, pc::kJustifyVCentre);
    const pc::TextSettings kept = g.GetTextSettings();
    g.SetFill(pc::kFillSolid, 0);
    // The shadow goes first, as the box drawn next covers most of it.
    g.Bar(x1 + 10, y1 + 10, x2 + 10, y2 + 10);
    g.SetFill(pc::kFillSolid, Lib().MonoScreen ? 0 : 7);
    g.Bar(x1, y1, x2, y2);
    // The outline is solid whatever line style the caller had.
    const int style = g.LineStyle(), thickness = g.LineThickness();
    const uint16_t pattern = g.LinePattern();
    g.SetLineStyle(pc::kLineSolid, 0, 1);
    g.SetColour(15);
    g.Rectangle(x1, y1, x2, y2);
    g.SetLineStyle(style, pattern, thickness);
    g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
    g.DrawText(cx, cy - 10, "Printererror");
    g.DrawText(cx, cy + 10, "Switch on Printer or press <ESC>");
    Delay(200);
    NoSound();
    int buttons = 0;
    // Polls with an empty body; the printer becoming ready ends the wait without any input.
    while (!KeyPressed() && (buttons = MouseButtons()) == 0 && !PrinterReady(port)) {
    }
    MouseWaitRelease();
    // Asked again after the release, so a key pressed meanwhile takes precedence over the right
    // button.
    if (KeyPressed()) {
      answer = ReadOneKey();
    } else if (buttons & 2) {
      answer = kEsc;
    }
    g.PutImage(x1, y1, saved, 0);
    // Allocated anew in each round, so it is freed here with the same size before the next one.
    rtl::FreeMem(saved, size);
    g.SetTextSettings(kept);
    ready = PrinterReady(port);
  }
  // Esc gives false even if the printer has become ready in the meantime.
  return answer == kEsc ? false : ready;
}

}  // namespace uilib
