// wavecap's main screen: the static frame, the column of fourteen toolbar buttons with their
// icons and labels, the channel panel with its four live level indicators and the title line.
// The toolbar state lives here too; ReadCommand (display/read_command.h) moves the highlight.
#pragma once

#include <array>
#include <cstdint>

namespace display {

constexpr int kButtonCount = 14;
constexpr int kButtonSize = 60;    // a face spans (x, y)-(x + 60, y + 60)
constexpr int kToolbarLeft = 500;  // pointer columns beyond this are over the toolbar

// The title line; only its version is fixed.
constexpr const char* kTitleLine = "wavecap  -  4 channel logic analyser  v1.20";

// Pointer regions and shapes of the toolbar input.
constexpr uint8_t kRegionTraces = 1, kRegionToolbar = 2, kRegionUnknown = 3;
constexpr uint8_t kShapeArrow = 1, kShapeHand = 2;

struct ToolbarState {
  // Indexed 1..14 (entry 0 unused): the top-left corner of each button's face.
  std::array<int16_t, kButtonCount + 1> ButtonX{0,   500, 500, 500, 500, 500, 500, 500,
                                                570, 570, 570, 570, 570, 570, 570};
  std::array<int16_t, kButtonCount + 1> ButtonY{0, 8,  76,  144, 212, 280, 348, 416,
                                                8, 76, 144, 212, 280, 348, 416};
  std::array<uint8_t, kButtonCount + 1> ButtonShown{};  // set by DrawButton
  // The view buttons 3..7 are off until a capture is shown.
  std::array<uint8_t, kButtonCount + 1> ButtonEnabled{0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1};
  uint8_t SelectedButton = 1;  // the highlight; on return from ReadCommand the command code
  uint8_t SavedSelection = 1;  // the highlight before a hot key returned 21..26
  uint8_t PointerRegion = kRegionUnknown;  // so the first poll always decides the shape
  uint8_t PointerShape = kShapeArrow;      // the driver's own pointer stands for the arrow
  // The channel bits the level indicators show; -1 until they are painted (again).
  int16_t LevelsShown = -1;
};
ToolbarState& Toolbar();
void ResetToolbar();

// Light grey screen, the frames of the toolbar, the timebase panel and the trace area, the
// channel panel and all fourteen buttons.
void DrawMainScreen();
// Marks button n (1..14) shown and draws its face (enabled or not), icon and label.
void DrawButton(int n);
// Drop shadow, white outline and face: dark grey when enabled is 1, else close light grey dots.
void DrawButtonFace(int n, int enabled);
// The panel with the channel names "CH1".."CH4" (over the level indicators).
void DrawChannelPanel();
// Reads the input port once and paints the four indicators: yellow for a clear bit (high).
// Indicators that already show these levels are left as they are, so that a steady input
// changes nothing on the screen (a window host then has no picture to redo).
void ShowChannelLevels();
// Moves the mouse pointer to (1, 1) and writes the title line in red.
void DrawTitleLine();

}  // namespace display
