// The capture: the trigger wait on a 256-slot pre-trigger ring, the post-trigger run, the
// waiting window, and the hand-off of the samples to the capture file.
//
// The sample period is the nominal one, MinSamplePeriod + DelayCount x DelayStepTime, as the
// capture file records it (three decimals), and it is made by pacing: sample i of a capture is read
// once the machine clock has reached the first sample's time plus i periods (docs/timing.md). Under
// the virtual clock the pacing moves the clock to that time, so captures are exact.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "analyser/shared_state.h"

namespace acquisition {

// ring 0..255, post-trigger samples 256..40000
constexpr int kSampleBufferSize = analyser::kMaxSampleCount + 1;
using analyser::kMaxSampleCount;
// A capture on the real clock runs at real-time priority (SamplingPriority) for at most this
// long from its first read plus the time its SampleCount reads take, then at the priority it
// had.
constexpr int64_t kMostRealTimeNs = 1'000'000'000;

struct CaptureState {
  std::array<uint8_t, kSampleBufferSize> SampleBuffer{};
  uint8_t TriggerSlot = 0;      // T: the ring slot of the sample that met the trigger condition
  uint8_t Scratch = 0;          // the byte that the delays of one and two steps increment
  uint32_t DelayLoopCount = 0;  // the count of the last call of the delay loop
  uint32_t DelayLoopCalls = 0;  // calls of the delay loop in the last capture
  // The time dialog, asked when no Timebase is set: gets the current Timebase, gives the
  // new one (and sets Escaped when cancelled). Without it the capture runs at the fastest rate.
  std::function<double(double)> AskTimebase;
  // Pacing figures of the last capture, in machine nanoseconds.
  int64_t StartNs = 0;   // due time of the first sample
  int64_t EndNs = 0;     // after the last sample was stored
  double PeriodNs = 0;   // the nominal period as the capture file records it
  uint32_t Samples = 0;  // port reads made
  // The latest a read began after its due time; for reads made without a look at the clock
  // (the loop was behind) the last known time, and the end of the capture, bound it.
  int64_t WorstLateNs = 0;
  uint32_t LateSamples = 0;  // reads that began more than half a period late
  // Told after a capture on the screen that had too many late reads (TooManyLate); the
  // program starts with ShowLateCapture here, ResetCapture forgets it.
  std::function<void(const CaptureState&)> TellLate;
  // A capture from a libsigrok device: its exact rate (0 for the port), and why the device
  // ended the capture before it was complete ("" when it did not; nothing is then written).
  uint64_t DeviceRateHz = 0;
  std::string DeviceError;
  bool ShowDeviceError = true;  // a box tells of DeviceError (batch mode says it itself)
};

// The lateness of paced reads, judged at the looks at the clock: read i is due at start + i x
// period. A look at `now` for read i judges the reads since the last look, known_turn + 1 .. i,
// as made at times evenly spaced between that look and this one (under the virtual clock, and
// while a loop is on time, every read has its own look).
struct ReadJudge {
  double start = 0;          // ns
  double period = 0;         // ns
  double known = -INFINITY;  // the last clock reading
  int64_t known_turn = -1;   // the read that reading was made for
  double worst = 0;          // ns, the latest a read began after its due time
  uint32_t late = 0;         // reads more than half a period late

  double DueOf(int64_t i) const { return start + period * static_cast<double>(i); }
  // How far read known_turn + j of the k up to a look at `now` lay behind its due time.
  double Behind(double now, int64_t k, int64_t j) const;
  // Reads known_turn + 1 .. i, the last of them made at `now`. Their lateness runs in a
  // straight line from the first to the last, so the worst is at one end and the late ones
  // are those on one side of the point where it crosses half a period.
  void Judge(int64_t i, double now);
  void Count(double behind, uint32_t reads);
};

// More than 1 % of the capture's reads were late: its times are not to be trusted.
bool TooManyLate(const CaptureState& s);
// The capture's quality figures in one line: "2.50 % of 40001 reads late, the worst by
// 80.123 us".
std::string LateFigures(const CaptureState& s);
// The information box that says so (press a key).
void ShowLateCapture(const CaptureState& s);
CaptureState& CaptureData();
// Forgets the last capture and the time dialog.
void ResetCapture();

// Start: samples until the trigger condition holds and then up to SampleCount, and writes
// "log_data". On a libsigrok device the device samples at its rate nearest to Timebase, and the
// trigger and the sample count apply to its stream in order; a device that stops sending ends
// the capture with DeviceError set and a message, and the older "log_data" stays. Afterwards
// Escaped is true (aborted or the time dialog cancelled: nothing is written) or "log_data" holds
// the new capture. Sets DelayCount.
void Capture();

// Capture turns as the post-trigger phase makes them at the fastest rate while on time (index
// step, a look at the clock, port read, store, the checks), run until the tick counter
// reaches `end_tick` or the machine clock `deadline_ns`: the number of turns made. For the
// speed calibration; SampleIndex is as before afterwards.
uint32_t FastestTurnsUntilTick(uint8_t end_tick, int64_t deadline_ns);
// A trial run of `reads` post-trigger turns paced at `period_us`, stored nowhere that counts:
// the share of them more than half a period late. SampleIndex is as before afterwards.
double LateShareAt(double period_us, uint32_t reads);

// The share of `span_ns` of machine time by which a loop that does nothing but look at the
// clock (with a check point) was held up in gaps longer than `over_ns`: what the host takes
// from any loop on this CPU, which no pacing can give back.
double ClockStallShare(int64_t span_ns, double over_ns);

// The delay steps for a sample period of `timebase` microseconds: 0 below MinSamplePeriod,
// otherwise (timebase - MinSamplePeriod) x DelayStepsPerMicrosecond rounded half away from
// zero, at most INT32_MAX.
int32_t DelayCountFor(double timebase);
// MinSamplePeriod + n x DelayStepTime, in microseconds.
double NominalSamplePeriod(int32_t n);
// The device rate a capture at `timebase` microseconds uses (the nearest the device has; the
// fastest when no Timebase is set), or 0 when the probe is no device.
uint64_t DeviceRateFor(double timebase);
// Whether a new pre-trigger sample meets the condition of the trigger mode (1 any change,
// 2 bit pattern, 3 one bit at 1 (value odd) or at 0 (value even)); other modes never fire.
bool TriggerFires(int mode, uint8_t value, uint8_t sample, uint8_t previous);

// The window "< Waiting >[mode]" with the trigger setting as four channel bars.
void ShowWaitingWindow(int mode);
void CloseWaitingWindow();

}  // namespace acquisition
