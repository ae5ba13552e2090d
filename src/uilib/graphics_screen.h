// The graphics screen of wavecap: opening and closing it, the graphics window stack (ten levels
// that each save the pixels under a panel and its shadow), the two graphics mouse pointers and
// the inverted bar that marks toolbar buttons.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {
class Graphics;
}

namespace uilib {

constexpr int kGraphWindowLevels = 10;
constexpr int kGraphShadow = 10;  // the shadow reaches this many pixels right and down

struct GraphWindowLevel {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // after clamping
  uint32_t size = 0;                       // bytes of the saved image
  uint8_t* image = nullptr;                // heap block with the pixels under window and shadow
};

struct GraphicsScreenState {
  bool open = false;
  int max_x = 639, max_y = 479, max_colour = 15;
  int depth = 0;                                               // top level, 0..10
  std::array<GraphWindowLevel, kGraphWindowLevels + 1> level;  // levels 1..10
  int overflow = 0;  // opens beyond level 10, refused; their closes do nothing
};
GraphicsScreenState& GraphicsScreen();
// Frees the saved images still held and forgets the stack (tests).
void ResetGraphicsScreen();

// The graphics layer of the current machine, or null when it has none.
pc::Graphics* Gfx();

// Opens 640x480 in 16 colours; on failure writes "Fehler bei Graph-Init" on the text screen,
// waits for Enter and ends the program with exit code 0.
void InitGraphics();
// Unwinds every graphics window still open, then closes the graphics screen.
void CloseGraphics();
// Saves the pixels under the window and its shadow, then draws shadow, panel, outline and title.
void OpenGraphWindow(int x1, int y1, int x2, int y2, int colour, const std::string& title);
// Puts the pixels of the top window back.
void CloseGraphWindow();
int GraphWindowDepth();

// The arrow pointer for x <= 500, the hand for x > 500 (mouse driver function 9).
void SetPointerShape(int x);
// The masks of the two pointers (screen mask, cursor mask; row 0 first, bit 15 leftmost).
struct PointerShape {
  std::array<uint16_t, 16> screen, cursor;
};
const PointerShape& ArrowPointer();
const PointerShape& HandPointer();

// XOR lines x1..x2 for every y in y1..y2 in the fill colour; twice restores the picture.
void XorBar(int x1, int y1, int x2, int y2);

// The mouse start-up once the graphics screen is open: reset, pointer to 1, 1.
void MouseStartGraphicsScreen();

}  // namespace uilib
