// A probe with a sample clock of its own (a logic analyser): it samples at one of its own
// rates and hands the samples over in order, so a capture is timed by the probe, not by the
// program's loop, and the measurements count the probe's samples instead of polling it.
// Samples are port bytes (channels 1..4 on bits 6..3, a clear bit is the high level).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

// A sample-rate set as a device reports it: a list, or a range with a step.
struct SampleRates {
  std::vector<uint64_t> list;           // ascending; empty when the device gives a range
  uint64_t min = 0, max = 0, step = 0;  // the range (step >= 1) when `list` is empty
  bool empty() const { return list.empty() && max == 0; }
  bool Has(uint64_t hz) const;
  uint64_t Fastest() const;
  uint64_t Slowest() const;
  // The rate whose period is nearest to `period_us` (0 when the set is empty).
  uint64_t NearestToPeriod(double period_us) const;
  // "20 kHz, 25 kHz, ..." or "1 Hz .. 1 GHz in steps of 1 Hz".
  std::string Describe() const;
};
// "24 MHz", "500 kHz", "1 Hz", "1.5 MHz".
std::string RateText(uint64_t hz);

class TimedProbe {
 public:
  // Gets each run of samples in order, on the probe's own thread; false stops the run.
  using Sink = std::function<bool(const uint8_t* samples, size_t count)>;
  // One channel over a stretch of the probe's samples.
  struct Counts {
    uint64_t samples = 0;     // looked at
    uint64_t rises = 0;       // changes to the high level
    int64_t first_rise = -1;  // sample of the first and the last rise (from 0)
    int64_t last_rise = -1;
    uint64_t high_between = 0;  // high samples from the first rise up to the last
    uint64_t departures = 0;    // changes away from the level of the first sample
    double rate = 0;            // Hz
    // Whole periods between the first and the last rise, per second (0 with fewer than two).
    double Frequency() const;
    // The share of the high level over those periods, in percent (0 without a period).
    double Duty() const;

    // Counts the channel's next sample (high: at the high level).
    void Add(bool high);
    // Where the probe goes on (CountOn): the stream the samples came from and the position in
    // it after the last one counted. Probes number their streams from 1.
    uint64_t stream = 0;
    uint64_t next = 0;

   private:
    bool first_high_ = false, prev_high_ = false;
    uint64_t pending_ = 0;  // high samples since the last rise
  };

  virtual ~TimedProbe() = default;
  // Why the probe could not be opened ("" when it is ready).
  virtual const std::string& OpenError() const = 0;
  virtual const std::string& ProbeName() const = 0;
  virtual const SampleRates& Rates() const = 0;
  // A run at `hz` until the sink returns false or EndCapture; false with `error` when the
  // probe refuses.
  virtual bool StartCapture(uint64_t hz, Sink sink, std::string& error) = 0;
  virtual void EndCapture() = 0;
  // Whether the run still goes on, and why it ended by itself ("" when it did not).
  virtual bool Sampling() const = 0;
  virtual std::string StopReason() const = 0;
  // The channel `mask` (its bit in the port byte) over `seconds` of samples from now on; false
  // when the probe sent too few within that time and a margin.
  bool Count(uint8_t mask, double seconds, Counts& out) {
    out = Counts{};
    return CountOn(mask, seconds, out);
  }
  // Adds the next `seconds` of samples to `counts`: from the sample after the last one they
  // counted, so that counts taken in turns miss no sample (from now on when they are new, or
  // when the probe's stream started again since). False as for Count.
  virtual bool CountOn(uint8_t mask, double seconds, Counts& counts) = 0;
};

}  // namespace pc
