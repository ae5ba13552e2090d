#include "display/overview.h"

#include <algorithm>
#include <cmath>

#include "analyser/capture_file.h"
#include "analyser/shared_state.h"
#include "display/decoder_view.h"
#include "display/traces.h"
#include "pc/graphics.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/numbers.h"
#include "uilib/graphics_screen.h"
#include "uilib/services.h"

namespace display {

namespace {

OverviewState g_overview;

constexpr int kGrey = 7, kCyan = 3, kLightCyan = 11, kYellow = 14;
// The unit of the row of times, at the left end of that row; tick labels keep right of it.
constexpr int kUnitX = 12, kUnitRight = 20;

// The smallest step of 1, 2 or 5 times a power of ten that is at least `least`.
int64_t ReadableStep(int64_t least) {
  for (int64_t decade = 1;; decade *= 10)
    for (int64_t m : {1, 2, 5})
      if (m * decade >= least) return m * decade;
}

// Decimals that show `step` exactly, up to 3.
int DecimalsOf(double step) {
  for (int d = 0; d < 3; ++d)
    if (std::fabs(step - std::round(step)) < 1e-6 * std::max(1.0, std::fabs(step)))
      return d;
    else
      step *= 10;
  return 3;
}

// The unit of the grid's times: the first of µs, ms and s in which the step and the largest
// time of the window show in at most kTimeChars characters; false when none does.
constexpr size_t kTimeChars = 4;
struct TimeUnit {
  double us = 1;
  const char* name = "µs";
  int decimals = 0;
};
bool ChooseTimeUnit(double step_us, double largest_us, TimeUnit& unit) {
  const TimeUnit units[] = {{1, "µs", 0}, {1000, "ms", 0}, {1000000, "s", 0}};
  for (TimeUnit u : units) {
    u.decimals = DecimalsOf(step_us / u.us);
    if (rtl::FormatReal(largest_us / u.us, u.decimals).size() <= kTimeChars) {
      unit = u;
      return true;
    }
  }
  return false;
}

// The grid of the zoomed-out window: ticks a readable number of samples apart, at least
// kOverviewTickSpacing pixels, each on the boundary after sample n; below each the number n
// of samples before it, above it their time, in the unit written at the left of that row.
void DrawOverviewGrid(pc::Graphics& g, int64_t position, int64_t per_column) {
  DrawGridFrame(g);
  g.SetTextStyle(pc::kFontSmall, pc::kTextVertical, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  const int64_t step = ReadableStep(kOverviewTickSpacing * per_column);
  const double timebase = analyser::Analyser().acq.Timebase;
  const int64_t last = position + per_column * (kOverviewColumns + 1);
  TimeUnit unit;
  const bool timed = timebase != analyser::kTimebaseNotSet && timebase > 0 &&
                     ChooseTimeUnit(static_cast<double>(step) * timebase,
                                    static_cast<double>(last) * timebase, unit);
  for (int64_t n = (position + step - 1) / step * step; n <= last; n += step) {
    const int x = kTraceLeft + static_cast<int>((n - position) / per_column);
    if (x > kGridRight) break;
    g.SetColour(kGrey);
    for (int c = 1; c <= 4; ++c) g.Line(x, HighLevelY(c) + 1, x, LowLevelY(c) - 1);
    g.SetColour(kYellow);
    g.DrawText(x - 7, 330, rtl::FormatInt(n, 3));
    if (timed && x - 7 > kUnitRight)
      g.DrawText(x - 7, 180,
                 rtl::FormatReal(static_cast<double>(n) * timebase / unit.us, unit.decimals));
  }
  if (timed) {
    g.SetColour(kYellow);
    g.DrawText(kUnitX, 180, rtl::Utf8ToCp437(unit.name));
  }
  DrawTimebasePanel(g);
}

void ReadFailed() {
  TraceView().read_failed = true;
  uilib::Beep(kReadErrorBeepMs);
}

}  // namespace

OverviewState& Overview() {
  return g_overview;
}
void ResetOverview() {
  g_overview = OverviewState{};
}

int64_t SamplesPerColumn(int level) {
  return int64_t{1} << std::max(level - 1, 0);
}

int WholeCaptureLevel(int64_t length) {
  if (length <= kOverviewWidthForMaximum / analyser::kDefaultZoom) return 0;
  int level = 1;
  while (kOverviewWidthForMaximum * SamplesPerColumn(level) < length) ++level;
  return level;
}

int64_t OverviewMaxPosition(int64_t length, int level) {
  return std::max<int64_t>(0, length - kOverviewWidthForMaximum * SamplesPerColumn(level));
}

bool ReadOverview(const std::string& fileName) {
  OverviewState& o = g_overview;
  o.file = fileName;
  o.read = false;
  o.summary = CaptureSummary{};
  rtl::IoChecksOff checks_off;
  analyser::DosCaptureLines lines(fileName);
  analyser::CaptureReader reader(lines);
  double period = 0;
  if (!lines.opened()) {
    ReadFailed();
    return false;
  }
  reader.NextLine(10);
  if (!reader.ReadPeriod(period)) {
    ReadFailed();
    return false;
  }
  analyser::Analyser().acq.Timebase = period;
  std::vector<uint8_t> samples;
  for (;;) {
    long long v = 0;
    const analyser::CaptureReader::Sample got = reader.ReadSample(v);
    if (got == analyser::CaptureReader::Sample::kSample) {
      samples.push_back(static_cast<uint8_t>(v));
      continue;
    }
    // A line that is no number ends the samples there, as in the drawing at any zoom.
    if (got != analyser::CaptureReader::Sample::kEnd) ReadFailed();
    break;
  }
  o.period_us = period;
  o.summary = CaptureSummary(std::move(samples));
  o.read = true;
  return true;
}

void DrawOverview(const std::string& fileName, int64_t position) {
  TraceViewState& view = TraceView();
  view.samples_drawn = 0;
  view.read_failed = false;
  pc::Graphics* gp = uilib::Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  OverviewState& o = g_overview;
  if ((!o.read || o.file != fileName) && !ReadOverview(fileName)) return;
  analyser::Analyser().acq.Timebase = o.period_us;
  const int64_t per_column = SamplesPerColumn(o.level);
  DrawOverviewGrid(g, position, per_column);
  const CaptureSummary& s = o.summary;
  const int64_t n = static_cast<int64_t>(s.size());
  uint8_t previous = 0;
  int64_t drawn = 0;
  int columns = 0;
  for (int j = 0; j < kOverviewColumns; ++j) {
    const int64_t a = position + per_column * j;
    if (a >= n) break;
    const int64_t b = std::min(n, a + per_column);
    const SampleSpan span = s.Span(static_cast<size_t>(a), static_cast<size_t>(b));
    // As at every zoom: samples 1..254 of the file dark cyan, the rest light cyan.
    g.SetColour(a + 1 < analyser::kPreTriggerLast ? kCyan : kLightCyan);
    const int x = kTraceLeft + j;
    // What changes in the column, and from the column before to it: the window's first
    // column has no edge of its own, as the first sample has none.
    const uint8_t changes =
        static_cast<uint8_t>(span.changed | (j > 0 ? previous ^ span.first : 0));
    for (int c = 1; c <= 4; ++c) {
      const uint8_t m = analyser::kChannelMask[c];
      if ((changes & m) != 0) g.Line(x, HighLevelY(c), x, LowLevelY(c));
      const int y = (span.last & m) == 0 ? HighLevelY(c) : LowLevelY(c);
      g.Line(x, y, x + 1, y);
    }
    previous = span.last;
    drawn += b - a;
    ++columns;
  }
  view.samples_drawn = static_cast<int>(drawn);
  DrawAnnotationsOverview(position, per_column, columns, o.summary.samples(), o.period_us);
}

int64_t OverviewScan(int64_t position) {
  TraceView().read_failed = false;
  OverviewState& o = g_overview;
  const analyser::ViewState& v = analyser::Analyser().view;
  if ((!o.read || o.file != v.CaptureFileName) && !ReadOverview(v.CaptureFileName)) return position;
  const int64_t n = static_cast<int64_t>(o.summary.size());
  const int64_t per_column = SamplesPerColumn(o.level);
  const int64_t end = std::min(n, position + per_column * kOverviewColumns);
  if (end <= 0 || end >= n) {
    uilib::Beep(kScanBeepMs);
    return position;
  }
  const uint8_t last = o.summary.samples()[static_cast<size_t>(end - 1)];
  const size_t next = o.summary.NextDifferent(static_cast<size_t>(end), last);
  if (next >= o.summary.size()) {
    uilib::Beep(kScanBeepMs);
    return position;
  }
  return std::max<int64_t>(0, static_cast<int64_t>(next) - 3 * per_column);
}

void DrawView() {
  const analyser::ViewState& v = analyser::Analyser().view;
  if (g_overview.level > 0)
    DrawOverview(v.CaptureFileName, v.ViewPosition);
  else
    DrawTraces(v.CaptureFileName, static_cast<uint16_t>(v.ViewPosition), v.ZoomFactor);
}

}  // namespace display
