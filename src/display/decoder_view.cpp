#include "display/decoder_view.h"

#include <algorithm>
#include <charconv>

#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/trace_geometry.h"
#include "pc/graphics.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/heap.h"
#include "rtl/text.h"
#include "uilib/editor_graphic.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/pick_list.h"
#include "uilib/text_helpers.h"

namespace display {

namespace {

DecoderViewState g_decoders;

constexpr size_t kPickEntry = 30;      // characters of a chooser entry (the window shows 30)
constexpr size_t kBoxTitle = 24;       // characters of an input box's title
constexpr size_t kNoticeLine = 35;     // characters of a line of the information box
constexpr size_t kInputBoxWidth = 20;  // characters the input box edits
constexpr int kCharWidth = 8;
constexpr const char* kNoDecoder = "(none)";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool Mentions(const std::string& s, const char* word) {
  return s.find(word) != std::string::npos;
}

// The capture file's period and samples, read as DrawTraces reads it; false when it cannot be
// opened or its period is not a number. A line that is not a sample ends the samples.
bool ReadCaptureSamples(const std::string& name, double& period, std::vector<uint8_t>& samples) {
  rtl::IoChecksOff checks_off;
  rtl::TextFile f;
  // Reading the result clears it, so an error left by earlier file work is not taken for a failure
  // of Reset.
  rtl::IOResult();
  rtl::Assign(f, name);
  rtl::Reset(f);
  if (rtl::IOResult() != 0) return false;
  std::string line;
  rtl::ReadLn(f, line, 10);
  rtl::ReadLn(f, line);
  // from_chars takes neither a decimal comma nor leading blanks, so "20,5" becomes "20.5" first.
  // Requiring ptr at the end of the line refuses a number with text after it, such as "20us".
  std::replace(line.begin(), line.end(), ',', '.');
  std::erase_if(line, [](char c) { return c == ' ' || c == '\t'; });
  const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), period);
  bool ok = rtl::IOResult() == 0 && ec == std::errc() && ptr == line.data() + line.size();
  samples.clear();
  while (ok && !rtl::Eof(f)) {
    long long v = 0;
    rtl::ReadLn(f, v);
    if (rtl::IOResult() != 0) break;
    samples.push_back(static_cast<uint8_t>(v));
  }
  rtl::Close(f);
  rtl::IOResult();
  return ok;
}

// Decodes these samples when they differ from those decoded last.
void DecodeSamples(double period, const std::vector<uint8_t>& samples) {
  DecoderViewState& d = g_decoders;
  if (d.decoded && period == d.period_us && samples == d.samples) return;
  d.decoded = true;
  d.period_us = period;
  d.samples = samples;
  if (!decode::RunDecoders(d.stack, d.samples, d.period_us, d.annotations, d.error))
    d.annotations.clear();
}

// Decodes the capture file again when its samples differ from those decoded last.
void Decode(const std::string& fileName) {
  DecoderViewState& d = g_decoders;
  double period = 0;
  std::vector<uint8_t> samples;
  if (!ReadCaptureSamples(fileName, period, samples)) {
    d.decoded = false;
    d.annotations.clear();
    d.error = "the capture file cannot be read";
    return;
  }
  // Only samples and period are compared, not the stack, so a changed stack must come with decoded
  // reset to false, as DecoderSetupDialog does. decoded is also set for a decoding that fails, so
  // redrawing the same capture shows the stored error without running the decoders again.
  if (d.decoded && period == d.period_us && samples == d.samples) return;
  d.decoded = true;
  d.period_us = period;
  d.samples = std::move(samples);
  if (!decode::RunDecoders(d.stack, d.samples, d.period_us, d.annotations, d.error))
    d.annotations.clear();
}

std::string RowLabel(const AnnotationRow& r) {
  return r.decoder + " " + (r.row_id.empty() ? r.ann_class : r.row_id);
}

bool InRow(const decode::Annotation& a, const AnnotationRow& r) {
  return a.decoder == r.decoder &&
         (r.row_id.empty() ? a.ann_class == r.ann_class : a.row_id == r.row_id);
}

// The longest text of an annotation that fits `width` pixels, in cp437; empty when none does.
std::string FittingText(const decode::Annotation& a, int width) {
  // The first text that fits wins, so the result is the longest only while the texts run from long
  // to short. A cp437 character is one byte and 8 pixels wide, and 4 pixels are kept as margin:
  // two characters need 20.
  for (const std::string& t : a.texts) {
    const std::string shown = rtl::Utf8ToCp437(t);
    if (static_cast<int>(shown.size()) * kCharWidth + 4 <= width) return shown;
  }
  return "";
}

// Where a sample lies on screen: x = 20 + zoom * (s - position) / per_column, rounded down.
struct BandScale {
  long long position;
  int zoom, per_column;
  long long X(long long sample) const {
    const long long d = zoom * (sample - position);
    return kTraceLeft + (d >= 0 ? d / per_column : -((-d + per_column - 1) / per_column));
  }
  // The columns l..r of the window that annotation a spans up to `right`; false when none.
  bool Span(const decode::Annotation& a, int right, int& l, int& r) const {
    const long long x1 = X(static_cast<long long>(a.start));
    const long long x2 = X(static_cast<long long>(a.end));
    if (x2 < kTraceLeft || x1 > right) return false;
    l = static_cast<int>(std::max<long long>(x1, kTraceLeft));
    r = static_cast<int>(std::min<long long>(x2, right));
    return true;
  }
};

void DrawRowLabel(pc::Graphics& g, int k, const AnnotationRow& row) {
  const int top = kAnnotationTop + k * kAnnotationRowPitch;
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.SetColour(kAnnotationLabelColour);
  g.DrawText(kTraceLeft, top + 3, RowLabel(row));
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
}

void DrawBoxText(pc::Graphics& g, int box_top, int l, int r, const std::string& text) {
  g.SetColour(kAnnotationTextColour);
  g.DrawText((l + r) / 2 - static_cast<int>(text.size()) * kCharWidth / 2,
             box_top + kAnnotationTextOffset, text);
}

void DrawRow(pc::Graphics& g, int k, const AnnotationRow& row, uint16_t position, int zoom,
             int right) {
  const int box_top = kAnnotationTop + k * kAnnotationRowPitch + kAnnotationBoxOffset;
  const int box_bottom = box_top + kAnnotationBoxHeight;
  DrawRowLabel(g, k, row);
  const BandScale scale{position, zoom, 1};
  for (const decode::Annotation& a : g_decoders.annotations) {
    int l = 0, r = 0;
    if (!InRow(a, row) || !scale.Span(a, right, l, r)) continue;
    g.SetColour(kAnnotationBoxColour);
    if (a.start == a.end) {
      g.Line(l, box_top, l, box_bottom);
      continue;
    }
    g.Rectangle(l, box_top, r, box_bottom);
    const std::string text = FittingText(a, r - l);
    if (!text.empty()) DrawBoxText(g, box_top, l, r, text);
  }
}

// A row of the zoomed-out band: a box with room for a text is drawn as at every zoom; one
// without room is a mark (its outline, a line when it is that narrow), and marks that follow
// each other with at most kDenseGap pixels between them make one filled block, so that a
// dense run of traffic reads as one stretch instead of a smear of lines.
constexpr int kDenseGap = 2;

void DrawOverviewRow(pc::Graphics& g, int k, const AnnotationRow& row, const BandScale& scale,
                     int right) {
  const int box_top = kAnnotationTop + k * kAnnotationRowPitch + kAnnotationBoxOffset;
  const int box_bottom = box_top + kAnnotationBoxHeight;
  DrawRowLabel(g, k, row);
  // The run of marks not yet drawn: its columns and how many marks it holds.
  int run_l = 0, run_r = 0, run_marks = 0;
  const auto flush = [&] {
    if (run_marks == 0) return;
    g.SetColour(kAnnotationBoxColour);
    if (run_marks > 1) {
      g.SetFill(pc::kFillSolid, kAnnotationBoxColour);
      g.Bar(run_l, box_top, run_r, box_bottom);
    } else {
      g.Rectangle(run_l, box_top, run_r, box_bottom);
    }
    run_marks = 0;
  };
  for (const decode::Annotation& a : g_decoders.annotations) {
    int l = 0, r = 0;
    if (!InRow(a, row) || !scale.Span(a, right, l, r)) continue;
    const std::string text = a.start == a.end ? "" : FittingText(a, r - l);
    if (!text.empty()) {
      flush();
      g.SetColour(kAnnotationBoxColour);
      g.Rectangle(l, box_top, r, box_bottom);
      DrawBoxText(g, box_top, l, r, text);
      continue;
    }
    if (run_marks > 0 && l <= run_r + kDenseGap) {
      run_r = std::max(run_r, r);
      ++run_marks;
      continue;
    }
    flush();
    run_l = l;
    run_r = r;
    run_marks = 1;
  }
  flush();
}

// The entry of a chooser over these entries (from 0) that the cursor was on when it ended, with
// Enter or Esc (Escaped tells which), and the entries it took. With `jump`, letters typed move
// to the first entry starting with them.
int PickFrom(const std::string& title, const std::vector<std::string>& entries, int first,
             bool jump, int& count) {
  uilib::PickState& p = uilib::Pick();
  const rtl::HeapMark mark = rtl::Mark();
  count = 0;
  for (const std::string& e : entries)
    if (count < uilib::kPickMax && uilib::SetPickItem(count + 1, rtl::Fit(e, kPickEntry))) ++count;
  p.PickCount = static_cast<uint16_t>(count);
  p.PickFirst = std::clamp(first, 0, std::max(count - 1, 0));
  p.JumpByLetters = jump;
  const int r = uilib::PickList(title);
  p.JumpByLetters = false;
  rtl::Release(mark);
  return r;
}

// The picked entry of a chooser over these entries (from 0), -1 on Esc.
int Choose(const std::string& title, const std::vector<std::string>& entries, int first,
           bool jump = false) {
  int count = 0;
  const int r = PickFrom(title, entries, first, jump, count);
  return uilib::Lib().Escaped ? -1 : r;
}

// `text` cut to `width` characters at the last blank after column `from`, else at `width`.
std::string CutAtWord(const std::string& text, size_t width, size_t from) {
  if (text.size() <= width) return text;
  const size_t blank = text.rfind(' ', width);
  if (blank != std::string::npos && blank > from) return uilib::TrimRight(text.substr(0, blank));
  return text.substr(0, width);
}

}  // namespace

std::string DecoderEntry(const decode::DecoderInfo& d) {
  std::string id = d.id + " ";
  if (id.size() < 13) id.resize(13, ' ');
  return CutAtWord(rtl::Utf8ToCp437(id + d.longname), kPickEntry, id.size());
}

namespace {

// The value a decoder of the current stack has for a setting, or `fallback`.
std::string Current(size_t level, const std::string& id, const std::string& key,
                    const std::string& fallback) {
  // Both the level and the decoder must match, so a different decoder at this level starts from
  // its own fallbacks instead of foreign settings.
  const std::vector<decode::DecoderChoice>& stack = g_decoders.stack;
  if (level >= stack.size() || stack[level].id != id) return fallback;
  for (const auto& [k, v] : stack[level].settings)
    if (k == key) return v;
  return fallback;
}

// One decoder of the stack being set up: a box for each of its channels, then one for each
// option, with the value each box shows first and the value it has now.
struct LevelSetup {
  const decode::DecoderInfo* info = nullptr;
  std::vector<std::string> proposed, values;

  size_t Boxes() const { return info->channels.size() + info->options.size(); }
  bool IsChannel(size_t box) const { return box < info->channels.size(); }
  const std::string& Key(size_t box) const {
    return IsChannel(box) ? info->channels[box].id : info->options[box - info->channels.size()].id;
  }
  const decode::DecoderOption& Option(size_t box) const {
    return info->options[box - info->channels.size()];
  }

  // The choice the values make: the channels given, the options that differ from the default.
  decode::DecoderChoice Choice() const {
    decode::DecoderChoice choice{info->id, {}};
    for (size_t b = 0; b < Boxes(); ++b) {
      const std::string& value = values[b];
      if (IsChannel(b)) {
        if (!value.empty()) choice.settings.emplace_back(Key(b), value);
        continue;
      }
      const std::string& def = Option(b).default_text;
      // A default longer than the box comes back cut: left as it was, it stays the default.
      const std::string shown_default =
          rtl::Cp437ToUtf8(uilib::TrimRight(rtl::Fit(rtl::Utf8ToCp437(def), kInputBoxWidth)));
      if (value != def && value != shown_default) choice.settings.emplace_back(Key(b), value);
    }
    return choice;
  }
};

LevelSetup NewLevel(size_t level, const decode::DecoderInfo& info) {
  LevelSetup s;
  s.info = &info;
  bool has_required = false;
  for (const decode::DecoderChannel& c : info.channels) has_required |= !c.optional;
  int next = 1;
  for (const decode::DecoderChannel& c : info.channels) {
    // The required channels take CH1, CH2 ... in order; without any, the first optional one.
    const bool give = !c.optional || (!has_required && next == 1);
    s.proposed.push_back(
        Current(level, info.id, c.id, give && next <= 4 ? "CH" + std::to_string(next) : ""));
    if (give) ++next;
  }
  for (const decode::DecoderOption& o : info.options)
    s.proposed.push_back(Current(level, info.id, o.id, o.default_text));
  s.values = s.proposed;
  return s;
}

// What a box ended with: Enter, Esc that takes the value and keeps the rest as shown, or Esc
// that cancels the setup.
enum class Answer { kValue, kKeepRest, kCancel };

namespace box = setup_box;

std::string BoxTitle(const LevelSetup& s, size_t b, size_t width) {
  return rtl::Fit(rtl::Utf8ToCp437("< " + s.info->id + ": " + s.Key(b) + " >"), width);
}

// What a box says about its setting above the field: the description and the allowed values.
std::vector<std::string> BoxLines(const LevelSetup& s, size_t b) {
  std::string desc, allowed;
  if (s.IsChannel(b)) {
    const decode::DecoderChannel& c = s.info->channels[b];
    desc = c.name + (c.desc.empty() || c.desc == c.name ? "" : ": " + c.desc);
    allowed = c.optional ? "CH1..CH4, or empty: not used" : "CH1..CH4 (needed)";
  } else {
    const decode::DecoderOption& o = s.Option(b);
    desc = o.desc;
    allowed = std::string(o.type == 'i'   ? "a whole number"
                          : o.type == 'd' ? "a number"
                                          : "text") +
              ", default " + o.default_text;
  }
  std::vector<std::string> lines = WrapMessage(rtl::Utf8ToCp437(desc), box::kLineChars);
  if (lines.size() > box::kDescLines) {
    lines.resize(box::kDescLines);
    lines.back() = CutAtWord(lines.back(), box::kLineChars - 3, 0) + "...";
  }
  lines.push_back(rtl::Fit(rtl::Utf8ToCp437(allowed), box::kLineChars));
  return lines;
}

// Asks for the value of box b in the setting box; `refusal` says why the value was refused.
Answer AskInBox(const LevelSetup& s, size_t b, std::string& value, const std::string& refusal,
                bool esc_cancels) {
  uilib::LibState& lib = uilib::Lib();
  pc::Graphics* gp = uilib::Gfx();
  lib.InputText =
      (rtl::Utf8ToCp437(value) + std::string(kInputBoxWidth, ' ')).substr(0, kInputBoxWidth);
  uilib::OpenGraphWindow(box::kX1, box::kY1, box::kX2, box::kY2, 7,
                         BoxTitle(s, b, box::kLineChars));
  if (gp != nullptr) {
    pc::Graphics& g = *gp;
    const pc::TextSettings kept = g.GetTextSettings();
    g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
    g.SetColour(box::kTextColour);
    int y = box::kFirstLine;
    for (const std::string& l : BoxLines(s, b)) {
      g.DrawText(box::kTextX, y, l);
      y += box::kLinePitch;
    }
    g.SetColour(box::kRefusalColour);
    std::vector<std::string> why = WrapMessage(rtl::Utf8ToCp437(refusal), box::kLineChars);
    if (why.size() > box::kRefusalLines) why.resize(box::kRefusalLines);
    y = box::kRefusalY;
    for (const std::string& l : why) {
      g.DrawText(box::kTextX, y, l);
      y += box::kLinePitch;
    }
    g.SetColour(box::kHintColour);
    g.DrawText(
        box::kTextX, box::kHintY,
        esc_cancels ? "Enter=OK   Esc=cancel the setup" : "Enter=OK   Esc=OK, the rest as shown");
    g.SetTextSettings(kept);
  }
  lib.Escaped = false;
  // The value shown is a proposal: what is typed first replaces it.
  bool proposal = true;
  do {
    uilib::EditLineGraphic(lib.InputText, box::kTextX, box::kFieldY,
                           static_cast<int>(kInputBoxWidth), box::kFieldTextColour, 1, proposal);
    proposal = false;
  } while (lib.ExitUp || lib.ExitDown);
  uilib::CloseGraphWindow();
  const bool escaped = lib.Escaped;
  lib.Escaped = false;
  if (escaped && esc_cancels) return Answer::kCancel;
  value = rtl::Cp437ToUtf8(uilib::TrimRight(lib.InputText));
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return escaped ? Answer::kKeepRest : Answer::kValue;
}

// Asks for the value of an option that lists its values, in the list chooser.
Answer AskInList(const LevelSetup& s, size_t b, std::string& value, bool esc_cancels) {
  const decode::DecoderOption& o = s.Option(b);
  std::vector<std::string> entries;
  int first = 0;
  for (const std::string& v : o.values) {
    if (v == value) first = static_cast<int>(entries.size());
    entries.push_back(rtl::Utf8ToCp437(v) + (v == o.default_text ? "  (default)" : ""));
  }
  int count = 0;
  const int picked = PickFrom(BoxTitle(s, b, kBoxTitle), entries, first, false, count);
  const bool escaped = uilib::Lib().Escaped;
  uilib::Lib().Escaped = false;
  if (escaped && esc_cancels) return Answer::kCancel;
  // Esc too takes the value under the cursor.
  if (picked >= 0 && picked < count) value = o.values[static_cast<size_t>(picked)];
  return escaped ? Answer::kKeepRest : Answer::kValue;
}

// Tells a message in information boxes, two lines each.
void TellError(const std::string& message);

// Asks for box b of a level, in the chooser when the option lists its values.
Answer AskBox(LevelSetup& s, size_t b, const std::string& refusal, bool esc_cancels) {
  std::string value = s.values[b];
  Answer a;
  if (!s.IsChannel(b) && !s.Option(b).values.empty()) {
    if (!refusal.empty()) TellError(refusal);
    a = AskInList(s, b, value, esc_cancels);
  } else {
    a = AskInBox(s, b, value, refusal, esc_cancels);
  }
  if (a != Answer::kCancel) s.values[b] = value;
  return a;
}

// The boxes of a level one after the other; Esc in one takes its value and keeps the rest as
// shown, except in the first box of the setup, where it cancels. False when cancelled.
bool FillLevel(LevelSetup& s, bool first_of_setup) {
  for (size_t b = 0; b < s.Boxes(); ++b) {
    const Answer a = AskBox(s, b, "", first_of_setup && b == 0);
    if (a == Answer::kCancel) return false;
    if (a == Answer::kKeepRest) break;
  }
  return true;
}

// The level and box a refusal is about: the decoder it starts with, the setting it names.
bool RefusedBox(const std::string& error, const std::vector<LevelSetup>& levels, size_t& level,
                size_t& b) {
  for (level = 0; level < levels.size(); ++level) {
    const LevelSetup& s = levels[level];
    const std::string& id = s.info->id;
    if (error.compare(0, id.size() + 1, id + ":") != 0 &&
        error.compare(0, id.size() + 1, id + " ") != 0)
      continue;
    for (b = 0; b < s.Boxes(); ++b) {
      const std::string& key = s.Key(b);
      const std::vector<std::string> names =
          s.IsChannel(b)
              ? std::vector<std::string>{"channel " + key + "=", "channel " + key + " "}
              : std::vector<std::string>{"option " + key + "=", "(" + key + ")", "(" + key + ","};
      for (const std::string& n : names)
        if (Mentions(error, n.c_str())) return true;
    }
    b = 0;
    if (s.Boxes() > 0 && s.IsChannel(0) && Mentions(error, "of its channels")) return true;
  }
  return false;
}

std::vector<decode::DecoderChoice> StackOf(const std::vector<LevelSetup>& levels) {
  std::vector<decode::DecoderChoice> stack;
  for (const LevelSetup& s : levels) stack.push_back(s.Choice());
  return stack;
}

// Reopens the box a refusal is about with the refusal in it until the stack is taken; Esc
// there cancels. False when cancelled, or told and false for a refusal of no box.
bool Mend(std::vector<LevelSetup>& levels, const std::string& error) {
  size_t level = 0, b = 0;
  if (!RefusedBox(error, levels, level, b)) {
    TellError(error);
    return false;
  }
  return AskBox(levels[level], b, error, true) == Answer::kValue;
}

// Checks the stack so far, mending what is refused; false when cancelled.
bool Settle(std::vector<LevelSetup>& levels) {
  std::string error;
  while (!decode::CheckDecoders(StackOf(levels), error))
    if (!Mend(levels, error)) return false;
  return true;
}

// Tells a message in information boxes, two lines each.
void TellError(const std::string& message) {
  const std::vector<std::string> lines = WrapMessage(rtl::Utf8ToCp437(message), kNoticeLine);
  for (size_t i = 0; i < lines.size(); i += 2)
    uilib::InfoBox("< Decoder >", lines[i], i + 1 < lines.size() ? lines[i + 1] : "");
}

bool CaptureShown() {
  // Button 3 doubles as the flag for a capture on screen; LoadCommand switches it together with
  // the other view buttons.
  return Toolbar().ButtonEnabled[3] == 1;
}

}  // namespace

DecoderViewState& DecoderView() {
  return g_decoders;
}
void ResetDecoderView() {
  g_decoders = DecoderViewState{};
}

// Words are gathered into a line until the next would overflow it; runs of blanks collapse. At
// width 5, "ab cd efghijk" gives "ab cd", "efghi" and "jk", and later words may join "jk". The
// width must be at least 1, since the cutting loop ends only by shortening the word.
std::vector<std::string> WrapMessage(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    std::string word = text.substr(from, to - from);
    from = to + 1;
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<AnnotationRow> ShownRows(const std::vector<decode::Annotation>& anns) {
  // Decoders are ranked by their first annotation in the list; one without annotations gets no
  // row.
  std::vector<std::string> decoders;
  for (const decode::Annotation& a : anns)
    if (std::find(decoders.begin(), decoders.end(), a.decoder) == decoders.end())
      decoders.push_back(a.decoder);
  std::vector<AnnotationRow> rows;
  for (const std::string& d : decoders) {
    std::vector<AnnotationRow> data, other;
    for (const decode::Annotation& a : anns) {
      if (a.decoder != d) continue;
      const std::string& name = a.row_id.empty() ? a.ann_class : a.row_id;
      // The class is stored only for lack of a row id, so annotations of several classes in one
      // row compare equal and add the row once.
      AnnotationRow r{d, a.row_id, a.row_id.empty() ? a.ann_class : ""};
      std::vector<AnnotationRow>& into =
          EndsWith(name, "data") && !Mentions(name, "bits") ? data : other;
      if (std::find(into.begin(), into.end(), r) == into.end()) into.push_back(r);
    }
    if (data.empty())
      for (const AnnotationRow& r : other) {
        const std::string& name = r.row_id.empty() ? r.ann_class : r.row_id;
        if (Mentions(name, "bit") || Mentions(name, "warning")) continue;
        data.push_back(r);
        break;
      }
    for (const AnnotationRow& r : data)
      if (rows.size() < kAnnotationRows) rows.push_back(r);
  }
  return rows;
}

namespace {

// Why the capture cannot be decoded, in the band's place.
void DrawDecodeError(pc::Graphics& g) {
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.SetColour(kAnnotationErrorColour);
  const std::vector<std::string> lines =
      WrapMessage(rtl::Utf8ToCp437(g_decoders.error), (kTraceWidth - 10) / 6);
  for (size_t k = 0; k < lines.size() && k < 2 * kAnnotationRows; ++k)
    g.DrawText(kTraceLeft, kAnnotationTop + 3 + static_cast<int>(k) * 14, lines[k]);
}

}  // namespace

void DrawAnnotations(const std::string& fileName, uint16_t position, uint8_t zoomFactor,
                     int samples_drawn) {
  if (g_decoders.stack.empty()) return;
  pc::Graphics* gp = uilib::Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  Decode(fileName);
  const pc::TextSettings kept = g.GetTextSettings();
  const int zoom = std::max<int>(zoomFactor, 1);
  const int right = kTraceLeft + zoom * samples_drawn;
  if (!g_decoders.error.empty()) {
    DrawDecodeError(g);
  } else {
    const std::vector<AnnotationRow> rows = ShownRows(g_decoders.annotations);
    for (size_t k = 0; k < rows.size(); ++k)
      DrawRow(g, static_cast<int>(k), rows[k], position, zoom, right);
  }
  g.SetTextSettings(kept);
  g.SetLineStyle(pc::kLineSolid, 0xFFFF, 1);
  g.SetFill(pc::kFillSolid, 7);
}

void DrawAnnotationsOverview(int64_t position, int64_t per_column, int columns,
                             const std::vector<uint8_t>& samples, double period_us) {
  if (g_decoders.stack.empty()) return;
  pc::Graphics* gp = uilib::Gfx();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  DecodeSamples(period_us, samples);
  const pc::TextSettings kept = g.GetTextSettings();
  if (!g_decoders.error.empty()) {
    DrawDecodeError(g);
  } else {
    const BandScale scale{position, 1, static_cast<int>(per_column)};
    const std::vector<AnnotationRow> rows = ShownRows(g_decoders.annotations);
    for (size_t k = 0; k < rows.size(); ++k)
      DrawOverviewRow(g, static_cast<int>(k), rows[k], scale, kTraceLeft + columns);
  }
  g.SetTextSettings(kept);
  g.SetLineStyle(pc::kLineSolid, 0xFFFF, 1);
  g.SetFill(pc::kFillSolid, 7);
}

bool DecoderSetupDialog() {
  uilib::LibState& lib = uilib::Lib();
  lib.Escaped = false;
  std::string error;
  const std::vector<decode::DecoderInfo> all = decode::ListDecoders(error);
  if (!error.empty()) {
    TellError(error);
    return false;
  }
  std::vector<const decode::DecoderInfo*> fit;
  for (const decode::DecoderInfo& d : all)
    if (decode::FitsOurChannels(d)) fit.push_back(&d);
  std::vector<std::string> entries{std::string(kNoDecoder) + "     no decoder: the traces only"};
  int first = 0;
  for (const decode::DecoderInfo* d : fit) {
    if (!g_decoders.stack.empty() && g_decoders.stack[0].id == d->id)
      first = static_cast<int>(entries.size());
    entries.push_back(DecoderEntry(*d));
  }
  const int picked = Choose("< Decoder >", entries, first, true);
  if (picked < 0) return false;
  std::vector<LevelSetup> levels;
  if (picked > 0) {
    levels.push_back(NewLevel(0, *fit[picked - 1]));
    if (!FillLevel(levels.back(), true) || !Settle(levels)) return false;
    // Decoders on top: those that read what the one below gives, until "(none)" or Esc.
    for (size_t level = 1; level < static_cast<size_t>(kAnnotationRows); ++level) {
      const decode::DecoderInfo* below = levels.back().info;
      std::vector<const decode::DecoderInfo*> above;
      std::vector<std::string> tops{std::string(kNoDecoder) + "     decode with these"};
      int on = 0;
      for (const decode::DecoderInfo& d : all)
        for (const std::string& in : d.inputs)
          if (std::find(below->outputs.begin(), below->outputs.end(), in) != below->outputs.end()) {
            if (level < g_decoders.stack.size() && g_decoders.stack[level].id == d.id)
              on = static_cast<int>(tops.size());
            above.push_back(&d);
            tops.push_back(DecoderEntry(d));
            break;
          }
      if (above.empty()) break;
      const int top = Choose(rtl::Fit("< On " + below->id + " >", kBoxTitle), tops, on);
      lib.Escaped = false;
      if (top <= 0) break;
      levels.push_back(NewLevel(level, *above[top - 1]));
      if (!FillLevel(levels.back(), false) || !Settle(levels)) return false;
    }
  }
  const DecoderViewState before = g_decoders;
  for (;;) {
    g_decoders = DecoderViewState{};
    g_decoders.stack = StackOf(levels);
    if (levels.empty() || !CaptureShown()) return true;
    uilib::ShowWait();
    Decode(analyser::Analyser().view.CaptureFileName);
    uilib::CloseWait();
    if (g_decoders.error.empty()) return true;
    // A setting the capture cannot be decoded with: its box again, the choice before meanwhile.
    const std::string why = g_decoders.error;
    g_decoders = before;
    if (!Mend(levels, why) || !Settle(levels)) return false;
  }
}

}  // namespace display
