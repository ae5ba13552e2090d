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
  rtl::IOResult();
  rtl::Assign(f, name);
  rtl::Reset(f);
  if (rtl::IOResult() != 0) return false;
  std::string line;
  rtl::ReadLn(f, line, 10);
  rtl::ReadLn(f, line);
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
  for (const std::string& t : a.texts) {
    const std::string shown = rtl::Utf8ToCp437(t);
    if (static_cast<int>(shown.size()) * kCharWidth + 4 <= width) return shown;
  }
  return "";
}

void DrawRow(pc::Graphics& g, int k, const AnnotationRow& row, uint16_t position, int zoom,
             int right) {
  const int top = kAnnotationTop + k * kAnnotationRowPitch;
  const int box_top = top + kAnnotationBoxOffset, box_bottom = box_top + kAnnotationBoxHeight;
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.SetColour(kAnnotationLabelColour);
  g.DrawText(kTraceLeft, top + 3, RowLabel(row));
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
  const long long first = position;
  for (const decode::Annotation& a : g_decoders.annotations) {
    if (!InRow(a, row)) continue;
    const long long x1 = kTraceLeft + zoom * (static_cast<long long>(a.start) - first);
    const long long x2 = kTraceLeft + zoom * (static_cast<long long>(a.end) - first);
    if (x2 < kTraceLeft || x1 > right) continue;
    const int l = static_cast<int>(std::max<long long>(x1, kTraceLeft));
    const int r = static_cast<int>(std::min<long long>(x2, right));
    g.SetColour(kAnnotationBoxColour);
    if (a.start == a.end) {
      g.Line(l, box_top, l, box_bottom);
      continue;
    }
    g.Rectangle(l, box_top, r, box_bottom);
    const std::string text = FittingText(a, r - l);
    if (text.empty()) continue;
    g.SetColour(kAnnotationTextColour);
    g.DrawText((l + r) / 2 - static_cast<int>(text.size()) * kCharWidth / 2,
               box_top + kAnnotationTextOffset, text);
  }
}

// The picked entry of a chooser over these entries (from 0), -1 on Esc.
int Choose(const std::string& title, const std::vector<std::string>& entries, int first) {
  uilib::PickState& p = uilib::Pick();
  const rtl::HeapMark mark = rtl::Mark();
  int count = 0;
  for (const std::string& e : entries)
    if (count < uilib::kPickMax && uilib::SetPickItem(count + 1, rtl::Fit(e, kPickEntry))) ++count;
  p.PickCount = static_cast<uint16_t>(count);
  p.PickFirst = std::clamp(first, 0, std::max(count - 1, 0));
  const int r = uilib::PickList(title);
  rtl::Release(mark);
  return uilib::Lib().Escaped ? -1 : r;
}

std::string Entry(const decode::DecoderInfo& d) {
  std::string id = d.id + " ";
  if (id.size() < 13) id.resize(13, ' ');
  return rtl::Utf8ToCp437(id + d.longname);
}

// Asks for one setting in an input box; false on Esc. `value` is the text shown first.
bool Ask(const std::string& title, std::string& value) {
  uilib::LibState& lib = uilib::Lib();
  lib.InputText = rtl::Utf8ToCp437(value);
  uilib::InputBox(lib.InputText, rtl::Fit("< " + title + " >", kBoxTitle));
  if (lib.Escaped) return false;
  value = rtl::Cp437ToUtf8(uilib::TrimRight(lib.InputText));
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return true;
}

// The value a decoder of the current stack has for a setting, or `fallback`.
std::string Current(size_t level, const std::string& id, const std::string& key,
                    const std::string& fallback) {
  const std::vector<decode::DecoderChoice>& stack = g_decoders.stack;
  if (level >= stack.size() || stack[level].id != id) return fallback;
  for (const auto& [k, v] : stack[level].settings)
    if (k == key) return v;
  return fallback;
}

// The channels and options of one decoder of the stack, in input boxes; false on Esc.
bool AskSettings(size_t level, const decode::DecoderInfo& info, decode::DecoderChoice& choice) {
  choice.id = info.id;
  bool has_required = false;
  for (const decode::DecoderChannel& c : info.channels) has_required |= !c.optional;
  int next = 1;
  for (const decode::DecoderChannel& c : info.channels) {
    // The required channels take CH1, CH2 ... in order; without any, the first optional one.
    const bool give = !c.optional || (!has_required && next == 1);
    std::string value =
        Current(level, info.id, c.id, give && next <= 4 ? "CH" + std::to_string(next) : "");
    if (give) ++next;
    if (!Ask(c.id + ": CH1..CH4", value)) return false;
    if (!value.empty()) choice.settings.emplace_back(c.id, value);
  }
  for (const decode::DecoderOption& o : info.options) {
    std::string value = Current(level, info.id, o.id, o.default_text);
    if (!Ask(o.id, value)) return false;
    // A default longer than the box comes back cut: left as it was, it stays the default.
    const std::string shown_default = rtl::Cp437ToUtf8(
        uilib::TrimRight(rtl::Fit(rtl::Utf8ToCp437(o.default_text), kInputBoxWidth)));
    if (value != o.default_text && value != shown_default)
      choice.settings.emplace_back(o.id, value);
  }
  return true;
}

// Tells a message in information boxes, two lines each.
void TellError(const std::string& message) {
  const std::vector<std::string> lines = WrapMessage(rtl::Utf8ToCp437(message), kNoticeLine);
  for (size_t i = 0; i < lines.size(); i += 2)
    uilib::InfoBox("< Decoder >", lines[i], i + 1 < lines.size() ? lines[i + 1] : "");
}

bool CaptureShown() {
  return Toolbar().ButtonEnabled[3] == 1;
}

}  // namespace

DecoderViewState& DecoderView() {
  return g_decoders;
}
void ResetDecoderView() {
  g_decoders = DecoderViewState{};
}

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
    g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
    g.SetColour(kAnnotationErrorColour);
    const std::vector<std::string> lines =
        WrapMessage(rtl::Utf8ToCp437(g_decoders.error), (kTraceWidth - 10) / 6);
    for (size_t k = 0; k < lines.size() && k < 2 * kAnnotationRows; ++k)
      g.DrawText(kTraceLeft, kAnnotationTop + 3 + static_cast<int>(k) * 14, lines[k]);
  } else {
    const std::vector<AnnotationRow> rows = ShownRows(g_decoders.annotations);
    for (size_t k = 0; k < rows.size(); ++k)
      DrawRow(g, static_cast<int>(k), rows[k], position, zoom, right);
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
    entries.push_back(Entry(*d));
  }
  const int picked = Choose("< Decoder >", entries, first);
  if (picked < 0) return false;
  std::vector<decode::DecoderChoice> stack;
  if (picked > 0) {
    const decode::DecoderInfo* below = fit[picked - 1];
    stack.emplace_back();
    if (!AskSettings(0, *below, stack.back())) return false;
    // Decoders on top: those that read what the one below gives, until "(none)".
    for (size_t level = 1; level < static_cast<size_t>(kAnnotationRows); ++level) {
      std::vector<const decode::DecoderInfo*> above;
      std::vector<std::string> tops{std::string(kNoDecoder) + "     decode with these"};
      int on = 0;
      for (const decode::DecoderInfo& d : all)
        for (const std::string& in : d.inputs)
          if (std::find(below->outputs.begin(), below->outputs.end(), in) != below->outputs.end()) {
            if (level < g_decoders.stack.size() && g_decoders.stack[level].id == d.id)
              on = static_cast<int>(tops.size());
            above.push_back(&d);
            tops.push_back(Entry(d));
            break;
          }
      if (above.empty()) break;
      const int top = Choose(rtl::Fit("< On " + below->id + " >", kBoxTitle), tops, on);
      if (top < 0) return false;
      if (top == 0) break;
      below = above[top - 1];
      stack.emplace_back();
      if (!AskSettings(level, *below, stack.back())) return false;
    }
    if (!decode::CheckDecoders(stack, error)) {
      TellError(error);
      return false;
    }
  }
  const DecoderViewState before = g_decoders;
  g_decoders = DecoderViewState{};
  g_decoders.stack = stack;
  if (!stack.empty() && CaptureShown()) {
    uilib::ShowWait();
    Decode(analyser::Analyser().view.CaptureFileName);
    uilib::CloseWait();
    if (!g_decoders.error.empty()) {
      const std::string why = g_decoders.error;
      g_decoders = before;
      TellError(why);
      return false;
    }
  }
  return true;
}

}  // namespace display
