#include "display/measurements.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/timed_probe.h"
#include "rtl/numbers.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"

namespace display {

namespace {

constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kOnlyTimerIrq = 0xFE;
constexpr int kEsc = 27;
constexpr int kRightButton = 2;
constexpr double kDeviceDutySeconds = 0.1;  // a device's samples looked at in one go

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

PulseCounter::PulseCounter(int channel)
    : mask_(analyser::kChannelMask[std::clamp(channel, 1, 4)]), level_(Level()) {}

uint8_t PulseCounter::Level() const {
  return display::Level(mask_);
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

  // The gate starts on a tick edge.
  while (analyser::TickCount() == 0) {
  }
  uint8_t level = Level(m);
  while (analyser::TickCount() < gate) {
    uint8_t v;
    do {
      v = Level(m);
    } while (v == level && analyser::TickCount() < gate);
    ++periods;
    do {
      level = Level(m);
    } while (level == v && analyser::TickCount() < gate);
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
  std::array<double, 3> ratio{};
  for (double& r : ratio) {
    analyser::SetSampleIndex(0);
    uint32_t high = 0, low = 0;
    analyser::ArmCaptureAbort();
    uint8_t a, b;
    do {
      a = Level(m);
    } while (a != 0 && !Aborted());
    do {
      b = Level(m);
    } while (b == a && !Aborted());
    // The bit has just become 1: count the polls while it stays 1 (the low level), then while
    // it is 0 (the high level). Both loops are alike, so the counts stand as the times do.
    do {
      a = Level(m);
      ++low;
    } while (a == b && !Aborted());
    do {
      b = Level(m);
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
  PulseCounter pulses(1);
  do {
    g.Bar(220, 220, 420, 260);
    g.DrawText(230, 235, rtl::FormatInt(pulses.count(), 10));
    // A pulse counts at its first edge unless a key came; the readout changes after its
    // second edge.
    pulses.Next(KeyWaiting, [] { return !uilib::KeyPressed(); });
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
