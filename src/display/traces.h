// The trace window of wavecap: the sample grid with its numbers, the timebase panel, the four
// traces of a stretch of the capture file, and the Scan search for the next change. The traces
// are drawn straight from the file each time; no samples are kept in memory.
#pragma once

#include <cstdint>
#include <string>

#include "display/trace_geometry.h"

namespace pc {
class Graphics;
}

namespace display {

constexpr int kScanBeepMs = 30;
constexpr int kReadErrorBeepMs = 30;

struct TraceViewState {
  int samples_drawn = 0;     // samples DrawTraces drew last time
  bool read_failed = false;  // the last DrawTraces or ScanForward met an unreadable file
};
TraceViewState& TraceView();
void ResetTraceView();

// The parts of the grid that do not depend on the zoom: the cleared trace area with the dotted
// level lines and the channel digits; the timebase panel (unless Timebase is not set), after
// which the line style is solid and the fill solid light grey.
void DrawGridFrame(pc::Graphics& g);
void DrawTimebasePanel(pc::Graphics& g);

// Clears the trace area and draws the empty grid of a stretch that starts at sample
// `position` (0-based), with the sample numbers; shows Timebase in its panel unless it is
// not set.
void DrawTraceGrid(uint16_t position);

// Reads Timebase from the capture file, draws the grid and the traces of the stretch that
// starts at `position` at `zoom` pixels per sample. A file that cannot be opened or a line
// that is not a number stops the drawing there with a beep. With a decoder chosen the band
// below the traces shows its annotations of the samples drawn (display/decoder_view.h).
void DrawTraces(const std::string& fileName, uint16_t position, uint8_t zoom);

// The first sample of the window that shows the next change after the visible stretch (of
// ViewPosition at ZoomFactor) as its fourth sample. With no change up to the end of the
// file, `position` unchanged and a beep; a change in the very last sample counts.
uint16_t ScanForward(const std::string& fileName, uint16_t position);

}  // namespace display
