#include "acquisition/startup.h"

#include <algorithm>
#include <limits>

#include "acquisition/capture_engine.h"
#include "acquisition/sampling_priority.h"
#include "analyser/hardware.h"
#include "analyser/keyboard_extension.h"
#include "analyser/shared_state.h"
#include "display/file_chooser.h"
#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/timed_probe.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/numbers.h"
#include "rtl/text.h"
#include "uilib/graphics_screen.h"
#include "uilib/library_options.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace acquisition {

namespace {

constexpr uint16_t kFixedCardBase = 0xDE0;
constexpr size_t kSettingsValueMax = 50;

// One integer line of a settings file (a malformed or missing number ends the program with
// the run-time error, as every unexpected I/O error does).
long long ReadNumberLine(rtl::TextFile& f) {
  long long v = 0;
  rtl::ReadLn(f, v);
  return v;
}

void SetTextColours() {
  uilib::SetTextColour(7);
  uilib::SetTextBackground(0);
}

// The sixteen counter registers to 0, then the control values.
void ClearCounterRegisters(uint16_t base) {
  for (uint16_t p = base + 4; p <= base + 19; ++p) analyser::WritePort(p, 0);
}

}  // namespace

uint8_t SettingsValue(const std::string& line) {
  std::string v = line.substr(0, line.find(':'));
  v = rtl::Cut(v, kSettingsValueMax);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  long long n = 0;
  if (!rtl::ParseInt(v, n)) n = 0;
  return static_cast<uint8_t>(n & 0xFF);
}

void ReadSettingsFile() {
  rtl::TextFile f;
  rtl::Assign(f, kSettingsFile);
  int result = 0;
  {
    const rtl::IoChecksOff checks_off;
    rtl::Reset(f);
    result = rtl::IOResult();
  }
  if (result != 0) return;
  analyser::HardwareSettings& hw = analyser::Analyser().hw;
  std::string line;
  rtl::ReadLn(f, line);
  hw.PrinterPort = SettingsValue(line);
  rtl::ReadLn(f, line);  // read and kept by nobody
  rtl::ReadLn(f, line);
  hw.LaserPrinter = SettingsValue(line) != 1;
  rtl::Close(f);
  uilib::Beep(5);
}

void ReadPortFile() {
  if (!uilib::FileExists(kPortFile)) return;
  rtl::TextFile f;
  rtl::Assign(f, kPortFile);
  rtl::Reset(f);
  analyser::Analyser().hw.InputPort = static_cast<uint16_t>(ReadNumberLine(f) & 0xFFFF);
  rtl::Close(f);
}

void ReadWaitTimeFile() {
  if (!uilib::FileExists(kWaitTimeFile)) return;
  rtl::TextFile f;
  rtl::Assign(f, kWaitTimeFile);
  rtl::Reset(f);
  analyser::Analyser().hw.WaitTime = static_cast<int32_t>(ReadNumberLine(f) & 0xFFFFFFFF);
  rtl::Close(f);
}

void ReadChannelDirFile() {
  if (!uilib::FileExists(kChannelDirFile)) return;
  rtl::TextFile f;
  rtl::Assign(f, kChannelDirFile);
  rtl::Reset(f);
  auto& dirs = analyser::Analyser().hw.ChannelDirections;
  for (int i = 1; i <= 8; ++i) dirs[i] = static_cast<uint8_t>(ReadNumberLine(f) & 0xFF);
  rtl::Close(f);
}

void ReadCardSettings() {
  if (!uilib::FileExists(kCardFile)) return;
  rtl::TextFile f;
  rtl::Assign(f, kCardFile);
  rtl::Reset(f);
  auto& s = analyser::Analyser().hw.CardSettings;
  for (int i = 1; i <= 3; ++i) s[i] = static_cast<uint8_t>(ReadNumberLine(f) & 0xFF);
  rtl::Close(f);
}

void ReadCardTable() {
  if (!uilib::FileExists(kCardFile)) return;
  rtl::TextFile f;
  rtl::Assign(f, kCardFile);
  rtl::Reset(f);
  auto& t = analyser::Analyser().hw.CardTable;
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 3; ++col) t[row][col] = static_cast<uint8_t>(ReadNumberLine(f) & 0xFF);
  rtl::Close(f);
}

void InitCounterCard(CounterCardVariant variant) {
  if (variant == CounterCardVariant::Configurable) {
    const uint16_t base = analyser::Analyser().hw.CardBase;
    ClearCounterRegisters(base);
    analyser::WritePort(base + 3, 0x80);
    analyser::WritePort(base + 0, 0xED);
    analyser::WritePort(base + 1, 0xFD);
    return;
  }
  ClearCounterRegisters(kFixedCardBase);
  analyser::WritePort(kFixedCardBase + 3, 0x80);
  analyser::WritePort(kFixedCardBase + 2, 0xFF);
  analyser::WritePort(kFixedCardBase + 0, 0xED);
  analyser::WritePort(kFixedCardBase + 1, 0xFD);
}

namespace {

constexpr int64_t kTickNs = static_cast<int64_t>(kTickLengthSeconds * 1e9);
constexpr uint32_t kDeadlineLookEvery = 4096;  // delay steps between two looks at the clock

// A tick-timed loop of the calibration: the span from the first tick to the end tick, by the
// ticks when they came and else by the machine clock. The ticks come from the machine's timer
// thread; a loop that waited for them without end could hold its CPU at real-time priority
// with that very thread waiting for it, so each wait also ends one tick after its ticks were
// due.
RateTrials g_trials;

struct TickSpan {
  pc::Machine& m = pc::M();
  int64_t first_ns = 0;  // when the first tick came (or its wait ended)
  int64_t end_deadline = 0;

  TickSpan() {
    analyser::SetTickCount(0);
    analyser::InstallTickCounter();
    const int64_t deadline = m.Now() + (kFirstTick + 1) * kTickNs;
    while (analyser::TickCount() < kFirstTick && m.Now() < deadline) {
      m.PassQuietCheckPoints(m.costs().checkpoint, TurnsBefore(deadline));
    }
    first_ns = m.Now();
    end_deadline = first_ns + (kEndTick - kFirstTick + 1) * kTickNs;
  }
  ~TickSpan() { analyser::RemoveTickCounter(); }
  // Out of line, so that the counted turns stay as short as they were.
  [[gnu::noinline]] bool Over() const { return m.Now() >= end_deadline; }
  // Virtual clock: the turns of one check point each that still end before `t`.
  int64_t TurnsBefore(int64_t t) const {
    const int64_t cost = m.costs().checkpoint;
    return cost > 0 && t > m.Now() ? (t - m.Now() - 1) / cost : 0;
  }
  bool Ticked() const { return analyser::Hardware().TickCount >= kEndTick; }
  // `count` turns per microsecond, against the clock (when the ticks did not come).
  double ClockRate(double count) const {
    const int64_t span = m.Now() - first_ns;
    return span > 0 ? count * 1000.0 / static_cast<double>(span) : 0.0;
  }
};

// Rates of one span by the ticks and by the clock: the tick-counted figures differ from the
// clock's by their corrections (a tick or so in ten), a span the host cut up by far more.
bool RatesAgree(double by_ticks, double by_clock) {
  return by_ticks > 0 && by_clock > 0 && by_ticks <= by_clock * kSpanAgreement &&
         by_clock <= by_ticks * kSpanAgreement;
}

}  // namespace

uint32_t RateTrialReads(double period_us) {
  const double ns = period_us * 1000.0;
  if (!(ns > 0)) return kRateTrialReads;
  const double most = static_cast<double>(kRateTrialMostNs) / ns;
  const double fewest = static_cast<double>(kRateTrialNs) / ns;
  const double reads = std::min(std::max(static_cast<double>(kRateTrialReads), fewest), most);
  return static_cast<uint32_t>(std::max(1.0, reads));
}

const RateTrials& LastRateTrials() {
  return g_trials;
}

RateTrials ChooseRateMargin(const std::function<RateTrialFigures(double)>& trial) {
  RateTrials t;
  for (double margin = kFastestRateMargin;; margin *= kRateMarginStep) {
    const RateTrialFigures f = trial(margin);
    t = {margin, f.late_share, f.host_floor, false};
    if (f.late_share <= kMostLateShare) break;
    // The host alone holds more reads up than allowed: no margin meets the share, and once the
    // trials come near that floor more margin only costs rate.
    if (f.host_floor > kMostLateShare && f.late_share <= f.host_floor * kHostFloorSlack) {
      t.floor_reached = true;
      break;
    }
    if (margin * kRateMarginStep > kMostRateMargin) break;
  }
  return t;
}

void CalibrateSpeed() {
  analyser::Calibration& cal = analyser::Analyser().cal;
  pc::Machine& m = pc::M();
  // The loops run as a capture runs them: at the same priority, on one CPU.
  const SamplingPriority priority(!m.IsVirtualClock(), nullptr, 0);

  // Delay steps: one 32-bit increment and compare per turn, counted over ten ticks.
  for (int n = 1;; ++n) {
    const TickSpan span;
    uint32_t c1 = 0;
    if (m.IsVirtualClock()) {
      // Each turn is one check point: those before the next tick (and before the deadline,
      // which only a turn at a multiple of kDeadlineLookEvery looks at) are counted at once.
      while (analyser::TickCount() < kEndTick) {
        ++c1;
        if (c1 % kDeadlineLookEvery == 0 && span.Over()) break;
        const int64_t most = std::min<int64_t>(span.TurnsBefore(span.end_deadline),
                                               std::numeric_limits<uint32_t>::max() - c1);
        c1 += static_cast<uint32_t>(m.PassQuietCheckPoints(m.costs().checkpoint, most));
      }
    } else {
      while (analyser::TickCount() < kEndTick) {
        ++c1;
        if (c1 % kDeadlineLookEvery == 0 && span.Over()) break;
      }
    }
    const double by_clock = span.ClockRate(c1);
    cal.DelayStepsPerMicrosecond =
        span.Ticked()
            ? c1 / (kEndTick - (kFirstTick + kDelayCorrection)) * kMicrosecond / kTickLengthSeconds
            : by_clock;
    if (n == kSpanCounts || RatesAgree(cal.DelayStepsPerMicrosecond, by_clock)) break;
  }

  // Port reads: capture turns as a capture at the fastest rate makes them while on time. The
  // fastest rate offered leaves room to that, so that turns that run late (an interrupt of the
  // host, a cache miss) catch up within a few periods: kFastestRateMargin at first, more while
  // trial captures at that rate find more than kMostLateShare of their reads late and more
  // margin can still help: not once the host's own hold-ups make nearly all of that share.
  double turns_per_us = 0;
  for (int n = 1;; ++n) {
    const TickSpan span;
    const uint32_t c2 = FastestTurnsUntilTick(kEndTick, span.end_deadline);
    const double by_clock = span.ClockRate(c2);
    turns_per_us = span.Ticked()
                       ? (c2 + kCountRounding) / (kEndTick - (kFirstTick + kPortCorrection)) *
                             kMicrosecond / kTickLengthSeconds
                       : by_clock;
    if (n == kSpanCounts || RatesAgree(turns_per_us, by_clock)) break;
  }
  g_trials = RateTrials{};
  // Under the virtual clock a paced read is never late: no trial is needed.
  if (!m.IsVirtualClock()) {
    g_trials = ChooseRateMargin([turns_per_us](double margin) {
      const double period_us = margin / turns_per_us;
      // Each trial at least kRateTrialNs long, and the host's hold-ups measured after each
      // over as long as it took, so that both see the same spell of the host.
      const uint32_t reads = RateTrialReads(period_us);
      const auto span = static_cast<int64_t>(reads * period_us * 1000.0);
      double share = 0, floor = 0;
      for (int k = 0; k < kRateTrials; ++k) {
        share += LateShareAt(period_us, reads);
        floor += ClockStallShare(span, period_us * 1000.0 / 2);
      }
      return RateTrialFigures{share / kRateTrials, floor / kRateTrials};
    });
  }
  const double margin = m.IsVirtualClock() ? kFastestRateMargin : g_trials.margin;
  cal.PortReadsPerMicrosecond = turns_per_us / margin;
}

void ShowSpeedInfo() {
  pc::Graphics* g = uilib::Gfx();
  if (g != nullptr) {
    g->SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
    g->SetJustify(pc::kJustifyLeft, pc::kJustifyBottom);
  }
  rtl::TextFile f;
  rtl::Assign(f, kSpeedFile);
  rtl::Rewrite(f);
  uilib::OpenGraphWindow(200, 200, 440, 280, 7, "< Speedinfo >");

  if (pc::TimedProbe* probe = analyser::DeviceProbe()) {
    // A device's clock times the samples: its name and its fastest rate instead of the loop's.
    const std::string rate = pc::RateText(probe->Rates().Fastest());
    const std::string period =
        rtl::FormatReal(1e6 / static_cast<double>(probe->Rates().Fastest()), 3);
    const std::string name = probe->ProbeName().substr(0, 24);
    const std::string lines[3][2] = {
        {"Device : " + name, "Gerät : "_cp437 + name},
        {"Maximum Samplerate     : " + rate, "Maximale Abtastfrequenz : " + rate},
        {"Shortest time          : " + period + " µs"_cp437,
         "Kürzeste Zeit           : "_cp437 + period + " µs"_cp437},
    };
    for (int i = 0; i < 3; ++i) {
      if (g != nullptr) g->DrawText(210, 225 + 20 * i, lines[i][0]);
      rtl::WriteLn(f, lines[i][1]);
    }
  } else {
    const analyser::Calibration& cal = analyser::Analyser().cal;
    const std::string v1 =
        rtl::FormatReal(1.0 / cal.PortReadsPerMicrosecond - 1.0 / cal.DelayStepsPerMicrosecond, 3);
    const std::string v2 = rtl::FormatReal(1.0 / cal.DelayStepsPerMicrosecond, 3);
    const std::string v3 = rtl::FormatReal(cal.PortReadsPerMicrosecond, 3);
    struct Line {
      int y;
      std::string shown, written;
    };
    const Line lines[] = {
        {225, "Count µs for PORT-IN   : "_cp437 + v1, "Count µs für PORT-IN   : "_cp437 + v1},
        {245, "Count µs for INC       : "_cp437 + v2, "Count INC für eine µs  : "_cp437 + v2},
        {265, "Maximum Samplerate     : " + v3 + " MHz",
         "Maximale Abtastfrequenz : " + v3 + " MHz"},
    };
    for (const Line& l : lines) {
      if (g != nullptr) g->DrawText(210, l.y, l.shown);
      rtl::WriteLn(f, l.written);
    }
  }

  uilib::SetPointerShape(1);
  uilib::MouseShow();
  while (!uilib::KeyPressed() && uilib::MouseButtons() != 2) {
  }
  uilib::FlushKeyboard();
  uilib::MouseWaitRelease();
  uilib::MouseHide();
  uilib::CloseGraphWindow();
  rtl::Close(f);
}

void StartModules() {
  // The library first: its options, then windows, mouse, messages, colours.
  uilib::SetLibraryOptions({.mono_file_selects_monochrome = true,
                            .tone_when_heap_full = true,
                            .block_cursor_on_colour_screen = false,
                            .editor_sets_cursor_shape = true});
  uilib::InitWindows();
  uilib::MouseInit();
  uilib::InitMessages();
  uilib::InitColours();
  // Then the analyser's own modules, in this order.
  SetTextColours();
  uilib::FlushKeyboard();
  ReadWaitTimeFile();
  analyser::InstallKeyboardExtension();
  // Runs before the extension's own exit routine, which then finds its vectors as it left them.
  analyser::InstallHardwareExitProc();
  ReadCardSettings();
  if (!uilib::FileExists(kNoCardFile)) InitCounterCard(CounterCardVariant::Configurable);
  ReadChannelDirFile();
  if (uilib::FileExists(kCardFile)) {
    ReadCardTable();
    InitCounterCard(CounterCardVariant::Fixed);
  }
  display::DetectDrives();
}

void StartMainBody() {
  ReadSettingsFile();
  SetTextColours();
  uilib::WriteLine("Loading, please wait");
  ReadPortFile();
  analyser::WritePort(analyser::Analyser().hw.OutputPort(), kOutputLinesOn);
  uilib::WriteLine("Testing sytem speed");
  // A device times its samples by its own clock: nothing would use the calibration there.
  if (analyser::DeviceProbe() == nullptr) CalibrateSpeed();
  uilib::ClearWindow();
  uilib::InitGraphics();
  uilib::MouseStartGraphicsScreen();
}

void StartUp() {
  StartModules();
  StartMainBody();
}

void ShutDown() {
  uilib::CloseGraphics();
  analyser::WritePort(analyser::Analyser().hw.OutputPort(), 0);
  rtl::Halt(0);
}

}  // namespace acquisition
