#include "display/traces.h"

#include <algorithm>

#include "analyser/capture_file.h"
#include "analyser/shared_state.h"
#include "display/decoder_view.h"
#include "display/overview.h"
#include "pc/graphics.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/numbers.h"
#include "uilib/graphics_screen.h"
#include "uilib/services.h"

namespace display {

namespace {

TraceViewState g_view;

constexpr int kGrey = 7, kDarkGrey = 8, kCyan = 3, kLightCyan = 11, kYellow = 14, kWhite = 15;
constexpr uint16_t kDottedGrid = 0x1111;                     // one pixel on, three off
constexpr uint8_t kAllBitsSet = analyser::kAllChannelsMask;  // every channel low

// The capture file read as text, with the run-time's I/O checks off so that a damaged file
// ends the drawing instead of the program; the checks are put back as they were.
struct CaptureInput {
  rtl::IoChecksOff checks_off;  // first: the checks come back after the file is closed
  analyser::DosCaptureLines lines;
  analyser::CaptureReader reader{lines};
  explicit CaptureInput(const std::string& name) : lines(name) {}
};

enum class Read { kSample, kEnd, kBad };

// Opens the file and reads its header: line 1 is skipped, line 2 is the timebase, which
// goes into Timebase. False when the file cannot be opened or line 2 is not a number.
bool OpenCapture(CaptureInput& in) {
  if (!in.lines.opened()) return false;
  in.reader.NextLine(10);
  double timebase = 0;
  if (!in.reader.ReadPeriod(timebase)) return false;
  analyser::Analyser().acq.Timebase = timebase;
  return true;
}

// The sample on the next line, held in a byte. Blank lines are passed; only blank lines left
// before the end of the file count as its end.
Read ReadSample(CaptureInput& in, uint8_t& sample) {
  long long v = 0;
  switch (in.reader.ReadSample(v)) {
    case analyser::CaptureReader::Sample::kSample:
      sample = static_cast<uint8_t>(v);
      return Read::kSample;
    case analyser::CaptureReader::Sample::kEnd:
      return Read::kEnd;
    default:
      return Read::kBad;
  }
}

void ReadFailed() {
  g_view.read_failed = true;
  uilib::Beep(kReadErrorBeepMs);
}

int ZoomOf(int zoom) {
  return std::max(zoom, 1);
}

}  // namespace

TraceViewState& TraceView() {
  return g_view;
}
void ResetTraceView() {
  g_view = TraceViewState{};
  ResetOverview();
}

void DrawGridFrame(pc::Graphics& g) {
  g.SetFill(pc::kFillSolid, kDarkGrey);
  g.Bar(11, 151, 479, g.MaxY() - 5);
  g.SetLineStyle(pc::kLineUser, kDottedGrid, 1);
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  for (int c = 1; c <= 4; ++c) {
    g.SetColour(kGrey);
    g.Line(kTraceLeft, HighLevelY(c), kGridRight, HighLevelY(c));
    g.Line(kTraceLeft, LowLevelY(c), kGridRight, LowLevelY(c));
    g.SetColour(kYellow);
    g.DrawText(12, 30 * c + 177, std::to_string(c));
  }
}

void DrawTimebasePanel(pc::Graphics& g) {
  const double timebase = analyser::Analyser().acq.Timebase;
  if (timebase != analyser::kTimebaseNotSet) {
    g.SetFill(pc::kFillSolid, kDarkGrey);
    g.Bar(11, 99, 261, 131);
    g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
    g.SetColour(kWhite);
    g.DrawText(15, 112, "Timebase = " + rtl::FormatReal(timebase, 3) + " µs"_cp437);
  }
  g.SetLineStyle(pc::kLineSolid, 0xFFFF, 1);
  g.SetFill(pc::kFillSolid, kGrey);
}

void DrawTraceGrid(uint16_t position) {
  pc::Graphics* gp = uilib::Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  DrawGridFrame(g);
  g.SetTextStyle(pc::kFontSmall, pc::kTextVertical, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  const int zoom = ZoomOf(analyser::Analyser().view.ZoomFactor);
  const int step = zoom < 4 ? 5 : zoom < 10 ? 3 : 1;
  const int ticks = kTraceWidth / zoom + 1;
  for (int k = 1; k <= ticks; ++k) {
    const int x = zoom * (k - 1) + kTraceLeft;
    g.SetColour(kGrey);
    for (int c = 1; c <= 4; ++c) g.Line(x, HighLevelY(c) + 1, x, LowLevelY(c) - 1);
    if (k % step != 0) continue;
    // Below: the sample's number in the file (1-based); above: its offset in the window.
    g.SetColour(kYellow);
    g.DrawText(x - 7, 330, rtl::FormatInt(position + k, 3));
    g.DrawText(x - 7, 180, rtl::FormatInt(k - 1, 3));
  }
  DrawTimebasePanel(g);
}

void DrawTraces(const std::string& fileName, uint16_t position, uint8_t zoomFactor) {
  g_view.samples_drawn = 0;
  g_view.read_failed = false;
  pc::Graphics* gp = uilib::Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  CaptureInput r(fileName);
  if (!OpenCapture(r)) {
    ReadFailed();
    return;
  }
  DrawTraceGrid(position);
  r.reader.SkipLines(position);
  const int zoom = ZoomOf(zoomFactor);
  uint8_t previous = kAllBitsSet;
  for (int i = 1; zoom * i < kTraceWidth; ++i) {
    // Samples 1..254 of the file (before the trigger) are dark cyan, the rest light cyan.
    g.SetColour(position + i < analyser::kPreTriggerLast ? kCyan : kLightCyan);
    uint8_t sample = 0;
    const Read got = ReadSample(r, sample);
    if (got == Read::kBad) ReadFailed();
    if (got != Read::kSample) break;
    const int left = zoom * (i - 1) + kTraceLeft, right = zoom * i + kTraceLeft;
    for (int c = 1; c <= 4; ++c) {
      const uint8_t m = analyser::kChannelMask[c];
      if (i > 1 && (sample & m) != (previous & m)) g.Line(left, HighLevelY(c), left, LowLevelY(c));
      const int y = (sample & m) == 0 ? HighLevelY(c) : LowLevelY(c);
      g.Line(left, y, right, y);
    }
    previous = sample;
    ++g_view.samples_drawn;
  }
  DrawAnnotations(fileName, position, zoomFactor, g_view.samples_drawn);
}

uint16_t ScanForward(const std::string& fileName, uint16_t position) {
  g_view.read_failed = false;
  CaptureInput r(fileName);
  if (!OpenCapture(r)) {
    ReadFailed();
    return position;
  }
  const analyser::ViewState& v = analyser::Analyser().view;
  DrawTraceGrid(static_cast<uint16_t>(v.ViewPosition));
  r.reader.SkipLines(position);
  const int zoom = ZoomOf(v.ZoomFactor);
  // The visible stretch: `last` ends as its last sample.
  uint8_t last = 0;
  int i = 1;
  for (; zoom * i < kTraceWidth; ++i) {
    const Read got = ReadSample(r, last);
    if (got == Read::kBad) {
      ReadFailed();
      return position;
    }
    if (got == Read::kEnd) break;
  }
  const int base = i + v.ViewPosition;
  int count = 0;
  uint8_t current = last;
  while (current == last) {
    ++count;
    const Read got = ReadSample(r, current);
    if (got == Read::kBad) {
      ReadFailed();
      return position;
    }
    if (got == Read::kEnd) break;
  }
  if (current == last) {
    uilib::Beep(kScanBeepMs);
    return position;
  }
  return static_cast<uint16_t>(base + count - 5);
}

}  // namespace display
