// The command-line parser with wavecap's tables (its own, the shared and standard options, the
// batch words after --batch) and with the shared options of every other option set. Byte 1
// picks the parse, the rest are the words, separated by NUL bytes. Findings: a parse that
// differs when run again, a message that is more than one line or holds a control byte or
// broken UTF-8, a batch command whose numbers left their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/wavecap_options.h"
#include "batch/batch_options.h"
#include "fuzz/fuzz_machine.h"
#include "hosts/program_options.h"
#include "rtl/text.h"

namespace {

std::vector<std::string> Words(std::string_view in) {
  std::vector<std::string> words = {"prog"};
  size_t from = 0;
  while (from <= in.size()) {
    const size_t nul = in.find('\0', from);
    const size_t end = nul == std::string_view::npos ? in.size() : nul;
    words.emplace_back(in.substr(from, end - from));
    from = end + 1;
  }
  return words;
}

// Messages that quote a --decoder or sigrok: value are made by the decoder and the probe
// readers, which quote their texts themselves.
bool QuotedElsewhere(const std::string& error) {
  return error.rfind("--decoder ", 0) == 0 || error.rfind("--probe sigrok:", 0) == 0;
}

void CheckMessage(const std::string& error) {
  if (error.empty() || QuotedElsewhere(error)) return;
  if (!rtl::IsUtf8(error)) fuzz::Finding("a message is no UTF-8: " + rtl::Printable(error));
  for (const char c : error) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      fuzz::Finding("a message holds a control byte: " + rtl::Printable(error));
  }
}

bool Within(double v, double low, double high) {
  return std::isfinite(v) && v >= low && v <= high;
}

// The ranges the batch options promise for a command line they took.
void CheckBatch(const batch::BatchOptions& b) {
  if (b.command == batch::BatchCommand::None) return;
  const double ns = b.period_us * 1000;
  if (b.samples < 1000 || b.samples > 40000 || b.channel < 1 || b.channel > 4 ||
      (b.timebase != 0 && !Within(b.timebase, 1e-300, 1e300)) ||
      !Within(b.seconds, 0, batch::kBatchMaxSeconds) ||
      !Within(b.timeout_s, 1e-300, batch::kBatchMaxSeconds) ||
      (b.period_us != 0 &&
       (!Within(b.period_us, 0.001, 1e9) || std::fabs(ns - std::nearbyint(ns)) > 1e-3)) ||
      b.signals.size() > 4)
    fuzz::Finding("a batch command line was taken with a value out of its range");
}

// A parse's error and a summary of what it took.
struct Parsed {
  std::string error, took;
  bool operator==(const Parsed&) const = default;
};

// wavecap's whole parse, as its main runs it.
Parsed Wavecap(const std::vector<std::string>& words) {
  apps::CommandLine line;
  apps::ParseCommandLine(words, line);
  if (line.program.error.empty() && line.own.batch) CheckBatch(line.own.batch_options);
  const batch::BatchOptions& b = line.own.batch_options;
  return {line.program.error,
          std::to_string(static_cast<int>(b.command)) + "|" + std::to_string(b.samples) + "|" +
              b.timebase_text + "|" + std::to_string(b.decoders.size()) + "|" +
              line.program.config.probe + "|" + std::to_string(line.program.config.drives.size())};
}

Parsed Shared(const std::vector<std::string>& words, const hosts::OptionSet& set) {
  hosts::ProgramOptions opt;
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  hosts::ParseProgramOptions(static_cast<int>(argv.size()), argv.data(), opt, set);
  return {opt.error, opt.config.probe + "|" + std::to_string(opt.config.drives.size())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const uint32_t pick = fuzz::TakeNumber(in, 1) % 5;
  const std::vector<std::string> words = Words(in);
  const hosts::OptionSet sets[] = {{}, {.probe = true}, {.printers = true}, {true, true}};
  auto parse = [&]() { return pick == 0 ? Wavecap(words) : Shared(words, sets[pick - 1]); };
  const Parsed first = parse();
  if (!(parse() == first)) fuzz::Finding("the same command line parsed twice gave two results");
  CheckMessage(first.error);
  return 0;
}
