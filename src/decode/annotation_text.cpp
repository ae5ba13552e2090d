/*
 * Renders annotations and decoder descriptions as text. An AnnotationWriter gives its output in
 * pieces to be joined in order: Begin once, Add for each annotation, End once. Its count_ links
 * them, deciding the separators and the closing of the JSON. FormatAnnotations runs that sequence
 * over a whole vector, while the decoder list and details are built straight from DecoderInfo
 * records.
 */
#include "decode/annotation_text.h"

#include <algorithm>
#include <cstdio>

namespace decode {

namespace {

// Quotes a field only if it holds a comma, a quote or a line break, doubling the quotes inside:
// a"b becomes "a""b".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string JsonString(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20) {
      char t[8];
      std::snprintf(t, sizeof t, "\\u%04x", c);
      q += t;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

// Compares no lengths: it takes the first text and so relies on the decoder giving its longest one
// first. An annotation without texts gives an empty string.
std::string Longest(const Annotation& a) {
  return a.texts.empty() ? std::string() : a.texts[0];
}

}  // namespace

// An unknown word leaves `out` as it was.
bool ParseTextFormat(const std::string& word, TextFormat& out) {
  if (word == "text")
    out = TextFormat::Lines;
  else if (word == "csv")
    out = TextFormat::Csv;
  else if (word == "json")
    out = TextFormat::Json;
  else
    return false;
  return true;
}

// Three decimals of a microsecond show whole nanoseconds: sample 7 at 0.25 us gives "1.750".
std::string SampleTime(uint64_t sample, double period_us) {
  char t[64];
  std::snprintf(t, sizeof t, "%.3f", static_cast<double>(sample) * period_us);
  return t;
}

std::string AnnotationWriter::Begin() const {
  switch (format_) {
    case TextFormat::Lines:
      return "";
    case TextFormat::Csv:
      // The columns must stay in the order in which Add writes its fields.
      return "time_us,sample,end_sample,decoder,class,text\n";
    case TextFormat::Json: {
      char head[96];
      std::snprintf(head, sizeof head, "{\"samplerate\": %llu, \"period_us\": %.3f,\n",
                    static_cast<unsigned long long>(SampleRateOf(period_us_)), period_us_);
      std::string out = head;
      out += " \"decoders\": [";
      for (size_t i = 0; i < stack_.size(); ++i)
        out += (i ? ", " : "") + JsonString(DecoderSpecText(stack_[i]));
      // The object and the annotations array stay open here; End closes both.
      return out + "],\n \"annotations\": [";
    }
  }
  return "";
}

std::string AnnotationWriter::Add(const Annotation& a) {
  // Counted in every format, though only JSON uses the number.
  const bool first = count_++ == 0;
  switch (format_) {
    case TextFormat::Lines:
      return SampleTime(a.start, period_us_) + " us " + std::to_string(a.start) + " " + a.decoder +
             "." + a.ann_class + " " + Longest(a) + "\n";
    case TextFormat::Csv:
      return SampleTime(a.start, period_us_) + "," + std::to_string(a.start) + "," +
             std::to_string(a.end) + "," + CsvField(a.decoder) + "," + CsvField(a.ann_class) + "," +
             CsvField(Longest(a)) + "\n";
    case TextFormat::Json: {
      // The comma goes before each entry but the first, because Add cannot know whether another
      // follows and JSON allows no trailing comma.
      std::string out = std::string(first ? "\n  " : ",\n  ") +
                        "{\"time_us\": " + SampleTime(a.start, period_us_) +
                        ", \"sample\": " + std::to_string(a.start) +
                        ", \"end_sample\": " + std::to_string(a.end) +
                        ", \"decoder\": " + JsonString(a.decoder) +
                        ", \"class\": " + JsonString(a.ann_class) +
                        ", \"row\": " + JsonString(a.row_id) + ", \"texts\": [";
      // JSON carries all the texts, where the other two formats show just the first.
      for (size_t k = 0; k < a.texts.size(); ++k) out += (k ? ", " : "") + JsonString(a.texts[k]);
      return out + "]}";
    }
  }
  return "";
}

std::string AnnotationWriter::End() const {
  if (format_ != TextFormat::Json) return "";
  // Add leaves the last JSON entry without a line break, so it is supplied here; with no entries
  // the brackets close on the same line as "[]}".
  return count_ == 0 ? "]}\n" : "\n ]}\n";
}

std::string FormatAnnotations(const std::vector<Annotation>& anns, double period_us,
                              const std::vector<DecoderChoice>& stack, TextFormat format) {
  AnnotationWriter writer(period_us, stack, format);
  std::string out = writer.Begin();
  for (const Annotation& a : anns) out += writer.Add(a);
  return out + writer.End();
}

std::string FormatDecoderList(const std::vector<DecoderInfo>& all) {
  std::string out;
  for (const DecoderInfo& d : all) {
    out += d.id + "  " + d.name + ": " + d.longname + "\n";
    std::string reads;
    for (const std::string& i : d.inputs) reads += (reads.empty() ? "" : ", ") + i;
    // The joined string is compared, so "logic" is replaced only when it is the sole input.
    out += "  reads: " + (reads == "logic" ? std::string("channels") : reads) + "\n";
    if (!d.channels.empty()) {
      out += "  channels:";
      for (const DecoderChannel& c : d.channels)
        out += " " + c.id + (c.optional ? " (optional)" : "");
      out += "\n";
    }
    for (const DecoderOption& o : d.options) {
      out += "  option " + o.id + "=" + o.default_text;
      if (!o.values.empty()) {
        out += " (";
        for (size_t i = 0; i < o.values.size(); ++i) out += (i ? "|" : "") + o.values[i];
        out += ")";
      }
      out += "  " + o.desc + "\n";
    }
  }
  return out;
}

namespace {

// One output of `lower` among the inputs of `upper` is enough, matched by exact name; a decoder
// without outputs feeds none.
bool Reads(const DecoderInfo& upper, const DecoderInfo& lower) {
  return std::any_of(lower.outputs.begin(), lower.outputs.end(), [&](const std::string& o) {
    return std::find(upper.inputs.begin(), upper.inputs.end(), o) != upper.inputs.end();
  });
}

std::string Joined(const std::vector<std::string>& words, const char* by = ", ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : by) + w;
  return out;
}

}  // namespace

std::string FormatDecoderDetails(const DecoderInfo& d, const std::vector<DecoderInfo>& all) {
  std::string out = d.id + "  " + d.name + ": " + d.longname + "\n";
  if (!d.desc.empty()) out += "  " + d.desc + "\n";
  std::vector<std::string> below, above;
  // Each decoder is tested both ways. d itself is not skipped, so if `all` holds it and it reads
  // what it gives, it appears in both lists.
  for (const DecoderInfo& o : all) {
    if (Reads(d, o)) below.push_back(o.id);
    if (Reads(o, d)) above.push_back(o.id);
  }
  const bool logic = std::find(d.inputs.begin(), d.inputs.end(), "logic") != d.inputs.end();
  if (logic)
    out += "reads: channels (the first --decoder of a stack)\n";
  else
    out += "reads: " + Joined(d.inputs) + "\n";
  // A decoder that reads channels gets this line only if another's output suits it too; one that
  // does not always gets it, even to say that nothing installed feeds it.
  if (!logic || !below.empty())
    out += "stacks on: " + (below.empty() ? std::string("(no installed decoder)") : Joined(below)) +
           "\n";
  out +=
      "gives: " + (d.outputs.empty() ? std::string("annotations only") : Joined(d.outputs)) + "\n";
  if (!above.empty()) out += "decoders that stack on it: " + Joined(above) + "\n";
  // Two passes put the required channels first, and a group without channels still shows its
  // heading with "none".
  for (const bool optional : {false, true}) {
    out += optional ? "optional channels:" : "required channels:";
    bool any = false;
    for (const DecoderChannel& c : d.channels)
      if (c.optional == optional) {
        out += "\n  " + c.id + " (" + c.name + "): " + c.desc;
        any = true;
      }
    out += any ? "\n" : " none\n";
  }
  out += "options:";
  for (const DecoderOption& o : d.options) {
    out += "\n  " + o.id + "=" + o.default_text + "  " + o.desc;
    if (!o.values.empty()) out += " (" + Joined(o.values, "|") + ")";
  }
  // Entries begin with a line break instead of ending in one, so a list needs this last one, and
  // an empty list can finish on its heading's line as "options: none". The class and row lists
  // below work alike.
  out += d.options.empty() ? " none\n" : "\n";
  out += "annotation classes:";
  for (const AnnotationClass& c : d.classes) out += "\n  " + c.id + ": " + c.desc;
  out += d.classes.empty() ? " none\n" : "\n";
  out += "annotation rows:";
  for (const AnnotationRow& r : d.rows)
    out += "\n  " + r.id + " (" + r.desc + "): " + Joined(r.classes);
  out += d.rows.empty() ? " none\n" : "\n";
  return out;
}

}  // namespace decode
