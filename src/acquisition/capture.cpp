/*
 * Puts a capture on the screen: a waiting window that draws the trigger setting, the engine's run,
 * then the file or a message. Capture drives the sequence through RunStart, which leaves the
 * window open for its caller to close. The Escaped flag in the shared library state decides
 * whether samples are written.
 */
#include "acquisition/capture.h"

#include <cstdio>

#include "analyser/capture_file.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "pc/graphics.h"
#include "pc/timed_probe.h"
#include "rtl/numbers.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"

namespace acquisition {

namespace {

void ChannelBars(int mode, uint8_t value) {
  pc::Graphics* g = uilib::Gfx();
  if (g == nullptr || (mode != 2 && mode != 3)) return;
  // In mode 3 bit 0 is the polarity, not a channel: value 9 waits for bit 3 high, value 8 for bit
  // 3 low.
  const uint8_t v = mode == 3 ? static_cast<uint8_t>(value & ~1) : value;
  const bool inverted = mode == 3 && value % 2 == 0;
  for (int i = 1; i <= 4; ++i) {
    const bool set = (v & analyser::kChannelMask[i]) != 0;
    if (mode == 2) {
      g->SetFill(pc::kFillSolid, set ? 8 : 14);
    } else if (!inverted) {
      g->SetFill(set ? pc::kFillSolid : pc::kFillCloseDot, set ? 8 : 14);
    } else {
      g->SetFill(set ? pc::kFillCloseDot : pc::kFillSolid, 14);
    }
    // Bars are 15 wide and 25 apart: channel 1 spans x 245 to 260, channel 4 320 to 335.
    g->Bar(i * 25 + 220, 225, i * 25 + 235, 255);
  }
}

}  // namespace

void ShowLateCapture(const ReadTiming& t) {
  // A run without reads counts as 0 % late, which avoids dividing by zero.
  const double share = t.reads == 0 ? 0.0 : 100.0 * t.late / t.reads;
  uilib::InfoBox("< Timing >", rtl::FormatReal(share, 1) + " % of the samples late",
                 "worst " + rtl::FormatReal(t.worst_late_ns / 1000.0, 1) + " us: times unsure");
}

CaptureRun RunStart(const TimebaseDialog& ask_timebase, int64_t deadline_ns) {
  analyser::AnalyserState& a = analyser::Analyser();
  analyser::SetSampleIndex(0);
  ShowWaitingWindow(a.acq.TriggerMode);
  if (a.acq.Timebase == analyser::kTimebaseNotSet && ask_timebase)
    a.acq.Timebase = ask_timebase(a.acq.Timebase);
  // Must follow the dialog: the request takes its delay or device rate from Timebase.
  CaptureRequest request = RequestFromSettings();
  request.deadline_ns = deadline_ns;
  return RunCapture(request);
}

CaptureRun Capture(const TimebaseDialog& ask_timebase) {
  uilib::LibState& lib = uilib::Lib();
  const CaptureRun run = RunStart(ask_timebase);
  if (!run.complete()) lib.Escaped = true;  // nothing is written: the old file stays
  // Escaped is tested because a cancelled time dialog sets it too, whatever the run gave.
  if (!lib.Escaped) analyser::WriteCaptureSamples(run.samples, run.period_us);
  CloseWaitingWindow();
  if (!run.device_error.empty()) {
    std::fprintf(stderr, "wavecap: %s\n", run.device_error.c_str());
    uilib::InfoBox("< Device >", "The device stopped the capture.", "The last capture is kept.");
  }
  return run;
}

void ShowWaitingWindow(int mode) {
  uilib::OpenGraphWindow(200, 200, 440, 280, 7, "< Waiting >[" + rtl::FormatInt(mode) + "]");
  ChannelBars(mode, analyser::Analyser().acq.TriggerValue);
}

void CloseWaitingWindow() {
  uilib::CloseGraphWindow();
  // ChannelBars leaves its own pattern and colour set, so the fill is put back to solid 7.
  if (pc::Graphics* g = uilib::Gfx()) g->SetFill(pc::kFillSolid, 7);
}

}  // namespace acquisition
