// Where the trace window draws: what the traces and the decoder band below them share.
#pragma once

namespace display {

// Trace window geometry: sample i (1-based) of the stretch spans x from 20 + zoom * (i - 1) to
// 20 + zoom * i and is drawn while zoom * i < 455; channel c has its high level on
// y = 30 c + 170 and its low level on y = 30 c + 190.
constexpr int kTraceLeft = 20;
constexpr int kTraceWidth = 455;
constexpr int kGridRight = 465;

constexpr int HighLevelY(int channel) {
  return 30 * channel + 170;
}
constexpr int LowLevelY(int channel) {
  return 30 * channel + 190;
}

}  // namespace display
