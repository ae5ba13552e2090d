#include "acquisition/capture_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

#include "acquisition/sampling_priority.h"
#include "analyser/capture_file.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "pc/machine.h"
#include "pc/timed_probe.h"
#include "rtl/numbers.h"
#include "uilib/services.h"

namespace acquisition {

namespace {

CaptureState g_capture;

constexpr int64_t kVirtualStepNs = 10'000'000;  // longest single move of the virtual clock
constexpr uint32_t kClockLookEvery = 32;        // delay-loop steps between two clock looks
constexpr int64_t kBehindLookEvery = 32;        // reads between two clock looks while behind

bool Aborted() {
  return analyser::Hardware().SampleIndex == analyser::kAbortSentinel;
}

// Ends the run as the abort handler does: the loops see the sentinel at their next check.
void AbortRun() {
  analyser::Hardware().SampleIndex = analyser::kAbortSentinel;
}

// Sample i of a capture is due at the first sample's time plus i periods. Waiting
// delivers interrupts (the abort) and ends early once the capture is aborted or its deadline
// has passed (which aborts it).
//
// Under the real clock a turn that is on time looks at the clock until the due time, and that
// last look is the read's time. A loop that is behind (the last look lies past the due time)
// reads at once and looks again only every kBehindLookEvery reads; the reads in between are
// judged at the next look, at times evenly spaced between the two looks. Under the virtual
// clock every turn looks (it costs nothing), so the figures are exact.
//
// A look works out how many of the next reads are due by its time (`free`), so a turn that is
// behind pays one count and no clock, no due time and no judging.
struct Pacer : ReadJudge {
  pc::Machine& m;
  const bool virt;
  const bool every_turn;                 // look at the clock in every turn, behind or not
  int64_t turn = 0;                      // reads paced so far
  int64_t free = 0;                      // the next reads that are made without a look
  SamplingPriority* priority = nullptr;  // relaxed at the first look at or after relax_at
  int64_t relax_at = INT64_MAX;
  double deadline = INFINITY;  // the run is aborted at the first look at or after it
  bool timed_out = false;

  Pacer(pc::Machine& machine, bool virtual_clock, double start_ns, double period_ns,
        bool look_every_turn = false)
      : ReadJudge{start_ns, period_ns},
        m(machine),
        virt(virtual_clock),
        every_turn(look_every_turn) {}

  double Due() const { return DueOf(turn); }

  void Wait() {
    if (free > 0) {
      --free;
      ++turn;
      return;
    }
    Look();
  }

  [[gnu::noinline]] void Look() {
    const double due = std::min(Due(), deadline);
    const int64_t i = turn++;
    int64_t now = m.Now();
    if (virt) {
      // The virtual clock moves only at check points: move it to the due time.
      while (now < due && !Aborted()) {
        const double gap = std::ceil(due - static_cast<double>(now));
        m.AdvanceVirtual(gap < kVirtualStepNs ? static_cast<int64_t>(gap) : kVirtualStepNs);
        now = m.Now();
      }
    } else {
      while (now < due && !Aborted()) {
        m.CheckPoint(0);
        now = m.Now();
      }
      if (now >= relax_at) {
        relax_at = INT64_MAX;
        if (priority != nullptr) priority->Relax();
      }
    }
    if (static_cast<double>(now) >= deadline && !Aborted()) {
      timed_out = true;
      AbortRun();
    }
    Judge(i, static_cast<double>(now));
    if (!virt && !every_turn) free = DueBy(known, i);
  }

  // How many of the reads after read i, at most kBehindLookEvery - 1, are due by `t`.
  int64_t DueBy(double t, int64_t i) const {
    int64_t lo = 0, hi = kBehindLookEvery - 1;
    if (DueOf(i + hi) <= t) return hi;
    while (lo + 1 < hi) {  // DueOf(i + lo) <= t < DueOf(i + hi)
      const int64_t mid = (lo + hi) / 2;
      (DueOf(i + mid) <= t ? lo : hi) = mid;
    }
    return lo;
  }

  // The reads after the last look, against the end of the capture.
  void Finish(double end) {
    if (turn - 1 > known_turn) Judge(turn - 1, end);
  }
};

// The counted delay of N - 3 steps. Its time is the pacer's: under the virtual clock the
// count costs nothing, and under the real clock it never runs past the sample's due time.
void DelayLoop(uint32_t count, const Pacer& pace, CaptureState& s) {
  s.DelayLoopCount = count;
  ++s.DelayLoopCalls;
  if (pace.virt) return;
  const double due = pace.Due();
  volatile uint32_t c = count;
  while (c != 0) {
    c = c - 1;
    if (c % kClockLookEvery == 0 && static_cast<double>(pace.m.Now()) >= due) break;
  }
}

// The delay between the index step and the port read, by the whole value of N: kind 0 for
// N = 0, 1 and 2 for one and two increments, 3 for the delay loop. The turn loops are made for
// each kind (and the trigger wait for each mode), so that a turn chooses nothing.
template <int Kind>
inline void Delay(int32_t n, const Pacer& pace, CaptureState& s) {
  if constexpr (Kind == 1) {
    ++s.Scratch;
  } else if constexpr (Kind == 2) {
    ++s.Scratch;
    ++s.Scratch;
  } else if constexpr (Kind == 3) {
    DelayLoop(static_cast<uint32_t>(n - 3), pace, s);
  }
}

// Calls f with the delay kind of N as a std::integral_constant.
template <class F>
decltype(auto) ByDelayKind(int32_t n, F f) {
  switch (n) {
    case 0:
      return f(std::integral_constant<int, 0>{});
    case 1:
      return f(std::integral_constant<int, 1>{});
    case 2:
      return f(std::integral_constant<int, 2>{});
    default:
      return f(std::integral_constant<int, 3>{});
  }
}

// The trigger condition of a mode, as the port loop and a device run test each new
// pre-trigger sample against the one before it. A run takes any such check.
template <int Mode>
struct ModeTrigger {
  uint8_t value;
  bool operator()(uint8_t sample, uint8_t previous) const {
    return TriggerFires(Mode, value, sample, previous);
  }
};
struct AnyModeTrigger {
  int mode;
  uint8_t value;
  bool operator()(uint8_t sample, uint8_t previous) const {
    return TriggerFires(mode, value, sample, previous);
  }
};

// The pre-trigger ring of slots 0..255: the first sample goes into slot 0 and is never tested;
// each later one goes into the next slot (after 255 comes 0) and is tested against the sample
// before it. `slot` ends as T, the slot of the sample that met the condition.
template <class Fires>
struct TriggerRing {
  uint8_t* buf;
  Fires fires;
  uint8_t slot = 0;

  void First(uint8_t v) { buf[0] = v; }
  // Stores the next sample: whether it meets the trigger condition.
  bool Next(uint8_t v) {
    const uint8_t prev = slot;
    ++slot;
    buf[slot] = v;
    return fires(buf[slot], buf[prev]);
  }
};

// The pre-trigger phase: fills the ring until the trigger fires or the capture is aborted.
template <int Kind, class Fires>
uint8_t WaitForTrigger(int32_t n, TriggerRing<Fires> ring, Pacer& pace, CaptureState& s) {
  pace.Wait();
  ring.First(analyser::ReadInputPort());
  for (;;) {
    Delay<Kind>(n, pace, s);
    pace.Wait();
    if (ring.Next(analyser::ReadInputPort()) || Aborted()) break;
  }
  return ring.slot;
}

uint8_t WaitForTrigger(int32_t n, int mode, uint8_t value, Pacer& pace, CaptureState& s) {
  uint8_t* buf = s.SampleBuffer.data();
  return ByDelayKind(n, [&](auto kind) {
    constexpr int kKind = decltype(kind)::value;
    switch (mode) {
      case 1:
        return WaitForTrigger<kKind>(n, TriggerRing<ModeTrigger<1>>{buf, {value}}, pace, s);
      case 2:
        return WaitForTrigger<kKind>(n, TriggerRing<ModeTrigger<2>>{buf, {value}}, pace, s);
      case 3:
        return WaitForTrigger<kKind>(n, TriggerRing<ModeTrigger<3>>{buf, {value}}, pace, s);
      default:  // never fires
        return WaitForTrigger<kKind>(n, TriggerRing<ModeTrigger<0>>{buf, {value}}, pace, s);
    }
  });
}

// Post-trigger turns while `more(SampleIndex)`: index step, delay, pacing, read, store into
// buf[index]. A sample read after the abort handler ran (it may run at any check point between
// the index step and the store) is not stored.
template <int Kind, class More>
void Turns(int32_t n, Pacer& pace, CaptureState& s, uint8_t* buf, More more) {
  analyser::HardwareState& hw = analyser::Hardware();
  while (more(hw.SampleIndex)) {
    const uint16_t k = static_cast<uint16_t>(hw.SampleIndex + 1);
    hw.SampleIndex = k;  // SetSampleIndex, without a call
    Delay<Kind>(n, pace, s);
    pace.Wait();
    const uint8_t v = analyser::ReadInputPort();
    if (hw.SampleIndex != k) break;
    buf[k] = v;
  }
}

// The post-trigger phase: SampleIndex + 1 .. count.
void SampleAfterTrigger(int32_t n, int count, Pacer& pace, CaptureState& s) {
  ByDelayKind(n, [&](auto kind) {
    Turns<decltype(kind)::value>(n, pace, s, s.SampleBuffer.data(), [count](uint16_t i) {
      return i < count && i != analyser::kAbortSentinel;
    });
  });
}

// The trigger and the sample count on a device's stream, run on its acquisition thread. The
// program's thread reads the buffer only after the acquisition has ended.
template <class Fires>
struct DeviceRun {
  TriggerRing<Fires> ring;
  int count = 0;
  bool first = true;
  bool triggered = false;
  uint8_t trigger = 0;  // T
  int index = 0;        // the post-trigger index, from PreTriggerLast
  std::atomic<uint64_t> seen{0};
  std::atomic<bool> done{false};

  DeviceRun(uint8_t* buf, Fires fires, int sample_count)
      : ring{buf, fires}, count(sample_count), index(analyser::kPreTriggerLast) {}

  bool Take(const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t v = b[i];
      if (first) {
        first = false;
        ring.First(v);
        continue;
      }
      if (!triggered) {
        if (ring.Next(v)) {
          triggered = true;
          trigger = ring.slot;
          if (index >= count) break;
        }
        continue;
      }
      ring.buf[++index] = v;
      if (index >= count) break;
    }
    seen.fetch_add(n, std::memory_order_relaxed);
    if (triggered && index >= count) {
      done.store(true, std::memory_order_release);
      return false;
    }
    return true;
  }
};

// The period as line 2 of the capture file records it (three decimals): the reads are paced
// at that, so that the file's times are the reads' times at every rate (at the fastest the
// rounding alone would be some tenths of a percent).
double RecordedPeriod(double period_us) {
  const double recorded = std::stod(rtl::FormatReal(period_us, 3));
  return recorded > 0 ? recorded : period_us;
}

constexpr int kDeviceWaitUs = 200;  // between two looks at the keyboard and the device

// A run on a libsigrok device: the device's clock times every sample.
void RunOnDevice(pc::TimedProbe& probe, const CaptureRequest& rq, uint64_t hz, double deadline,
                 CaptureRun& out) {
  CaptureState& s = g_capture;
  pc::Machine& m = pc::M();
  DeviceRun<AnyModeTrigger> run(s.SampleBuffer.data(), {rq.trigger_mode, rq.trigger_value},
                                std::clamp(rq.samples, 0, kMaxSampleCount));

  s.StartNs = m.Now();
  s.PeriodNs = 1e9 / static_cast<double>(hz);
  std::string error;
  const bool started = probe.StartCapture(
      hz, [&run](const uint8_t* b, size_t n) { return run.Take(b, n); }, error);
  // The program waits for the device, the keyboard abort and the host. Under the virtual clock
  // the machine's time follows the device's samples, so a timeout counts device time.
  while (started && !run.done.load(std::memory_order_acquire) && probe.Sampling() && !Aborted()) {
    if (m.IsVirtualClock()) {
      const double due = static_cast<double>(s.StartNs) +
                         static_cast<double>(run.seen.load(std::memory_order_relaxed)) * s.PeriodNs;
      const int64_t now = m.Now();
      m.AdvanceVirtual(due > static_cast<double>(now) ? static_cast<int64_t>(due - now) : 0);
    }
    // A check point serves the keyboard; the short sleep leaves the cores to the device.
    m.CheckPoint(0);
    if (static_cast<double>(m.Now()) >= deadline && !Aborted()) {
      out.timed_out = true;
      AbortRun();
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kDeviceWaitUs));
  }
  probe.EndCapture();
  if (!started) {
    s.DeviceError = error;
  } else if (!run.done.load(std::memory_order_acquire) && !Aborted()) {
    s.DeviceError = probe.StopReason();
    if (s.DeviceError.empty())
      s.DeviceError = probe.ProbeName() + " stopped sending before the capture was complete";
  } else {
    s.DeviceError = probe.StopReason();  // a device that did not stop when asked
  }
  s.EndNs = m.Now();
  s.Samples = static_cast<uint32_t>(run.seen.load());
  s.LateSamples = 0;  // the device's clock times every sample
  s.WorstLateNs = 0;
  if (run.done.load()) {
    s.TriggerSlot = run.trigger;
    analyser::SetSampleIndex(static_cast<uint16_t>(run.index));
  } else if (!run.triggered) {
    s.TriggerSlot = run.ring.slot;
  }
}

// A run on the input port, paced by the machine's clock: whether the deadline ended it.
bool RunOnPort(const CaptureRequest& rq, double deadline) {
  CaptureState& s = g_capture;
  pc::Machine& m = pc::M();
  const int32_t n = rq.delay_count;
  const int count = std::clamp(rq.samples, 0, kMaxSampleCount);
  // Armed: nothing but sampling until the abort hook is disarmed.
  SamplingPriority priority(!m.IsVirtualClock(), s.SampleBuffer.data(), s.SampleBuffer.size());
  s.StartNs = m.Now();
  s.PeriodNs = RecordedPeriod(NominalSamplePeriod(n)) * 1000.0;
  Pacer pace{m, m.IsVirtualClock(), static_cast<double>(s.StartNs), s.PeriodNs};
  pace.deadline = deadline;
  // Real time for the capture's own length and a while of waiting for the trigger: a trigger
  // that never comes must not hold a CPU for good.
  pace.priority = &priority;
  pace.relax_at = s.StartNs + kMostRealTimeNs + static_cast<int64_t>(count * s.PeriodNs);
  s.TriggerSlot = WaitForTrigger(n, rq.trigger_mode, rq.trigger_value, pace, s);
  SampleAfterTrigger(n, count, pace, s);
  s.EndNs = m.Now();
  pace.Finish(static_cast<double>(s.EndNs));
  s.Samples = static_cast<uint32_t>(pace.turn);
  s.LateSamples = pace.late;
  s.WorstLateNs = static_cast<int64_t>(pace.worst);
  return pace.timed_out;
}

// The buffer's samples in time order: the ring after the trigger slot, then up to it (both
// without the empty slots), then the post-trigger run up to `last`. The index of the trigger
// sample, the last of the ring's.
int InTimeOrder(const CaptureState& s, uint16_t last, std::vector<uint8_t>& out) {
  const auto& buf = s.SampleBuffer;
  const size_t ring = static_cast<size_t>(analyser::kPreTriggerLast) + 1;
  const size_t end = std::min<size_t>(last, buf.size() - 1);
  out.clear();
  out.reserve(ring + (end >= ring ? end - ring + 1 : 0));
  for (size_t i = size_t{s.TriggerSlot} + 1; i < ring; ++i)
    if (buf[i] != analyser::kEmptySlot) out.push_back(buf[i]);
  for (size_t i = 0; i <= s.TriggerSlot; ++i)
    if (buf[i] != analyser::kEmptySlot) out.push_back(buf[i]);
  const int trigger = static_cast<int>(out.size()) - 1;
  if (end >= ring) out.insert(out.end(), buf.begin() + ring, buf.begin() + end + 1);
  return trigger;
}

}  // namespace

double ReadJudge::Behind(double now, int64_t k, int64_t j) const {
  const double step = (now - known) / static_cast<double>(k);
  return known + step * static_cast<double>(j) - DueOf(known_turn + j);
}

void ReadJudge::Judge(int64_t i, double now) {
  const int64_t k = i - known_turn;
  if (k == 1 || known_turn < 0) {
    Count(now - DueOf(i), 1);
  } else {
    const double first = Behind(now, k, 1), last = Behind(now, k, k);
    const double half = period / 2;
    worst = std::max({worst, first, last});
    if (first > half && last > half) {
      late += static_cast<uint32_t>(k);
    } else if (first > half || last > half) {
      // The first late read (lateness growing) or the first on time (shrinking).
      int64_t lo = 1, hi = k;  // the crossing lies between lo and hi
      const bool growing = last > half;
      while (lo + 1 < hi) {
        const int64_t mid = (lo + hi) / 2;
        ((Behind(now, k, mid) > half) == growing ? hi : lo) = mid;
      }
      late += static_cast<uint32_t>(growing ? k - hi + 1 : lo);
    }
  }
  known = now;
  known_turn = i;
}

void ReadJudge::Count(double behind, uint32_t reads) {
  if (behind > worst) worst = behind;
  if (behind > period / 2) late += reads;
}

CaptureState& CaptureData() {
  return g_capture;
}

void ResetCaptureEngine() {
  g_capture = CaptureState{};
}

CaptureRequest RequestFromSettings() {
  analyser::AcquisitionSettings& acq = analyser::Analyser().acq;
  CaptureRequest rq;
  rq.trigger_mode = acq.TriggerMode;
  rq.trigger_value = acq.TriggerValue;
  rq.samples = std::clamp(acq.SampleCount, 0, kMaxSampleCount);
  if (analyser::DeviceProbe() != nullptr) {
    rq.rate_hz = DeviceRateFor(acq.Timebase);
    acq.DelayCount = 0;
  } else {
    rq.delay_count = DelayCountFor(acq.Timebase);
    acq.DelayCount = rq.delay_count;
  }
  return rq;
}

CaptureRun RunCapture(const CaptureRequest& rq) {
  CaptureState& s = g_capture;
  pc::TimedProbe* probe = analyser::DeviceProbe();
  CaptureRun run;
  const double deadline =
      rq.deadline_ns == INT64_MAX ? INFINITY : static_cast<double>(rq.deadline_ns);
  const uint64_t hz = probe == nullptr  ? 0
                      : rq.rate_hz != 0 ? rq.rate_hz
                                        : probe->Rates().Fastest();
  std::fill_n(s.SampleBuffer.begin(), analyser::kPreTriggerLast + 1, analyser::kEmptySlot);
  analyser::SetSampleIndex(analyser::kPreTriggerLast);
  s.DelayLoopCalls = 0;
  s.DeviceRateHz = hz;
  s.DeviceError.clear();

  uilib::FlushKeyboard();
  analyser::ArmCaptureAbort(analyser::ArmSettle::UntilQuiet);
  const uint16_t tail = analyser::KeyboardBufferTail();
  if (probe != nullptr) {
    RunOnDevice(*probe, rq, hz, deadline, run);
    run.period_us = 1e6 / static_cast<double>(hz);
  } else {
    run.timed_out = RunOnPort(rq, deadline);
    run.period_us = NominalSamplePeriod(rq.delay_count);
  }
  uilib::Beep(10);
  if (analyser::KeyboardBufferTail() != tail || analyser::SampleIndex() == analyser::kAbortSentinel)
    run.aborted = true;
  analyser::DisarmCaptureAbort();
  uilib::FlushKeyboard();
  run.rate_hz = hz;
  run.timing = s.Timing();
  run.device_error = s.DeviceError;
  if (run.complete()) run.trigger = InTimeOrder(s, analyser::Hardware().SampleIndex, run.samples);
  return run;
}

int32_t DelayCountFor(double timebase) {
  const analyser::Calibration& cal = analyser::Analyser().cal;
  const double excess = timebase - cal.MinSamplePeriod();
  if (excess < 0) return 0;
  const long long n = rtl::RoundHalfAway(excess * cal.DelayStepsPerMicrosecond);
  return static_cast<int32_t>(std::clamp<long long>(n, 0, std::numeric_limits<int32_t>::max()));
}

bool TooManyLate(const ReadTiming& t) {
  return static_cast<uint64_t>(t.late) * 100 > t.reads;
}

std::string LateFigures(const ReadTiming& t) {
  const double share = t.reads == 0 ? 0.0 : 100.0 * t.late / t.reads;
  return rtl::FormatReal(share, 2) + " % of " + std::to_string(t.reads) +
         " reads late, the worst by " + rtl::FormatReal(t.worst_late_ns / 1000.0, 3) + " us";
}

double NominalSamplePeriod(int32_t n) {
  const analyser::Calibration& cal = analyser::Analyser().cal;
  return cal.MinSamplePeriod() + n * cal.DelayStepTime();
}

bool TriggerFires(int mode, uint8_t value, uint8_t sample, uint8_t previous) {
  switch (mode) {
    case 1:
      return sample != previous;
    case 2:
      return (sample & analyser::kAllChannelsMask) == value;
    case 3:
      if (value % 2 == 1) {
        const uint8_t bit = static_cast<uint8_t>(value - 1);
        return (sample & bit) == bit;
      }
      return (sample & value) == 0;
    default:
      return false;
  }
}

uint64_t DeviceRateFor(double timebase) {
  pc::TimedProbe* probe = analyser::DeviceProbe();
  if (probe == nullptr) return 0;
  const pc::SampleRates& rates = probe->Rates();
  if (timebase == analyser::kTimebaseNotSet || timebase <= 0) return rates.Fastest();
  return rates.NearestToPeriod(timebase);
}

uint32_t FastestTurnsUntilTick(uint8_t end_tick, int64_t deadline_ns) {
  analyser::HardwareState& hw = analyser::Hardware();
  pc::Machine& m = pc::M();
  CaptureState& s = g_capture;
  // Every index of the 16-bit counter has its slot: the turns run on through a wrap.
  static std::array<uint8_t, 65536> ring;
  const uint16_t index = hw.SampleIndex;
  const double now = static_cast<double>(m.Now());
  Pacer pace{m, m.IsVirtualClock(), now, 0.0, true};
  const double deadline = static_cast<double>(deadline_ns);
  // Under the virtual clock a turn here is one read of the port and waits for no due time:
  // the turns that would pass no event (and look before the deadline) are counted at once.
  const pc::PortDevice* port = m.DeviceAt(analyser::Analyser().hw.InputPort);
  const int64_t bus = port != nullptr ? port->BusTimeNs() : 1000;
  Turns<0>(0, pace, s, ring.data(), [&hw, &pace, &m, bus, end_tick, deadline](uint16_t) {
    if (hw.TickCount >= end_tick || pace.known >= deadline) return false;
    if (pace.virt) {
      const double room = std::ceil(deadline - static_cast<double>(m.Now())) - 1;
      const int64_t n =
          m.PassQuietCheckPoints(bus, room > 0 ? static_cast<int64_t>(room) / bus : 0);
      if (n > 0) {
        pace.turn += n;
        pace.known = static_cast<double>(m.Now() - bus);  // the last of them looked then
      }
    }
    return true;
  });
  hw.SampleIndex = index;
  return static_cast<uint32_t>(pace.turn);
}

double LateShareAt(double period_us, uint32_t reads) {
  analyser::HardwareState& hw = analyser::Hardware();
  pc::Machine& m = pc::M();
  CaptureState& s = g_capture;
  static std::array<uint8_t, 65536> ring;
  const uint16_t index = hw.SampleIndex;
  hw.SampleIndex = 0;
  Pacer pace{m, m.IsVirtualClock(), static_cast<double>(m.Now()), period_us * 1000.0};
  Turns<0>(0, pace, s, ring.data(), [&pace, reads](uint16_t) { return pace.turn < reads; });
  pace.Finish(static_cast<double>(m.Now()));
  hw.SampleIndex = index;
  return pace.turn == 0 ? 0.0 : static_cast<double>(pace.late) / static_cast<double>(pace.turn);
}

double ClockStallShare(int64_t span_ns, double over_ns) {
  pc::Machine& m = pc::M();
  const int64_t start = m.Now();
  int64_t last = start, held = 0;
  for (int64_t now = start; now - start < span_ns; now = m.Now()) {
    m.CheckPoint(0);
    if (static_cast<double>(now - last) > over_ns) held += now - last;
    last = now;
  }
  return last > start ? static_cast<double>(held) / static_cast<double>(last - start) : 0.0;
}

}  // namespace acquisition
