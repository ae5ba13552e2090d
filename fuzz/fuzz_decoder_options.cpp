// The decoder text and the checks of its values against the decoder's channels and options:
// byte 1 bit 0 also runs the stack over a short UART capture (the checks that need a capture,
// then the decoder); the rest is the text, one decoder a line (at most three). With byte 1 bit 1
// the last line is an annotation filter (--annotations) instead, checked against the stack and
// applied to a run's annotations. Every refusal is one line of plain UTF-8; a text the parse
// takes reads back as itself; a filter keeps only annotations of the decoders it names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "fuzz/fuzz_machine.h"
#include "rtl/text.h"

namespace {

// The input, which a message may quote.
std::string g_text;

void CheckSentence(const std::string& error, const char* what) {
  if (error.empty()) fuzz::Finding(std::string(what) + " refused without a sentence");
  if (error.find('\n') != std::string::npos || (error.find("Traceback") != std::string::npos &&
                                                g_text.find("Traceback") == std::string::npos))
    fuzz::Finding(std::string(what) + " gave more than one line: " + error);
  if (!rtl::IsUtf8(error)) fuzz::Finding(std::string(what) + " gave broken UTF-8");
}

// 9600 baud "Hi" at 10 us a sample on CH1 (a clear bit is the high level, as wavecap stores it).
std::vector<uint8_t> UartCapture() {
  std::vector<uint8_t> s;
  auto hold = [&](bool high, int samples) { s.insert(s.end(), samples, high ? 128 : 192); };
  hold(true, 200);
  for (unsigned char ch : std::string("Hi")) {
    hold(false, 104);
    for (int k = 0; k < 8; ++k) hold((ch >> k) & 1, 104);
    hold(true, 208);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool run = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  g_text = text;  // the filter's line too
  std::string filter_text;
  if (data[0] & 2) {
    const size_t last = text.rfind('\n');
    filter_text = last == std::string::npos ? text : text.substr(last + 1);
    text = last == std::string::npos ? std::string() : text.substr(0, last);
  }
  std::vector<decode::DecoderChoice> stack;
  size_t from = 0;
  while (from <= text.size() && stack.size() < 3) {
    const size_t end = text.find('\n', from);
    const std::string line = text.substr(from, end == std::string::npos ? end : end - from);
    decode::DecoderChoice choice;
    std::string error;
    if (!decode::ParseDecoderChoice(line, choice, error)) {
      CheckSentence(error, "the parse");
      return 0;
    }
    if (decode::DecoderSpecText(choice) != line)
      fuzz::Finding("a decoder text the parse takes does not read back as itself");
    stack.push_back(choice);
    if (end == std::string::npos) break;
    from = end + 1;
  }
  std::string error;
  const bool checked = decode::CheckDecoders(stack, error);
  if (!checked) CheckSentence(error, "CheckDecoders");
  decode::AnnotationFilter filter;
  if (data[0] & 2) {
    if (!decode::ParseAnnotationFilter(filter_text, filter, error)) {
      CheckSentence(error, "the filter's parse");
      return 0;
    }
    if (!checked) return 0;
    if (!decode::CheckAnnotationFilter(filter, stack, error)) {
      CheckSentence(error, "CheckAnnotationFilter");
      return 0;
    }
  }
  if (!run) return 0;
  static const std::vector<uint8_t> capture = UartCapture();
  std::vector<decode::Annotation> anns;
  const bool ran = decode::RunDecoders(stack, capture, 10.0, anns, error);
  if (!ran) {
    CheckSentence(error, "RunDecoders");
    if (!anns.empty()) fuzz::Finding("a refused run gave annotations");
  } else if (!checked) {
    fuzz::Finding("RunDecoders took a stack that CheckDecoders refused");
  }
  for (const decode::Annotation& a : anns) {
    if (filter.decoders.empty() || !decode::Keeps(filter, a)) continue;
    bool named = false;
    for (const auto& [id, classes] : filter.decoders) named = named || id == a.decoder;
    if (!named) fuzz::Finding("the filter kept an annotation of a decoder it does not name");
  }
  return 0;
}
