// The time cursor of the toolbar input: pressing the left button over the traces sets an
// anchor line on the nearest sample boundary, dragging moves a second line, and a box beside
// the timebase panel reads the time between them and the frequency of one period that long.
#pragma once

#include <string>

namespace display {

// The cursor's area (mouse coordinates, pixels + 1) and the rows its lines span.
constexpr int kCursorLeft = 20, kCursorRight = 480, kCursorTop = 150;
constexpr int kCursorLineTop = 190, kCursorLineBottom = 320;

struct TimeCursorState {
  int anchor_x = 0, moving_x = 0;  // pixel columns of the two lines
  // The two texts of the readout box as drawn last (empty until the cursor moved).
  std::string readout_time, readout_frequency;
};
TimeCursorState& TimeCursor();
void ResetTimeCursor();

// Whether a press at (mx, my) starts the cursor.
bool InCursorArea(int mx, int my);

// Follows the left button from a press at mouse column mx until it is released, or at once
// when another button joins in; then the lines and the box vanish. Graphics screen open.
void RunTimeCursor(int mx);

}  // namespace display
