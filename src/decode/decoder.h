// Protocol decoding of a capture with libsigrokdecode: its decoders (UART, I2C, SPI and the
// rest) run over the samples of a capture file, one stacked on another where asked.
//
// A decoder is named as on the command line: "ID[:KEY=VALUE]...", where a KEY that is one of the
// decoder's channels takes one of our channel names CH1..CH4 ("uart:rx=CH1:baudrate=9600") and
// any other KEY is one of its options, whose value is read as the type of the option's default
// (a whole number, a real or a text; one of the listed values where the decoder lists them).
// The first decoder of a stack reads the channels; each further one reads the output of the one
// before it ("uart:rx=CH1", then a decoder that takes UART data).
//
// The levels decoded are those wavecap shows: a clear channel bit is the high level, 1. The
// sample rate is 1 / the capture's period.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace decode {

struct DecoderChoice {
  std::string id;
  std::vector<std::pair<std::string, std::string>> settings;  // KEY=VALUE in the given order
};

// One annotation of a decoder: samples [start, end) of the capture, its class and its texts
// (the longest first, as the decoder gives them).
struct Annotation {
  uint64_t start = 0, end = 0;
  std::string decoder;    // the decoder's id ("uart")
  std::string ann_class;  // the class's name ("rx-data")
  int class_index = 0;
  int row = -1;        // the decoder's annotation row of the class, -1 when it has none
  std::string row_id;  // and that row's id
  std::vector<std::string> texts;
};

struct DecoderChannel {
  std::string id, name, desc;
  bool optional = false;
};
struct DecoderOption {
  std::string id, desc;
  std::string default_text;         // the default as text
  char type = 's';                  // 's' text, 'i' whole number, 'd' real
  std::vector<std::string> values;  // the allowed values, when the decoder lists them
};
// An annotation class ("rx-data", "RX data") and a row of them as the decoder groups them.
struct AnnotationClass {
  std::string id, desc;
};
struct AnnotationRow {
  std::string id, desc;
  std::vector<std::string> classes;  // the ids of its classes
};
struct DecoderInfo {
  std::string id, name, longname, desc;
  std::vector<std::string> inputs;   // "logic" for those that read channels
  std::vector<std::string> outputs;  // what a decoder stacked on it can read ("uart")
  std::vector<DecoderChannel> channels;
  std::vector<DecoderOption> options;
  std::vector<AnnotationClass> classes;
  std::vector<AnnotationRow> rows;
};

// Which annotations to keep, as "DECODER[=CLASS[:CLASS...]][,...]": the decoders named, each
// with the classes named (or rows, by their ids), or all its classes when none are. Empty:
// every annotation.
struct AnnotationFilter {
  std::vector<std::pair<std::string, std::vector<std::string>>> decoders;
};

// Our channel names, CH1..CH4.
constexpr int kChannels = 4;

// "ID:KEY=VALUE:..." as a DecoderChoice; false with a sentence for a malformed text, a key
// given twice or a part that is no plain UTF-8 (bytes quoted escaped).
bool ParseDecoderChoice(const std::string& text, DecoderChoice& out, std::string& error);
// The text form again ("uart:rx=CH1:baudrate=9600").
std::string DecoderSpecText(const DecoderChoice& choice);

// Whether the decoder library can be loaded (it is opened on first use); false with a sentence
// that names its package. Every function below that needs it fails with that sentence then.
bool DecodingAvailable(std::string& error);

// Every installed decoder, sorted by id. Empty with a sentence when libsigrokdecode cannot be
// started.
std::vector<DecoderInfo> ListDecoders(std::string& error);
// One decoder; false with a sentence when none has that id.
bool FindDecoder(const std::string& id, DecoderInfo& out, std::string& error);
// Whether a decoder reads channels and needs no more of them than we have.
bool FitsOurChannels(const DecoderInfo& info);

// Checks a stack without a capture: every decoder is known, every setting is one of its
// channels (CH1..CH4) or options with a value of the right type, the required channels are
// given and each decoder reads what the one below gives. False with a sentence.
bool CheckDecoders(const std::vector<DecoderChoice>& stack, std::string& error);

// The text of --annotations as a filter; false with a sentence for a malformed text.
bool ParseAnnotationFilter(const std::string& text, AnnotationFilter& out, std::string& error);
// Checks a filter against a stack: each decoder it names is in the stack, each class or row
// is one of that decoder's (a row's classes then stand in its place). False with a sentence
// that lists the decoder's classes.
bool CheckAnnotationFilter(AnnotationFilter& filter, const std::vector<DecoderChoice>& stack,
                           std::string& error);
// Whether the filter keeps an annotation (after CheckAnnotationFilter).
bool Keeps(const AnnotationFilter& filter, const Annotation& a);

// Runs the stack over the samples (bytes of a capture file, period in microseconds) and gives
// every annotation of every decoder in the order the decoders gave them. False with a sentence
// for an unknown decoder, a channel or option it lacks, a bad value, a channel name that is not
// CH1..CH4, a required channel left out, a capture too short or too coarse for the baud rate,
// or an error of the decoder itself; `out` is then empty. A rate, size or count out of range
// is refused before the decoder runs, and every bit rate or frequency in effect needs two
// samples a bit or a period. The sentence is one line; a run keeps no memory.
bool RunDecoders(const std::vector<DecoderChoice>& stack, const std::vector<uint8_t>& samples,
                 double period_us, std::vector<Annotation>& out, std::string& error);

// A run of the stack over a capture of any length that comes in chunks: the chunks are decoded
// as they come, sample numbers running on from one to the next, and each annotation is given
// to `each` as the decoder gives it (on the decoders' thread, one at a time). The checks and
// sentences are those of RunDecoders; a capture too short for one character is found at Finish.
class DecoderRun {
 public:
  DecoderRun() = default;
  DecoderRun(const DecoderRun&) = delete;
  DecoderRun& operator=(const DecoderRun&) = delete;
  ~DecoderRun();
  bool Begin(const std::vector<DecoderChoice>& stack, double period_us,
             std::function<void(Annotation&&)> each, std::string& error);
  // Samples are bytes of a capture file.
  bool Send(const uint8_t* samples, size_t count, std::string& error);
  // Ends the run; false with a decoder's error or a capture too short.
  bool Finish(std::string& error);

 private:
  void* run_ = nullptr;
  std::function<void(Annotation&&)> each_;
};

// The sample rate in Hz that a period in microseconds gives, rounded to a whole Hz.
uint64_t SampleRateOf(double period_us);

}  // namespace decode
