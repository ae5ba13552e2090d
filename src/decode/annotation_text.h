// Annotations as text for people and programs: one line each, CSV or JSON.
//
// text  "TIME us SAMPLE DECODER.CLASS TEXT": the time of the annotation's first sample (3
//       decimals), that sample (from 0), the decoder's id and the class's name, and the longest
//       text; LF line ends.
// csv   the header "time_us,sample,end_sample,decoder,class,text", then one row each; a field
//       with a comma, a quote or a line end is quoted, quotes doubled.
// json  {"samplerate": HZ, "period_us": P, "decoders": [...], "annotations": [{"time_us",
//       "sample", "end_sample", "decoder", "class", "row", "texts": [...]}, ...]}
#pragma once

#include <string>
#include <vector>

#include "decode/decoder.h"

namespace decode {

enum class TextFormat { Lines, Csv, Json };

// "text", "csv" or "json"; false for any other word.
bool ParseTextFormat(const std::string& word, TextFormat& out);

// The same text piece by piece, for annotations that come one at a time: Begin(), then Add()
// for each, then End().
class AnnotationWriter {
 public:
  AnnotationWriter(double period_us, const std::vector<DecoderChoice>& stack, TextFormat format)
      : period_us_(period_us), stack_(stack), format_(format) {}
  std::string Begin() const;
  std::string Add(const Annotation& a);
  std::string End() const;

 private:
  double period_us_;
  std::vector<DecoderChoice> stack_;
  TextFormat format_;
  uint64_t count_ = 0;
};

std::string FormatAnnotations(const std::vector<Annotation>& anns, double period_us,
                              const std::vector<DecoderChoice>& stack, TextFormat format);

// The installed decoders, one block each: "ID  NAME: LONG NAME", then its channels (optional
// ones marked), its options with their defaults and allowed values, and what it reads.
std::string FormatDecoderList(const std::vector<DecoderInfo>& all);

// One decoder in full: its names and description, what it reads and gives with the decoders
// it stacks on and those that stack on it (from `all`), its required and optional channels,
// its options with their defaults and allowed values, its annotation classes and rows.
std::string FormatDecoderDetails(const DecoderInfo& d, const std::vector<DecoderInfo>& all);

// The time of a sample in microseconds with 3 decimals ("210.000").
std::string SampleTime(uint64_t sample, double period_us);

}  // namespace decode
