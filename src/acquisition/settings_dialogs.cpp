/*
 * Asks for the acquisition settings in modal dialogs and writes the answers to the shared
 * acquisition settings. The text dialogs edit the library's InputText in a loop, putting an
 * acceptable number in the field after a refused one, until a number is accepted or Escaped is
 * set. They return the current value on Esc, so the commands compare old and new to decide whether
 * to show the change. The trigger dialogs work differently: they draw channel bars, take keys and
 * clicks through one routine that turns both into a character, and store TriggerValue themselves
 * on Enter.
 */
#include "acquisition/settings_dialogs.h"

#include <cstdint>
#include <limits>

#include "acquisition/capture_engine.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "display/traces.h"
#include "pc/graphics.h"
#include "pc/key_codes.h"
#include "pc/timed_probe.h"
#include "rtl/cp437.h"
#include "rtl/heap.h"
#include "rtl/numbers.h"
#include "rtl/text.h"
#include "uilib/editor_graphic.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/services.h"
#include "uilib/text_helpers.h"
#include "uilib/text_screen.h"

namespace acquisition {

namespace {

constexpr size_t kField = 10;  // texts put into a number field are cut or padded to this
constexpr size_t kModeEntry = 35;
using pc::keys::kEnter, pc::keys::kEsc;
constexpr char kInvertKey = '-';

// ---- the two trigger dialogs ----------------------------------------------------------------

// A field: a white frame with a dark grey bottom and right edge.
void DrawField(pc::Graphics& g, int y1, int y2) {
  using namespace trigger_dialog;
  g.SetColour(15);
  g.Rectangle(kFieldX1, y1, kFieldX2, y2);
  g.SetColour(8);
  g.Line(kFieldX1, y2, kFieldX2, y2);
  g.Line(kFieldX2, y1, kFieldX2, y2);
}

void DialogText(pc::Graphics& g, int x, int y, const std::string& text) {
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyBottom);
  g.SetColour(0);
  g.DrawText(x, y, text);
}

void ChannelBar(pc::Graphics& g, int i, int pattern, int colour) {
  using namespace trigger_dialog;
  g.SetFill(pattern, colour);
  g.Bar(BarX1(i), kBarY1, BarX2(i), kBarY2);
}

// Waits for a key or a click and gives it as a key: a typed key as it is (an extended key as
// 0), the right button as Esc, a left click on the Ok field as Enter, on the Invert field (when
// the dialog has one) as "-", on channel bar i as the digit i; any other click as 0.
char DialogKey(bool has_invert) {
  using namespace trigger_dialog;
  // The pointer is shown only while waiting and hidden again before returning, so the callers
  // redraw their bars without it on the screen.
  uilib::MouseShow();
  int buttons = 0;
  for (;;) {
    // The keyboard is looked at first, and leaving here keeps buttons at 0, which is how the code
    // below tells a key from a click.
    if (uilib::KeyPressed()) break;
    if ((buttons = uilib::MouseButtons()) != 0) break;
  }
  uilib::MouseHide();
  if (buttons == 0) {
    const char c = uilib::ReadKey();
    // An extended key arrives as 0 followed by its scan code. Without this second read the scan
    // code would be taken as the next key typed.
    if (c == 0) uilib::ReadKey();  // the scan code of an extended key
    return c;
  }
  int x = 1, y = 1;
  // The position is read before waiting for the release, so moving the mouse with the button held
  // does not change which field was clicked.
  uilib::MousePosition(x, y);
  uilib::MouseWaitRelease();
  // This test comes before the areas, so the right button cancels wherever the pointer is, even
  // with the left one held too.
  if (buttons & 2) return kEsc;
  if (uilib::MouseInRect(kFieldX1 + 1, kFieldX2, kOkY1 + 1, kOkY2 - 1, x, y)) return kEnter;
  if (has_invert && uilib::MouseInRect(kFieldX1 + 1, kFieldX2, kInvertY1 + 1, kInvertY2 - 1, x, y))
    return kInvertKey;
  // Bar i starts at 25 * i + 220 and is 15 pixels wide: bar 2 spans x 270 to 285, so a click at x
  // 275, y 240 gives '2'.
  for (int i = 1; i <= 4; ++i)
    if (uilib::MouseInRect(BarX1(i), BarX2(i), kBarY1, kBarY2, x, y))
      return static_cast<char>('0' + i);
  return 0;
}

// Opens a trigger dialog window with its texts and fields; null without a graphics screen.
pc::Graphics* OpenTriggerDialog(const std::string& title, bool has_invert) {
  using namespace trigger_dialog;
  pc::Graphics* g = uilib::Gfx();
  // Returning before the window is opened means that a caller receiving null has nothing to close
  // and simply leaves.
  if (g == nullptr) return nullptr;
  // Clicks are compared with rectangles given in screen pixels, so the mouse has to report pixels
  // too.
  uilib::Mouse().MouseInPixels = true;
  uilib::OpenGraphWindow(kX1, kY1, kX2, kY2, 7, title);
  // DialogText changes the font and the justification, so the settings are kept here and put back
  // once the texts are drawn.
  const pc::TextSettings kept = g->GetTextSettings();
  if (has_invert) {
    DialogText(*g, 210, 270, "Channel 1   2   3   4   <ENTER>=Ok");
    DialogText(*g, 210, 250, "                        <->=Invert");
    DrawField(*g, kOkY1, kOkY2);
    DrawField(*g, kInvertY1, kInvertY2);
  } else {
    DialogText(*g, 210, 270, "Channel 1  2   3   4    <ENTER>=Ok");
    DrawField(*g, kOkY1, kOkY2);
  }
  g->SetTextSettings(kept);
  uilib::SetPointerShape(1);
  return g;
}

// Gives 1 to 4 for '1' to '4' and 0 for other keys, so callers can use the result directly as a
// condition.
int DigitChannel(char key) {
  return key >= '1' && key <= '4' ? key - '0' : 0;
}

}  // namespace

// Fields are padded with blanks, which must go before parsing: "0,5" with trailing blanks becomes
// "0.5" and reads as 0.5.
double FieldNumber(const std::string& field) {
  return rtl::ParseReal(uilib::StripSpaces(uilib::CommaToPoint(field)));
}

// ---- the text dialogs -------------------------------------------------------------------------

namespace {
// The time dialog on a device: its grid is the device's rates; a time between two goes to
// the nearest, one outside them to the fastest or the slowest, as on the port's grid.
double AskDeviceTimebase(double current, const pc::SampleRates& rates) {
  uilib::LibState& lib = uilib::Lib();
  // Rates are per second and times in µs, so the highest rate gives the shortest time: 1,000,000
  // samples per second is 1 µs.
  const double fastest = 1e6 / static_cast<double>(rates.Fastest());
  const double slowest = 1e6 / static_cast<double>(rates.Slowest());
  lib.InputText = rtl::Fit(rtl::FormatReal(current, 1), kField);
  double v = 0;
  for (;;) {
    uilib::InputBox(lib.InputText, "< Time in µs >"_cp437);
    v = FieldNumber(lib.InputText);
    // Times up to a factor of two beyond either end are accepted and left to NearestToPeriod. With
    // a fastest time of 1 µs, 0.5 passes, while 0.4 is refused and the field comes back with 1 µs.
    if (v < fastest / 2 || v <= 0) {
      lib.InputText = rtl::Fit(rtl::FormatReal(fastest, 3), kField);
    } else if (v > slowest * 2) {
      lib.InputText = rtl::Fit(rtl::FormatReal(slowest, 3), kField);
    } else {
      break;
    }
    if (lib.Escaped) break;
  }
  if (lib.Escaped) return current;
  // The device times the samples by its own clock, so no delay steps are wanted between them.
  analyser::Analyser().acq.DelayCount = 0;
  return 1e6 / static_cast<double>(rates.NearestToPeriod(v));
}
}  // namespace

double AskTimebase(double current) {
  if (pc::TimedProbe* probe = analyser::DeviceProbe())
    return AskDeviceTimebase(current, probe->Rates());
  analyser::AnalyserState& a = analyser::Analyser();
  uilib::LibState& lib = uilib::Lib();
  const double min = a.cal.MinSamplePeriod(), step = a.cal.DelayStepTime();
  // The longest time whose delay count still fits the 32-bit DelayCount.
  const double max = min + std::numeric_limits<int32_t>::max() * step;
  lib.InputText = rtl::Fit(rtl::FormatReal(current, 1), kField);
  long long n = 0;
  for (;;) {
    uilib::InputBox(lib.InputText, "< Time in µs >"_cp437);
    const double v = FieldNumber(lib.InputText);
    // Times below the minimum are marked before rounding, since one less than half a step short
    // would round to 0 and pass. With min 0.5 and step 0.2, 0.45 gives -0.25 steps. The 64-bit n
    // lets a count too large for DelayCount be noticed before the cast.
    n = v < min ? -1 : rtl::RoundHalfAway((v - min) / step);
    if (n < 0) {
      // Three decimals can round the minimum down to a time that would be refused again; the extra
      // 0.001 keeps the offered text above it.
      lib.InputText = rtl::Fit(rtl::FormatReal(min + 0.001, 3), kField);
    } else if (n > std::numeric_limits<int32_t>::max()) {
      lib.InputText = rtl::Fit(rtl::FormatReal(max, 3), kField);
    } else {
      break;
    }
    if (lib.Escaped) break;
  }
  if (lib.Escaped) return current;
  a.acq.DelayCount = static_cast<int32_t>(n);
  // Returns the period that belongs to the whole number of steps, not the typed time, so Timebase
  // and DelayCount agree.
  return NominalSamplePeriod(a.acq.DelayCount);
}

int AskSampleCount(int current) {
  uilib::LibState& lib = uilib::Lib();
  lib.InputText = rtl::Fit(rtl::FormatInt(current), kField);
  double v = 0;
  do {
    uilib::InputBox(lib.InputText, "< Sample-Count (Bytes) >");
    v = FieldNumber(lib.InputText);
    // An entry of 50000 leaves 40000 in the field, but v still holds 50000, so the box opens again
    // for the user to confirm the corrected number.
    if (v > analyser::kMaxSampleCount) lib.InputText = rtl::FormatInt(analyser::kMaxSampleCount);
    if (v < analyser::kMinSampleCount) lib.InputText = rtl::FormatInt(analyser::kMinSampleCount);
    lib.InputText = rtl::Fit(lib.InputText, kField);
  } while (!(v >= analyser::kMinSampleCount && v <= analyser::kMaxSampleCount) && !lib.Escaped);
  if (lib.Escaped) return current;
  return static_cast<int>(rtl::RoundHalfAway(FieldNumber(lib.InputText)));
}

int AskTriggerMode(int current) {
  uilib::PickState& p = uilib::Pick();
  // Release gives back the heap used since this mark, so both belong around the whole use of the
  // list, with no return between them.
  const rtl::HeapMark mark = rtl::Mark();
  for (int i = 1; i <= 3; ++i)
    uilib::SetPickItem(i, rtl::Fit(kTriggerModeTexts[i - 1], kModeEntry));
  p.PickCount = 3;
  // The list counts from 0 and the modes from 1: mode 2 preselects entry 1, and picking entry 1
  // gives 2 again. A mode outside 1 to 3 starts at the first entry.
  p.PickFirst = current >= 1 && current <= 3 ? current - 1 : 0;
  int result = current;
  if (!uilib::Lib().Escaped) {
    const int r = uilib::PickList("< Triggermode >");
    // Esc inside the list keeps the mode that was set.
    if (!uilib::Lib().Escaped) result = r + 1;
  }
  rtl::Release(mark);
  return result;
}

void AskTriggerPattern() {
  analyser::AnalyserState& a = analyser::Analyser();
  pc::Graphics* g = OpenTriggerDialog("< Trigger at ? >", false);
  if (g == nullptr) return;
  // The dialog works on a copy limited to the channel bits; TriggerValue changes only after Enter.
  uint8_t p = a.acq.TriggerValue & analyser::kAllChannelsMask;
  char key = 0;
  do {
    for (int i = 1; i <= 4; ++i)
      ChannelBar(*g, i, pc::kFillSolid, (p & analyser::kChannelMask[i]) ? 8 : 14);
    key = DialogKey(false);
    // XOR switches the channel's bit, so pressing the same digit twice restores it. Keys that are
    // not channel digits leave the pattern alone.
    if (const int c = DigitChannel(key)) p ^= analyser::kChannelMask[c];
  } while (key != kEnter && key != kEsc);
  uilib::CloseGraphWindow();
  if (key == kEsc) {
    uilib::Lib().Escaped = true;
    return;
  }
  a.acq.TriggerValue = p;
}

void AskTriggerChannel() {
  analyser::AnalyserState& a = analyser::Analyser();
  pc::Graphics* g = OpenTriggerDialog("< Triggerchannel >", true);
  if (g == nullptr) return;
  // The dialog starts at channel 1, not inverted, whatever TriggerValue holds.
  int channel = 1;
  bool inverted = false;
  uint8_t bits = analyser::kChannelMask[1];
  char key = 0;
  do {
    for (int i = 1; i <= 4; ++i) {
      const bool in = (bits & analyser::kChannelMask[i]) != 0;
      // Normally the chosen channel is solid dark and the others are dotted. Inverted, bits holds
      // the other three channels, so the chosen one is the solid bar among dotted ones.
      if (!inverted)
        ChannelBar(*g, i, in ? pc::kFillSolid : pc::kFillCloseDot, in ? 8 : 14);
      else
        ChannelBar(*g, i, in ? pc::kFillCloseDot : pc::kFillSolid, 14);
    }
    key = DialogKey(true);
    if (key == kInvertKey) inverted = !inverted;
    if (const int c = DigitChannel(key)) channel = c;
    // Recomputed on every turn from channel and inverted, so choosing another channel keeps the
    // inversion. It serves the drawing only; the stored value is built from the two variables.
    bits = inverted
               ? static_cast<uint8_t>(~analyser::kChannelMask[channel] & analyser::kAllChannelsMask)
               : analyser::kChannelMask[channel];
  } while (key != kEnter && key != kEsc);
  uilib::CloseGraphWindow();
  if (key == kEsc) {
    uilib::Lib().Escaped = true;
    return;
  }
  a.acq.TriggerValue = static_cast<uint8_t>(analyser::kChannelMask[channel] + (inverted ? 0 : 1));
}

// ---- the commands -----------------------------------------------------------------------------

void TriggerCommand() {
  analyser::AcquisitionSettings& s = analyser::Analyser().acq;
  // The mode is stored before its own dialog opens, so Esc in that dialog leaves the new mode with
  // the earlier TriggerValue.
  s.TriggerMode = AskTriggerMode(s.TriggerMode);
  if (s.TriggerMode == 2) AskTriggerPattern();
  if (s.TriggerMode == 3) AskTriggerChannel();
}

void TimebaseCommand() {
  analyser::AcquisitionSettings& s = analyser::Analyser().acq;
  const double old = s.Timebase;
  s.Timebase = AskTimebase(s.Timebase);
  if (pc::Graphics* g = uilib::Gfx()) {
    const pc::TextSettings kept = g->GetTextSettings();
    g->SetFill(pc::kFillSolid, 8);
    // The filled bar wipes the previous readout, which the new text would otherwise be drawn over.
    g->Bar(11, 99, 261, 131);
    g->SetColour(15);
    g->SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
    g->SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
    g->DrawText(15, 112, "Timebase = " + rtl::FormatReal(s.Timebase, 3) + " µs"_cp437);
    g->SetTextSettings(kept);
  }
  // Exact comparison is enough here, because Esc hands back the very same value.
  if (s.Timebase != old) {
    ShowSampleTime();
    display::DrawTraceGrid(0);
    uilib::Beep(10);
  }
}

void ByteCountCommand() {
  analyser::AcquisitionSettings& s = analyser::Analyser().acq;
  const int old = s.SampleCount;
  s.SampleCount = AskSampleCount(s.SampleCount);
  if (s.SampleCount != old) ShowSampleTime();
}

SampleTimeLines SampleTimeText(int sample_count, double timebase) {
  return {" Sampletime " + rtl::FormatReal(sample_count * timebase * 1E-6, 2) + " s",
          "Count of bytes : " + rtl::FormatReal(sample_count / 1000.0, 0) + " KB"};
}

void ShowSampleTime() {
  const analyser::AcquisitionSettings& s = analyser::Analyser().acq;
  const SampleTimeLines t = SampleTimeText(s.SampleCount, s.Timebase);
  uilib::InfoBox("< Info >", t.line1, t.line2);
}

}  // namespace acquisition
