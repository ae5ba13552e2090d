// Live measurements on the input port, without a capture: the frequency of each channel, the
// frequency of channel 1 with a long gate, the pulse count and the duty cycle of channel 1.
//
// The two engines shut out every other interrupt at the interrupt controller while they run
// and put the saved mask back exactly: the frequency engine lets only the timer through (its
// tick hook counts the gate), the duty-cycle engine only the keyboard (its abort hook ends the
// measurement). Both read the channels with ReadInputPort alone, so any device at the input
// port serves them alike.
//
// On the real clock with the simulated probe at the input port, whose byte is a function of
// machine time, the engines do not keep a core busy reading the port: the CPU halts while the
// time they measure passes (SampleCursor), and they go through the probe's bytes of that time
// afterwards, one port read's bus time apart, as a loop reading the port under the virtual
// clock sees them. Keys, the right button and the tick come as they do while polling.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace pc {
class SimProbe;
}

namespace display {

// The simulated probe's bytes from a time on, one port read's bus time apart, never ahead of
// machine time: when the cursor reaches the present, the CPU halts (until a pending event or a
// some milliseconds have passed) and serves what came, then goes on with the bytes of that time.
class SampleCursor {
 public:
  // The probe the engines may replay: the simulated probe at the input port on the real
  // clock; nullptr otherwise (then they read the port).
  static const pc::SimProbe* ReplayableProbe();
  explicit SampleCursor(const pc::SimProbe& probe);
  SampleCursor(const pc::SimProbe& probe, int64_t from_ns);
  uint8_t Next() {
    if (t_ >= ready_) CatchUp();
    const uint8_t v = Sample(t_);
    t_ += step_;
    return v;
  }
  // What Next() would give in turn until the bits of `mask` differ from those of `from`,
  // taking in one go the bytes that cannot differ: the first byte that differs, else the
  // last byte before `limit` or before the present (the cursor then looks at the clock
  // at its next byte, as Next() would).
  uint8_t NextDiffering(uint8_t mask, uint8_t from, int64_t limit = INT64_MAX);
  int64_t time() const { return t_; }
  // Whether the cursor looked at the clock (and served what came) since the last ask.
  bool Fresh() {
    const bool f = fresh_;
    fresh_ = false;
    return f;
  }
  // Called each time the cursor has reached the present, before the CPU halts.
  void OnHalt(std::function<void()> f) { on_halt_ = std::move(f); }
  // Halts now and then until machine time reaches `ns`, or until `stop()` holds at one of the
  // check points in between.
  template <class Stop>
  static void HaltUntil(int64_t ns, Stop&& stop) {
    while (!stop() && !HaltOnce(ns)) {
    }
  }

 private:
  static bool HaltOnce(int64_t until_ns);  // true once machine time has reached until_ns
  void CatchUp();
  uint8_t Sample(int64_t ns) const;
  const pc::SimProbe& probe_;
  int64_t t_;
  int64_t step_;
  int64_t ready_ = 0;  // bytes before this time can be taken without a look at the clock
  bool fresh_ = false;
  std::function<void()> on_halt_;
};

// The timer tick, 65536 / 1193180 s.
constexpr double kTickSeconds = 0.0549254932;
// Gate of the channel 1 frequency measurement and of the four-channel one, in ticks counted
// from the first tick.
constexpr int kFrequencyGateTicks = 20;
constexpr int kFourChannelGateTicks = 6;
// On a device the pulse count reads its samples in passes of this many seconds, each one
// going on from the sample after the last.
constexpr double kDevicePulseSeconds = 0.1;

// Counts the periods of a channel (1..4) during gate - 1 whole ticks and returns Hz, in steps
// of 1 / ((gate - 1) * tick). A channel without changes gives 0. The gate is held to 2..255
// (the tick count is one byte).
double MeasureFrequency(int channel, int gate);

// The share of the period channel 1 spends at the high level (clear bit), in percent, as the
// mean of three passes. A key event ends it at once (SampleIndex then reads AbortSentinel and
// Escaped is set); the value is then not meaningful.
double MeasureDutyCycle();

// The one pulse counter, of the pulse-count dialog and of the batch measurement. A pulse
// counts once, at its first edge away from the level seen before it: the level read when the
// counter starts, and after each pulse the level the channel came back to. So a channel that
// starts inside a pulse counts the gaps between pulses from there, and a channel without
// changes counts nothing.
class PulseCounter {
 public:
  // Channel 1..4; reads the level first, from the cursor when one is given (it must outlive
  // the counter). A wait on the cursor's bytes takes none at or after `limit` in one go, so
  // that a caller who stops there sees what polling up to it would.
  explicit PulseCounter(int channel, SampleCursor* cursor = nullptr, int64_t limit = INT64_MAX);
  // Waits for one pulse: polls until the channel leaves its level or stop() holds, counts the
  // pulse when it left and counts() holds (counts() is asked either way, once), then polls
  // until the channel is back or stop() holds. Each poll reads the port once, then asks stop().
  template <class Stop, class Counts>
  void Next(Stop&& stop, Counts&& counts) {
    uint8_t v;
    do {
      v = LevelOtherThan(level_);
    } while (v == level_ && !stop());
    if (counts() && v != level_) ++count_;
    do {
      level_ = LevelOtherThan(v);
    } while (level_ == v && !stop());
  }
  uint32_t count() const { return count_; }

 private:
  uint8_t Level() const;
  uint8_t LevelOtherThan(uint8_t from) const;  // the next level that differs, or the last
  SampleCursor* cursor_;
  int64_t limit_;
  uint8_t mask_;
  uint8_t level_;
  uint32_t count_ = 0;
};

// Pulses on channel 1..4 during `seconds` of machine time, counted by the PulseCounter
// without pause (no readout is drawn in between).
uint32_t CountPulses(int channel, double seconds);

// On a device (analyser::DeviceProbe) the measurements count its timed samples instead of
// polling: CountPulses and the pulse-count dialog count the departures of pc::TimedProbe::Counts,
// the dialog in passes of kDevicePulseSeconds that go on one from the other.
//
// The dialogs (F2, Shift+F2, F3, F4). Each repeats its measurement until Esc or the right
// mouse button; other keys are read and dropped. They leave Escaped cleared. Each key poll
// that finds nothing (after a readout; the pulse count's while it waits for an edge) lets the
// host in through pc::Machine::MeasuringPoll, which never sleeps or moves the clock.
void FrequencyDialog();
void ChannelFrequencyDialog();
void PulseCountDialog();
void DutyCycleDialog();

}  // namespace display
