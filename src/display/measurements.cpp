#include "display/measurements.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "pc/graphics.h"
#include "pc/key_codes.h"
#include "pc/machine.h"
#include "pc/probe.h"
#include "pc/timed_probe.h"
#include "pc/timer.h"
#include "rtl/numbers.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"

namespace display {

namespace {

constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kOnlyTimerIrq = 0xFE;
using pc::keys::kEsc;
constexpr int kRightButton = 2;
constexpr double kDeviceDutySeconds = 0.1;  // a device's samples looked at in one go
// The longest a replaying engine halts at a time (a key, a click or a tick ends a halt at
// once): the cursor takes up to this much of the probe's bytes in one go.
constexpr int64_t kReplayHaltNs = 50'000'000;
constexpr int64_t kReplayReadoutNs = 100'000'000;
constexpr int64_t kReplayCloseNs = 1'000'000;  // the pulse count's readouts, replaying

uint8_t Level(uint8_t mask) {
  return analyser::ReadInputPort() & mask;
}

bool Aborted() {
  return analyser::SampleIndex() == analyser::kAbortSentinel;
}

bool RightButtonDown() {
  return (uilib::MouseButtons() & kRightButton) != 0;
}

// A key is waiting. When none is, the host is let in: the dialog waits for Esc while it
// measures, so the host may take its turn but must not sleep or let time jump, or the
// measurement would miss edges of the signal.
bool KeyWaiting() {
  if (uilib::KeyPressed()) return true;
  pc::M().MeasuringPoll();
  return false;
}

// A key that was read: Esc cancels; an extended key's scan code is read too.
void TakeKey(char c) {
  if (c == kEsc) uilib::Lib().Escaped = true;
  if (c == 0) uilib::ReadKey();
}

// After a readout: a pending key is read (Esc cancels), every further one dropped.
void HandleDialogKey() {
  if (!KeyWaiting()) return;
  TakeKey(uilib::ReadKey());
  analyser::FlushKeysBios();
}

// The text style and window every dialog starts with.
pc::Graphics& OpenDialog(int x1, int y1, int x2, int y2, const std::string& title) {
  pc::Graphics& g = *uilib::Gfx();
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 9);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  uilib::OpenGraphWindow(x1, y1, x2, y2, 7, title);
  g.SetFill(pc::kFillSolid, 0);
  return g;
}

void CloseDialog() {
  uilib::Lib().Escaped = false;
  uilib::CloseGraphWindow();
}

bool DialogEnds() {
  return uilib::Lib().Escaped || RightButtonDown();
}

// Below 1000 in "Hz", below 1e6 in "KHz", else "MHz", with 1 decimal; 0 reads "-----" with an
// empty unit. With hz_only the unit is always "Hz".
std::string FrequencyReadout(double hz, bool hz_only) {
  if (hz == 0) return "----- ";
  const char* unit = "Hz";
  if (!hz_only && hz >= 1000000.0) {
    hz /= 1000000.0;
    unit = "MHz";
  } else if (!hz_only && hz >= 1000.0) {
    hz /= 1000.0;
    unit = "KHz";
  }
  return rtl::FormatReal(hz, 1) + " " + unit;
}

}  // namespace

const pc::SimProbe* SampleCursor::ReplayableProbe() {
  pc::Machine& m = pc::M();
  if (m.IsVirtualClock()) return nullptr;
  return dynamic_cast<const pc::SimProbe*>(m.DeviceAt(analyser::Analyser().hw.InputPort));
}

SampleCursor::SampleCursor(const pc::SimProbe& probe) : SampleCursor(probe, pc::M().Now()) {}

SampleCursor::SampleCursor(const pc::SimProbe& probe, int64_t from_ns)
    : probe_(probe), t_(from_ns), step_(std::max<int64_t>(1, probe.BusTimeNs())) {}

uint8_t SampleCursor::Sample(int64_t ns) const {
  return probe_.SampleAt(ns);
}

void SampleCursor::CatchUp() {
  pc::Machine& m = pc::M();
  m.CheckPoint(0);
  // Within kReplayCloseNs of the present the cursor counts as there: where a look at the
  // clock costs more than a byte's time, it would otherwise chase the present without end.
  if (m.Now() <= t_ + kReplayCloseNs && on_halt_) on_halt_();
  while (m.Now() <= t_ + kReplayCloseNs) {
    HaltOnce(t_ + kReplayHaltNs);
    m.CheckPoint(0);
  }
  ready_ = m.Now();
  fresh_ = true;
}

bool SampleCursor::HaltOnce(int64_t until_ns) {
  pc::Machine& m = pc::M();
  const int64_t now = m.Now();
  if (now >= until_ns) return true;
  const int64_t wait = std::min(until_ns - now, kReplayHaltNs);
  m.ScheduleAt(now + wait);
  m.IdleWait(wait);
  m.CheckPoint(0);  // the tick, a key or a click that woke the CPU is served
  return m.Now() >= until_ns;
}

uint8_t SampleCursor::NextDiffering(uint8_t mask, uint8_t from, int64_t limit) {
  if (t_ >= ready_) CatchUp();
  uint8_t v = Sample(t_);
  if (((v ^ from) & mask) == 0) {
    // The bytes before the bits' next change are all like this one: the cursor goes on to
    // the first byte at or after the change, or to the last before the bound, which ends the
    // caller's wait or makes the cursor look at the clock.
    const int64_t bound = std::min(limit, ready_);
    const int64_t last = bound > t_ ? t_ + (bound - 1 - t_) / step_ * step_ : t_;
    const int64_t change = probe_.NextChange(t_, mask);
    int64_t target = last;
    if (change < bound) target = std::min(last, t_ + (change - t_ + step_ - 1) / step_ * step_);
    if (target > t_) {
      t_ = target;
      v = Sample(t_);
    }
  }
  t_ += step_;
  return v;
}

PulseCounter::PulseCounter(int channel, SampleCursor* cursor, int64_t limit)
    : cursor_(cursor),
      limit_(limit),
      mask_(analyser::kChannelMask[std::clamp(channel, 1, 4)]),
      level_(Level()) {}

uint8_t PulseCounter::Level() const {
  return cursor_ != nullptr ? cursor_->Next() & mask_ : display::Level(mask_);
}

uint8_t PulseCounter::LevelOtherThan(uint8_t from) const {
  return cursor_ != nullptr ? cursor_->NextDiffering(mask_, from, limit_) & mask_
                            : display::Level(mask_);
}

uint32_t CountPulses(int channel, double seconds) {
  if (pc::TimedProbe* probe = analyser::DeviceProbe()) {
    // Each departure from the first level of the device's samples, as the counter counts.
    pc::TimedProbe::Counts c;
    probe->Count(analyser::kChannelMask[std::clamp(channel, 1, 4)], seconds, c);
    return static_cast<uint32_t>(c.departures);
  }
  pc::Machine& m = pc::M();
  const int64_t end = m.Now() + static_cast<int64_t>(seconds * 1e9);
  if (const pc::SimProbe* probe = SampleCursor::ReplayableProbe()) {
    SampleCursor bytes(*probe);
    const auto past = [&bytes, end] { return bytes.time() >= end; };
    PulseCounter pulses(channel, &bytes, end);
    while (!past()) pulses.Next(past, [] { return true; });
    return pulses.count();
  }
  auto over = [&m, end] { return m.Now() >= end; };
  PulseCounter pulses(channel);
  while (!over()) pulses.Next(over, [] { return true; });
  return pulses.count();
}

double MeasureFrequency(int channel, int gate) {
  gate = std::clamp(gate, 2, 255);
  const uint8_t m = analyser::kChannelMask[std::clamp(channel, 1, 4)];
  if (pc::TimedProbe* probe = analyser::DeviceProbe()) {
    // The device's timed samples over the gate's time: every edge counts, however busy the host.
    pc::TimedProbe::Counts c;
    return probe->Count(m, (gate - 1) * kTickSeconds, c) ? c.Frequency() : 0.0;
  }
  uint32_t periods = 0;
  analyser::SetTickCount(0);

  pc::Machine& pcm = pc::M();
  pcm.Cli();
  const uint8_t saved_mask = pcm.In(kPicMask);
  pcm.Out(kPicMask, kOnlyTimerIrq);
  pcm.Sti();
  analyser::InstallTickCounter();

  // level_of(from): the next level, which the cursor may give as the next that differs from
  // `from` (-1: the next one, whatever it is).
  const auto count = [&periods](auto&& level_of, auto&& open) {
    uint8_t level = level_of(-1);
    while (open()) {
      uint8_t v;
      do {
        v = level_of(level);
      } while (v == level && open());
      ++periods;
      do {
        level = level_of(v);
      } while (level == v && open());
    }
  };
  const pc::SimProbe* probe = SampleCursor::ReplayableProbe();
  const pc::Timer* timer = pcm.Part<pc::Timer>();
  if (probe != nullptr && timer != nullptr) {
    // The CPU halts through the gate, from its first tick to its last; then the probe's bytes
    // of that time are counted as the poll loop below counts them.
    SampleCursor::HaltUntil(INT64_MAX, [] { return analyser::TickCount() > 0; });
    const int64_t first = timer->next_tick() - 1;
    SampleCursor::HaltUntil(INT64_MAX, [gate] { return analyser::TickCount() >= gate; });
    const int64_t end = pc::TickTimeNs(first + gate - 1);
    SampleCursor bytes(*probe, pc::TickTimeNs(first));
    count(
        [&bytes, m, end](int from) {
          return static_cast<uint8_t>(
              (from < 0 ? bytes.Next() : bytes.NextDiffering(m, static_cast<uint8_t>(from), end)) &
              m);
        },
        [&bytes, end] { return bytes.time() < end; });
  } else {
    // The gate starts on a tick edge.
    while (analyser::TickCount() == 0) {
    }
    count([m](int) { return Level(m); }, [gate] { return analyser::TickCount() < gate; });
  }

  analyser::RemoveTickCounter();
  pcm.Cli();
  pcm.Out(kPicMask, saved_mask);
  pcm.Sti();
  // The last period counted is the one the end of the gate cut short.
  return (static_cast<double>(periods) - 1.0) / (gate - 1) / kTickSeconds;
}

double MeasureDutyCycle() {
  const uint8_t m = analyser::kChannelMask[1];
  if (pc::TimedProbe* probe = analyser::DeviceProbe()) {
    // Whole periods of the device's samples; a key (or a batch timeout) ends the wait for edges.
    analyser::SetSampleIndex(0);
    analyser::ArmCaptureAbort();
    double duty = 0;
    pc::TimedProbe::Counts c;
    while (!Aborted()) {
      const bool counted = probe->Count(m, kDeviceDutySeconds, c);
      pc::M().CheckPoint(0);
      if (counted && c.rises >= 2) {
        duty = c.Duty();
        break;
      }
      if (!counted && !probe->Sampling()) break;
    }
    analyser::DisarmCaptureAbort();
    return duty;
  }
  const pc::SimProbe* probe = SampleCursor::ReplayableProbe();
  std::array<double, 3> ratio{};
  for (double& r : ratio) {
    analyser::SetSampleIndex(0);
    uint32_t high = 0, low = 0;
    analyser::ArmCaptureAbort();
    // The port, or the simulated probe's bytes from now on while the CPU halts (the abort
    // hook's key comes at the cursor's check points).
    std::optional<SampleCursor> bytes;
    if (probe != nullptr) bytes.emplace(*probe);
    const auto level = [&bytes] {
      return static_cast<uint8_t>((bytes ? bytes->Next() : analyser::ReadInputPort()) & m);
    };
    // The waits for an edge may take the bytes that cannot differ in one go.
    const auto level_other_than = [&bytes, &level](uint8_t from) {
      return bytes ? static_cast<uint8_t>(bytes->NextDiffering(m, from) & m) : level();
    };
    uint8_t a, b;
    do {
      a = level_other_than(m);
    } while (a != 0 && !Aborted());
    do {
      b = level_other_than(a);
    } while (b == a && !Aborted());
    // The bit has just become 1: count the polls while it stays 1 (the low level), then while
    // it is 0 (the high level). Both loops are alike, so the counts stand as the times do.
    do {
      a = level();
      ++low;
    } while (a == b && !Aborted());
    do {
      b = level();
      ++high;
    } while (b == a && !Aborted());
    analyser::DisarmCaptureAbort();
    r = static_cast<double>(high) / (static_cast<double>(low) + high);
    if (Aborted()) break;
  }
  return (ratio[0] + ratio[1] + ratio[2]) / 3.0 * 100.0;
}

void FrequencyDialog() {
  pc::Graphics& g = OpenDialog(180, 100, 440, 400, "< Frequence >");
  g.SetColour(12);
  for (int i = 1; i <= 4; ++i) {
    g.Bar(190, 70 * i + 50, 210, 70 * i + 90);
    g.DrawText(195, 70 * i + 65, std::string(1, static_cast<char>('0' + i)));
  }
  g.SetColour(15);
  for (int i = 1;; i = i % 4 + 1) {
    const std::string text = FrequencyReadout(MeasureFrequency(i, kFourChannelGateTicks), false);
    g.Bar(220, 70 * i + 50, 420, 70 * i + 90);
    g.DrawText(230, 70 * i + 65, text);
    HandleDialogKey();
    if (DialogEnds()) break;
  }
  CloseDialog();
}

void ChannelFrequencyDialog() {
  pc::Graphics& g = OpenDialog(180, 200, 460, 280, "< Frequence >");
  g.SetColour(15);
  do {
    const std::string text = FrequencyReadout(MeasureFrequency(1, kFrequencyGateTicks), true);
    g.Bar(200, 220, 440, 260);
    g.DrawText(230, 235, text);
    HandleDialogKey();
  } while (!DialogEnds());
  CloseDialog();
}

// The pulse count of a device: its samples in passes that go on one from the other, so that
// no pulse between two readouts is lost; keys are looked at after each pass.
void DevicePulseCount(pc::TimedProbe& probe, pc::Graphics& g) {
  pc::TimedProbe::Counts c;
  auto show = [&g, &c] {
    g.Bar(220, 220, 420, 260);
    g.DrawText(230, 235, rtl::FormatInt(static_cast<uint32_t>(c.departures), 10));
  };
  show();
  do {
    probe.CountOn(analyser::kChannelMask[1], kDevicePulseSeconds, c);
    show();
    HandleDialogKey();
  } while (!DialogEnds());
}

void PulseCountDialog() {
  pc::Graphics& g = OpenDialog(200, 200, 440, 280, "< Pulse count >");
  g.SetColour(15);
  if (pc::TimedProbe* probe = analyser::DeviceProbe()) {
    DevicePulseCount(*probe, g);
    CloseDialog();
    return;
  }
  // Replaying the simulated probe, a key can come only where the cursor looks at the clock,
  // and the readout is drawn when the cursor has reached the present, before the CPU halts:
  // readouts for each pulse of a stretch the CPU halted through would be overwritten unseen.
  std::optional<SampleCursor> bytes;
  if (const pc::SimProbe* probe = SampleCursor::ReplayableProbe()) bytes.emplace(*probe);
  SampleCursor* cursor = bytes ? &*bytes : nullptr;
  PulseCounter pulses(1, cursor);
  const auto readout = [&g, &pulses] {
    g.Bar(220, 220, 420, 260);
    g.DrawText(230, 235, rtl::FormatInt(pulses.count(), 10));
  };
  if (cursor != nullptr) {
    readout();
    // A new count at most every kReplayReadoutNs: a window shows no more, and each readout is
    // a new picture for it.
    cursor->OnHalt([&readout, &pulses, shown = pulses.count(), at = pc::M().Now()]() mutable {
      const int64_t now = pc::M().Now();
      if (pulses.count() == shown || now - at < kReplayReadoutNs) return;
      readout();
      shown = pulses.count();
      at = now;
    });
  }
  const auto stop = [cursor] { return (cursor == nullptr || cursor->Fresh()) && KeyWaiting(); };
  do {
    if (cursor == nullptr) readout();
    // A pulse counts at its first edge unless a key came; the readout changes after its
    // second edge.
    pulses.Next(stop, [] { return !uilib::KeyPressed(); });
    HandleDialogKey();
  } while (!DialogEnds());
  CloseDialog();
}

void DutyCycleDialog() {
  pc::Graphics& g = OpenDialog(200, 200, 440, 280, "< Duty cycle >");
  g.SetColour(15);
  do {
    const double duty = MeasureDutyCycle();
    g.Bar(220, 220, 420, 260);
    g.DrawText(230, 235, rtl::FormatReal(duty, 1) + " %");
    // A key that aborted the measurement went nowhere: this read waits for the next one.
    if (KeyWaiting() || Aborted()) {
      TakeKey(uilib::ReadKey());
      analyser::FlushKeysBios();
    }
  } while (!DialogEnds());
  CloseDialog();
}

}  // namespace display
