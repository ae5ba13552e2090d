/*
 * Opens and closes the graphics screen and keeps a stack of panels on it, along with the mouse
 * pointer shapes and the XOR marking bar. OpenGraphWindow saves the pixels it is about to cover in
 * a heap block on the stack, and CloseGraphWindow puts them back, so each close undoes the window
 * opened last. InitGraphics reads the screen limits that later clamp the windows. All of this
 * shares one state object, g_gs.
 */
#include "uilib/graphics_screen.h"

#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_helpers.h"
#include "uilib/text_screen.h"

namespace uilib {

namespace {
GraphicsScreenState g_gs;

// Where a screen mask bit is 1 the background stays; the cursor mask is then XORed in.
constexpr PointerShape kArrow{{0x9FFF, 0x8FFF, 0x87FF, 0x83FF, 0x81FF, 0x80FF, 0x807F, 0x803F,
                               0x801F, 0x800F, 0x80FF, 0x887F, 0x987F, 0xFC3F, 0xFC3F, 0xFE3F},
                              {0x0000, 0x2000, 0x3000, 0x3800, 0x3C00, 0x3E00, 0x3F00, 0x3F80,
                               0x3FC0, 0x3E00, 0x3600, 0x2300, 0x0300, 0x0180, 0x0180, 0x0000}};
constexpr PointerShape kHand{{0xF3FF, 0xE1FF, 0xE1FF, 0xE1FF, 0xE1FF, 0xE07F, 0xC00F, 0x8001,
                              0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x8000, 0xC001, 0xE001},
                             {0x0000, 0x0C00, 0x0C00, 0x0C00, 0x0C00, 0x0C00, 0x0D80, 0x2DB0,
                              0x6DB6, 0x6DB6, 0x6DB6, 0x7FFE, 0x7FFE, 0x3FFE, 0x1FFC, 0x0000}};

// The hot spot of both pointers: column 1, row 0.
constexpr uint16_t kHotX = 1, kHotY = 0;

void WaitForEnter() {
  for (;;) {
    const char c = ReadKey();
    if (c == 0) {
      ReadKey();  // the scan code of an extended key
      continue;
    }
    if (c == '\r') return;
  }
}
}  // namespace

GraphicsScreenState& GraphicsScreen() {
  return g_gs;
}

// Frees the blocks before the state is replaced, since that clears the pointers to them.
void ResetGraphicsScreen() {
  for (GraphWindowLevel& l : g_gs.level) {
    if (l.image) rtl::FreeMem(l.image, l.size);
  }
  g_gs = GraphicsScreenState{};
}

pc::Graphics* Gfx() {
  return pc::M().Part<pc::Graphics>();
}

int GraphWindowDepth() {
  return g_gs.depth;
}

void InitGraphics() {
  g_gs.depth = 0;
  g_gs.overflow = 0;
  pc::Graphics* g = Gfx();
  const bool ok = g != nullptr && g->Detect() >= 0 && g->Open() == 0;
  if (!ok) {
    WriteLine("Fehler bei Graph-Init");
    WaitForEnter();
    rtl::Halt(0);
  }
  g_gs.max_colour = g->MaxColour();
  g_gs.max_x = g->MaxX();
  g_gs.max_y = g->MaxY();
  g_gs.open = true;
}

// CloseGraphWindow uses up refused opens first: with depth 10 and 2 refused, the loop takes 12
// calls.
void CloseGraphics() {
  while (g_gs.depth > 0) CloseGraphWindow();
  g_gs.overflow = 0;
  if (pc::Graphics* g = Gfx()) g->Close();
  g_gs.open = false;
}

void OpenGraphWindow(int x1, int y1, int x2, int y2, int colour, const std::string& title) {
  pc::Graphics* g = Gfx();
  if (g == nullptr) return;
  if (g_gs.depth >= kGraphWindowLevels) {
    // Beyond the stack: nothing is drawn, so its close has nothing to restore.
    ++g_gs.overflow;
    return;
  }
  // Hidden before the image is saved, or the pointer could be saved and put back with it.
  MouseHide();
  x1 = static_cast<int16_t>(x1);
  y1 = static_cast<int16_t>(y1);
  x2 = static_cast<int16_t>(x2);
  y2 = static_cast<int16_t>(y2);
  // Leaves room for the shadow: with max_x 639 the panel ends at 629 at most.
  if (x2 >= g_gs.max_x - kGraphShadow) x2 = g_gs.max_x - kGraphShadow;
  if (y2 >= g_gs.max_y - kGraphShadow) y2 = g_gs.max_y - kGraphShadow;
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;

  GraphWindowLevel l;
  l.x1 = static_cast<int16_t>(x1);
  l.y1 = static_cast<int16_t>(y1);
  l.x2 = static_cast<int16_t>(x2);
  l.y2 = static_cast<int16_t>(y2);
  l.size = g->ImageSize(x1, y1, x2 + kGraphShadow, y2 + kGraphShadow);
  l.image = static_cast<uint8_t*>(rtl::GetMem(l.size));
  // A saved image is what the close needs; without one the window cannot be undone.
  if (l.image == nullptr) rtl::RunError(203);
  g->GetImage(x1, y1, x2 + kGraphShadow, y2 + kGraphShadow, l.image);
  // The increment comes first, so the first window sits in level 1 and slot 0 stays empty.
  g_gs.level[++g_gs.depth] = l;

  g->SetFill(pc::kFillSolid, g->Background());
  // The shadow is drawn first because the panel then covers all but its right and lower edge.
  g->Bar(x1 + kGraphShadow, y1 + kGraphShadow, x2 + kGraphShadow, y2 + kGraphShadow);
  g->SetFill(pc::kFillSolid, Lib().MonoScreen ? 0 : colour);
  g->Bar(x1, y1, x2, y2);
  g->SetLineStyle(pc::kLineSolid, 0, 1);
  g->SetColour(15);
  g->Rectangle(x1, y1, x2, y2);

  const pc::TextSettings kept = g->GetTextSettings();
  g->SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g->SetColour(0);
  g->Rectangle(x1 + 5, y1 + 5, x2 - 5, y2 - 5);
  if (!StripSpaces(title).empty()) {
    const int n = static_cast<int>(title.size());
    g->SetFill(pc::kFillSolid, colour);
    // Clears a strip through the inner frame line for the title: 10 characters with x1 = 150 fill
    // 157 to 235.
    g->Bar(x1 + 7, y1 + 1, x1 + 8 * n + 5, y1 + 15);
    g->SetColour(1);
    g->SetJustify(pc::kJustifyLeft, pc::kJustifyBottom);
    g->DrawText(x1 + 7, y1 + 10, title);
  }
  // Only the text settings are restored; colour, fill and line style stay as set here.
  g->SetTextSettings(kept);
  MouseShow();
}

void CloseGraphWindow() {
  // Refused windows were opened last, so their closes come first and are merely counted off.
  if (g_gs.overflow > 0) {
    --g_gs.overflow;
    return;
  }
  pc::Graphics* g = Gfx();
  if (g == nullptr || g_gs.depth == 0) return;
  MouseHide();
  GraphWindowLevel& l = g_gs.level[g_gs.depth];
  g->PutImage(l.x1, l.y1, l.image, 0);
  rtl::FreeMem(l.image, l.size);
  // The cleared slot keeps ResetGraphicsScreen from freeing the block again.
  l = GraphWindowLevel{};
  g->SetColour(4);
  --g_gs.depth;
  MouseShow();
}

const PointerShape& ArrowPointer() {
  return kArrow;
}
const PointerShape& HandPointer() {
  return kHand;
}

void SetPointerShape(int x) {
  if (!Mouse().MousePresent) return;
  const PointerShape& shape = x <= 500 ? kArrow : kHand;
  if (auto* driver = pc::M().Part<pc::Mouse>()) {
    // The interrupt call below carries only the function number and the hot spot, so the masks are
    // handed over first.
    driver->SetGraphicsPointerMasks(shape.screen.data(), shape.cursor.data());
  }
  pc::Regs r;
  r.ax = 9;
  r.bx = kHotX;
  r.cx = kHotY;
  pc::M().Int(0x33, r);
}

// The old colour comes back, but the write mode ends at 0 whatever it was. With fill colour 7 a
// pixel of colour 15 becomes 8, and 15 again the second time.
void XorBar(int x1, int y1, int x2, int y2) {
  pc::Graphics* g = Gfx();
  if (g == nullptr) return;
  const int kept = g->Colour();
  g->SetColour(g->FillColour());
  g->SetWriteMode(1);
  for (int y = y1; y <= y2; ++y) g->Line(x1, y, x2, y);
  g->SetColour(kept);
  g->SetWriteMode(0);
}

void MouseStartGraphicsScreen() {
  MouseReset();
  MouseMoveTo(1, 1);
}

}  // namespace uilib
