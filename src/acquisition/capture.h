// Start on the screen: the waiting window, the time dialog when no Timebase is set, the run of
// the capture engine (capture_engine.h), "log_data" written from what it gives, and the boxes
// that tell of a device that failed or of a capture with too many late reads.
#pragma once

#include <cstdint>
#include <functional>

#include "acquisition/capture_engine.h"

namespace acquisition {

// The time dialog: gets the current Timebase, gives the new one (and sets Escaped when
// cancelled).
using TimebaseDialog = std::function<double(double)>;

// Start: asks `ask_timebase` (when given) for a Timebase when none is set, samples until the
// trigger condition holds and then up to SampleCount, and writes "log_data". On a libsigrok
// device the device samples at its rate nearest to Timebase, and the trigger and the sample
// count apply to its stream in order; a device that stops sending ends the capture with a
// message and a box, and the older "log_data" stays. Afterwards Escaped is true (aborted, the
// time dialog cancelled or the device failed: nothing is written) or "log_data" holds the new
// capture. Sets DelayCount. Without `ask_timebase` the capture runs at the fastest rate.
CaptureRun Capture(const TimebaseDialog& ask_timebase = {});

// What Start does before it writes the file: the waiting window, the time dialog (when given
// and no Timebase is set) and the engine's run of the request that the settings make, ended as
// aborted at the machine time `deadline_ns`. The waiting window stays open (CloseWaitingWindow).
CaptureRun RunStart(const TimebaseDialog& ask_timebase, int64_t deadline_ns = INT64_MAX);

// The information box for a capture with too many late reads (press a key).
void ShowLateCapture(const ReadTiming& t);

// The window "< Waiting >[mode]" with the trigger setting as four channel bars.
void ShowWaitingWindow(int mode);
void CloseWaitingWindow();

}  // namespace acquisition
