// The zoomed-out view of the trace window: past the widest zoom of ZoomFactor (2 pixels a
// sample) each step halves the pixels a sample again, 1, 1/2, 1/4 ..., down to the level at
// which the whole capture fits the window. Each pixel column is drawn from every sample it
// covers (display/capture_summary.h): a channel that changes inside the column gets an edge
// there, so no pulse is lost at any level. Level 0 is the view of ZoomFactor, drawn by
// DrawTraces as before; the levels keep their own state beside ZoomFactor, which stays at 2.
#pragma once

#include <cstdint>
#include <string>

#include "display/capture_summary.h"

namespace display {

// Pixel columns of the zoomed-out window: column j (from 0) covers x = 20 + j to 21 + j, as
// the samples of zoom 1 would; kOverviewWidthForMaximum columns count for the last position.
constexpr int kOverviewColumns = 454;
constexpr int kOverviewWidthForMaximum = 445;
// Left and Right move this many columns, a fifth of the window as at zoom 2.
constexpr int kOverviewScrollColumns = 100;
// The grid's ticks are at least this many pixels apart.
constexpr int kOverviewTickSpacing = 20;

struct OverviewState {
  int level = 0;  // 0: the zoom of ZoomFactor; n >= 1: 2^(n-1) samples a column
  // The capture the summary was read from, its period and its samples; `read` is false until
  // a read, and after one that failed, until the next.
  std::string file;
  bool read = false;
  double period_us = 0;
  CaptureSummary summary;
};
OverviewState& Overview();
void ResetOverview();

// Samples a pixel column covers at `level` (>= 1).
int64_t SamplesPerColumn(int level);
// The level that shows a capture of `length` samples whole: 0 when zoom 2 shows it already.
int WholeCaptureLevel(int64_t length);
// The last first sample at `level`: 0 once the capture fits the window.
int64_t OverviewMaxPosition(int64_t length, int level);

// Reads the capture file into the summary (and its period into Timebase); false, with the
// read-error beep, when it cannot be opened or a line is no number.
bool ReadOverview(const std::string& fileName);

// Draws the grid, the traces and the decoder band of the stretch from sample `position`
// (0-based) at the current level, from the summary (read first when it is of another file).
void DrawOverview(const std::string& fileName, int64_t position);

// The first sample of the window at the current level that shows the next change after the
// visible stretch in its fourth column; `position` and a beep when nothing changes after it.
int64_t OverviewScan(int64_t position);

// Draws the view the state asks for: DrawTraces at ZoomFactor, or the zoomed-out level.
void DrawView();

}  // namespace display
