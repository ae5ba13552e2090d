// The capture engine: the trigger wait on a 256-slot pre-trigger ring, the post-trigger run,
// the pacing of the port reads and the judging of their lateness, the delays, the run on a
// libsigrok device's stream, and the trial runs of the speed calibration. It draws nothing and
// writes no file: a request goes in, a run comes out. The screen (capture.h) and batch mode
// each show or write what comes back.
//
// The sample period is the nominal one, MinSamplePeriod + DelayCount x DelayStepTime, as the
// capture file records it (three decimals), and it is made by pacing: sample i of a capture is read
// once the machine clock has reached the first sample's time plus i periods (docs/timing.md). Under
// the virtual clock the pacing moves the clock to that time, so captures are exact.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analyser/shared_state.h"

namespace acquisition {

// ring 0..255, post-trigger samples 256..40000
constexpr int kSampleBufferSize = analyser::kMaxSampleCount + 1;
using analyser::kMaxSampleCount;
// A capture on the real clock runs at real-time priority (SamplingPriority) for at most this
// long from its first read plus the time its SampleCount reads take, then at the priority it
// had.
constexpr int64_t kMostRealTimeNs = 1'000'000'000;

// How well a capture's reads kept their due times.
struct ReadTiming {
  uint32_t reads = 0;         // port reads made (a device: samples it sent)
  uint32_t late = 0;          // reads that began more than half a period late
  int64_t worst_late_ns = 0;  // the latest a read began after its due time
};

// The engine's working state and the figures of its last run.
struct CaptureState {
  std::array<uint8_t, kSampleBufferSize> SampleBuffer{};
  uint8_t TriggerSlot = 0;      // T: the ring slot of the sample that met the trigger condition
  uint8_t Scratch = 0;          // the byte that the delays of one and two steps increment
  uint32_t DelayLoopCount = 0;  // the count of the last call of the delay loop
  uint32_t DelayLoopCalls = 0;  // calls of the delay loop in the last capture
  // Pacing figures of the last capture, in machine nanoseconds.
  int64_t StartNs = 0;   // due time of the first sample
  int64_t EndNs = 0;     // after the last sample was stored
  double PeriodNs = 0;   // the nominal period as the capture file records it
  uint32_t Samples = 0;  // port reads made
  // The latest a read began after its due time; for reads made without a look at the clock
  // (the loop was behind) the last known time, and the end of the capture, bound it.
  int64_t WorstLateNs = 0;
  uint32_t LateSamples = 0;  // reads that began more than half a period late
  // A capture from a libsigrok device: its exact rate (0 for the port), and why the device
  // ended the capture before it was complete ("" when it did not).
  uint64_t DeviceRateHz = 0;
  std::string DeviceError;

  ReadTiming Timing() const { return {Samples, LateSamples, WorstLateNs}; }
};
CaptureState& CaptureData();
// Forgets the last capture.
void ResetCaptureEngine();

// What a capture is asked for.
struct CaptureRequest {
  int trigger_mode = 1;  // 1 any change, 2 bit pattern, 3 one bit (TriggerFires)
  uint8_t trigger_value = 0;
  int samples = kMaxSampleCount;  // the post-trigger index to sample up to, 0..kMaxSampleCount
  int32_t delay_count = 0;        // the port: the delay steps, period NominalSamplePeriod(n)
  uint64_t rate_hz = 0;           // a device: its rate (the fastest when 0)
  // The timeout: the machine time at which the run ends as aborted (INT64_MAX: never).
  int64_t deadline_ns = INT64_MAX;
};

// What a capture gives.
struct CaptureRun {
  // The samples in time order (the ring's oldest first, then the post-trigger run) and the
  // index of the one that met the trigger condition; empty when the run was aborted or the
  // device failed.
  std::vector<uint8_t> samples;
  int trigger = -1;
  double period_us = 0;  // the nominal period, as the capture file records it
  uint64_t rate_hz = 0;  // a device's exact rate; 0 for the port
  ReadTiming timing;
  std::string device_error;  // why the device ended the capture early ("" when it did not)
  bool aborted = false;      // a key (through the abort hook) or the deadline ended it
  bool timed_out = false;    // the deadline ended it

  bool complete() const { return !aborted && device_error.empty(); }
};

// The request the acquisition settings make (trigger, SampleCount, Timebase): on a device its
// rate nearest to Timebase, on the port the delay steps of Timebase, which become DelayCount
// (0 on a device).
CaptureRequest RequestFromSettings();

// Samples until the trigger condition holds and then up to `samples`, on the device when the
// probe is one, else on the input port. The abort hook is armed meanwhile (a key ends the run,
// as does the deadline) and the end is marked by a beep. Leaves SampleIndex at the last index
// stored (AbortSentinel when aborted).
CaptureRun RunCapture(const CaptureRequest& request);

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
bool TooManyLate(const ReadTiming& t);
// The capture's quality figures in one line: "2.50 % of 40001 reads late, the worst by
// 80.123 us".
std::string LateFigures(const ReadTiming& t);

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

}  // namespace acquisition
