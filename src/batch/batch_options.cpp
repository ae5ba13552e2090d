/*
 * Turns the arguments of batch mode into a filled BatchOptions, or into one sentence saying what
 * is wrong with them. The kOptions table drives both help and parsing: BatchOptionTable makes an
 * option of each row, whose callback checks that the option fits the command and passes its value
 * to TakeOption. ParseBatchOptions joins that table with the caller's shared ones and runs
 * rtl::ParseOptions, with plain words going to the command name first and then to TakeWord.
 * Complete then checks what depends on several options together. Because the callbacks look at the
 * command already stored, it has to come before its options. Errors travel as strings throughout,
 * and an empty one means success.
 */
#include "batch/batch_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analyser/shared_state.h"
#include "decode/annotation_text.h"
#include "decode/decoder.h"
#include "display/measurements.h"
#include "rtl/numbers.h"
#include "rtl/text.h"

namespace batch {

namespace {

// One bit per command, so that a row of kOptions can belong to several: kCapture | kExport is 1 +
// 8 = 9, and a test against CommandBit picks out either one.
constexpr unsigned kCapture = 1, kMeasure = 2, kImport = 4, kExport = 8, kDecode = 16;
// The periods a capture file holds: whole ns (three decimals of a us), up to 1000 s.
constexpr double kMinImportPeriod = 0.001;
constexpr double kMaxImportPeriod = 1e9;

// An option of the batch commands: the commands it belongs to, and its help.
struct OptionRow {
  // Also the key TakeOption compares against, so a renamed row needs the same change there.
  const char* name;
  const char* value;  // its placeholder; empty for a flag
  // The kCapture..kDecode bits joined with |. They decide which commands accept the option and
  // which are listed in brackets before its help.
  unsigned commands;
  const char* help;
  const char* completions = "";
  bool repeatable = false;  // each one counts; the others may be given once
};
// A new row that takes a value also needs its own branch in TakeOption, where names not matched
// earlier end up as the --png file name. A new flag needs its own target in the callback of
// BatchOptionTable, which sets virtual_clock for flags other than --list-decoders.
constexpr OptionRow kOptions[] = {
    {"--trigger", "any|pattern:P|channel:Cn+|channel:Cn-", kCapture,
     "any change (default); the four levels P of CH1..CH4 as 0/1; "
     "channel n (1..4) at the high (+, default) or low (-) level. "
     "Levels are those wavecap shows: high is a clear bit, 1 in VCD/CSV",
     "any pattern: channel:"},
    {"--timebase", "US", kCapture, "microseconds per sample (default the fastest)"},
    {"--samples", "N", kCapture, "sample count 1000..40000 (default 40000)"},
    {"--out", "FILE", kCapture | kImport,
     "the capture file (capture: default log_data; another name "
     "leaves log_data as it was)"},
    {"--vcd", "FILE", kCapture | kExport, "the capture as VCD"},
    {"--csv", "FILE", kCapture | kExport, "the capture as CSV"},
    {"--sr", "FILE", kCapture | kExport,
     "the capture as a sigrok session file (PulseView); a capture made on a "
     "device keeps its exact rate in it and in the VCD"},
    {"--png", "FILE", kCapture, "a PNG of the main screen with the capture shown"},
    {"--timeout", "S", kCapture | kMeasure,
     "capture: give up when no trigger comes within S seconds; "
     "duty: when the channel shows no edges (default 10)"},
    {"--channel", "N", kMeasure, "channel 1..4 (default 1; the duty cycle is channel 1's)"},
    {"--seconds", "S", kMeasure,
     "frequency: the gate (default 1.04, 0.03..13.9); pulses: the "
     "counting time (default 1); duty: repeat for S seconds, print "
     "the mean"},
    {"--signals", "A,B,C,D", kImport | kDecode,
     "up to four VCD signals (or logic channels of a .sr file) as channels 1..4"},
    {"--period", "US", kImport,
     "resample every US microseconds, 0.001..1000000000 in whole ns as the capture file "
     "keeps it (default: the period the file gives)"},
    {"--virtual-clock", "", kCapture | kMeasure,
     "the machine's virtual clock: the same results on every run"},
    {"--decoder", "ID[:KEY=VALUE]...", kDecode,
     "a protocol decoder (libsigrokdecode) over the capture: KEY a channel of the decoder "
     "with CH1..CH4 (uart:rx=CH1:baudrate=9600, i2c:scl=CH1:sda=CH2, "
     "spi:clk=CH1:mosi=CH2:cs=CH3) or an option; each further --decoder stacks on the one "
     "before",
     "", true},
    {"--format", "text|csv|json", kDecode,
     "text (time in us, sample, decoder.class, text; default), csv or json", "text csv json"},
    {"--annotations", "DECODER[=CLASS[:CLASS...]],...", kDecode,
     "only these annotations: a decoder's given classes (or rows), or all of a decoder named "
     "alone (uart=rx-data prints the received bytes alone)"},
    {"--list-decoders", "", kDecode,
     "the installed decoders, their channels and options; with a decoder's id after it (in "
     "place of the capture), that decoder in full"},
};

// These are both the words accepted on the command line and the ones shown in help and errors, so
// the two cannot drift apart. None gives an empty text.
const char* CommandName(BatchCommand c) {
  switch (c) {
    case BatchCommand::Capture:
      return "capture";
    case BatchCommand::Measure:
      return "measure";
    case BatchCommand::Import:
      return "import";
    case BatchCommand::Export:
      return "export";
    case BatchCommand::Decode:
      return "decode";
    default:
      return "";
  }
}

// None gives 0, which shares no bit with any row of kOptions.
unsigned CommandBit(BatchCommand c) {
  switch (c) {
    case BatchCommand::Capture:
      return kCapture;
    case BatchCommand::Measure:
      return kMeasure;
    case BatchCommand::Import:
      return kImport;
    case BatchCommand::Export:
      return kExport;
    case BatchCommand::Decode:
      return kDecode;
    default:
      return 0;
  }
}

// A whole text as a finite decimal number ("2", "-0.5", "1e3"): no blanks, no hexadecimal, no
// nan or inf, nothing after it, nothing too large or too small for a double.
bool Number(const std::string& s, double& v) {
  // strtod by itself would skip leading blanks and accept hexadecimal, "nan" and "inf", so other
  // characters are turned away first. Malformed mixes of the allowed ones, such as "1-2", are
  // caught below because strtod stops before the end.
  if (s.empty() || s.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return errno == 0 && end == s.c_str() + s.size() && std::isfinite(v);
}

// True when us is a whole number of nanoseconds, as far as a double tells.
bool WholeNanoseconds(double us) {
  // The tolerance has a fixed part and one that grows with the value, as the rounding error of a
  // double does. 0.0015 us is 1.5 ns, 0.5 away from a whole number, and fails; at 1e9 us (1e12 ns)
  // about 0.001 ns is let through.
  const double ns = us * 1000;
  return std::fabs(ns - std::nearbyint(ns)) <= 1e-9 + ns * 1e-15;
}

// Goes through Number, so "4e3" is accepted as 4000 while "2.5" is refused. The 1e9 limit keeps
// the cast within an int, and v is left alone on failure.
bool Integer(const std::string& s, int& v) {
  double d = 0;
  if (!Number(s, d) || d != std::floor(d) || std::fabs(d) > 1e9) return false;
  v = static_cast<int>(d);
  return true;
}

// Empty pieces are kept: "A,,B" gives three names, "A," gives two and an empty list gives one
// empty name. The --signals branch depends on this to notice a missing name.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    out.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

// One option with its value into opt; false with the reason.
bool TakeOption(const std::string& name, const std::string& value, BatchOptions& opt,
                std::string& error) {
  // The error text passed in has to be empty, since the result is read from it at the end. A field
  // of opt may already hold the refused value when this returns false, so opt is usable only after
  // success.
  const std::string shown = name + " " + rtl::Printable(value);
  double d = 0;
  if (name == "--trigger") {
    if (!ParseTrigger(value, opt.trigger_mode, opt.trigger_value))
      error = shown +
              ": the trigger is any, pattern:P (P four levels 0/1 of CH1..CH4) or "
              "channel:Cn+ / channel:Cn- (n 1..4)";
  } else if (name == "--timebase") {
    // The number is kept together with the text as typed.
    if (!Number(value, d) || d <= 0) error = shown + ": the time between samples is in us, above 0";
    opt.timebase = d;
    opt.timebase_text = value;
  } else if (name == "--samples") {
    // Integer writes straight into opt.samples; the range tests run only when it succeeded, so
    // they never judge a stale count.
    if (!Integer(value, opt.samples) || opt.samples < analyser::kMinSampleCount ||
        opt.samples > analyser::kMaxSampleCount)
      error = shown + ": the sample count is 1000..40000";
  } else if (name == "--channel") {
    if (!Integer(value, opt.channel) || opt.channel < 1 || opt.channel > 4)
      error = shown + ": the channel is 1..4";
  } else if (name == "--seconds" || name == "--timeout") {
    // Zero is refused here, which leaves 0 in opt.seconds free to mean that the option was not
    // given; Complete and FrequencyGateFor use it that way.
    if (!Number(value, d) || d <= 0 || d > kBatchMaxSeconds)
      error = shown + ": give seconds above 0 and at most 3600";
    (name == "--seconds" ? opt.seconds : opt.timeout_s) = d;
  } else if (name == "--period") {
    // The range comes first, so the whole-ns test works only on values from 1 to 1e12 ns.
    if (!Number(value, d) || d < kMinImportPeriod || d > kMaxImportPeriod) {
      error = shown + ": the period is in us, at least 0.001 and at most 1000000000";
    } else if (!WholeNanoseconds(d)) {
      // Rounding it would make every time of the capture off by the difference.
      const double below = std::floor(d * 1000) / 1000;
      // Offers the two neighbours in whole ns: 1.2345 us is 1234.5 ns, rounded down to 1234, so
      // the message suggests 1.234 or 1.235.
      error = shown +
              ": a capture file keeps the period in whole ns (three decimals of a us): give " +
              rtl::FormatReal(below, 3) + " or " + rtl::FormatReal(below + 0.001, 3);
    }
    opt.period_us = d;
  } else if (name == "--decoder") {
    // Parsed only to report a mistake now, with the parser's own message; the choice is dropped
    // and the text is stored. The order of opt.decoders is the order given, which matters because
    // each decoder stacks on the one before.
    decode::DecoderChoice choice;
    if (!decode::ParseDecoderChoice(value, choice, error)) return false;
    opt.decoders.push_back(value);
  } else if (name == "--annotations") {
    // As with --decoder, the parsed filter serves only as a check and the text is what is kept.
    decode::AnnotationFilter filter;
    if (!decode::ParseAnnotationFilter(value, filter, error)) return false;
    opt.annotations = value;
  } else if (name == "--format") {
    decode::TextFormat f;
    if (!decode::ParseTextFormat(value, f)) error = shown + ": the format is text, csv or json";
    opt.decode_format = value;
  } else if (name == "--signals") {
    opt.signals = SplitNames(value);
    bool empty = false;
    for (const std::string& s : opt.signals) empty = empty || s.empty();
    if (empty || opt.signals.size() > 4) error = shown + ": give one to four names, A,B,C,D";
  } else {
    // The remaining options all take a file name and differ only in the field they fill; the last
    // case of the chain is --png.
    std::string& target = name == "--out"   ? opt.out
                          : name == "--vcd" ? opt.vcd
                          : name == "--csv" ? opt.csv
                          : name == "--sr"  ? opt.sr
                                            : opt.png;
    if (value.empty()) error = name + " needs a file name";
    target = value;
  }
  return error.empty();
}

// The words that are not options: the kind of measurement, the file to import or export.
bool TakeWord(const std::string& word, bool& have_word, BatchOptions& opt, std::string& error) {
  // Capture takes no word after its name, the other commands take one at most. A second word is
  // reported rather than replacing the first.
  const bool wants = opt.command != BatchCommand::Capture && !have_word;
  if (!wants) {
    error = "unexpected \"" + rtl::Printable(word) + "\" after " + CommandName(opt.command);
    return false;
  }
  have_word = true;
  // Import, export and decode all store their word in opt.input unchecked. With --list-decoders
  // that word is a decoder's id instead of a file.
  if (opt.command != BatchCommand::Measure) {
    opt.input = word;
    return true;
  }
  if (word == "frequency") {
    opt.measure = BatchMeasure::Frequency;
  } else if (word == "pulses") {
    opt.measure = BatchMeasure::Pulses;
  } else if (word == "duty") {
    opt.measure = BatchMeasure::Duty;
  } else {
    error = "measure " + rtl::Printable(word) + ": measure frequency, pulses or duty";
    return false;
  }
  return true;
}

// What a command needs beyond single options.
bool Complete(bool have_word, BatchOptions& opt, std::string& error) {
  // These checks wait until all arguments are read, because they compare options that may come in
  // any order. At most one error is set per command, the first that applies.
  switch (opt.command) {
    case BatchCommand::Capture:
      // Filled in only now, so an empty opt.out means that no --out was given.
      if (opt.out.empty()) opt.out = kBatchDefaultOut;
      break;
    case BatchCommand::Measure:
      // The later tests run only once the kind of measurement is known. A frequency gate must come
      // out as 2..255 from FrequencyGateFor, that is 1 to 254 ticks before its added one; 0
      // seconds skips the test and leaves the default gate.
      if (!have_word)
        error = "measure needs what to measure: frequency, pulses or duty";
      else if (opt.measure == BatchMeasure::Duty && opt.channel != 1)
        error = "the duty cycle is measured on channel 1 only";
      else if (opt.measure == BatchMeasure::Frequency && opt.seconds != 0 &&
               (FrequencyGateFor(opt.seconds) < 2 || FrequencyGateFor(opt.seconds) > 255))
        error = "--seconds: the frequency gate is 0.03..13.9 seconds";
      break;
    case BatchCommand::Import:
      if (!have_word)
        error = "import needs the VCD file (or .sr file) to read";
      else if (opt.out.empty())
        error = "import needs --out FILE, the capture file to write";
      break;
    case BatchCommand::Decode:
      // Listing needs neither a capture nor a decoder, so this case is settled before the two are
      // asked for. A word is allowed but not required.
      if (opt.list_decoders) {
        if (!opt.decoders.empty() || !opt.annotations.empty())
          error = "--list-decoders lists the decoders only: give no --decoder and no --annotations";
      } else if (!have_word) {
        error = "decode needs the capture file to read";
      } else if (opt.decoders.empty()) {
        error = "decode needs --decoder ID[:KEY=VALUE]... (--list-decoders lists them)";
      }
      break;
    case BatchCommand::Export:
      // One output is enough, and several may be given in the same run.
      if (!have_word)
        error = "export needs the capture file to read";
      else if (opt.vcd.empty() && opt.csv.empty() && opt.sr.empty())
        error = "export needs --vcd FILE or --csv FILE (or --sr FILE)";
      break;
    default:
      break;
  }
  return error.empty();
}

// The ids of the installed decoders; none when libsigrokdecode cannot be started.
std::vector<std::string> InstalledDecoderIds() {
  // The reason for a failure is dropped, since completion has no use for it. BatchOptionTable
  // hands this function itself to the --decoder option, so building the table does not list the
  // decoders.
  std::string error;
  std::vector<std::string> ids;
  for (const decode::DecoderInfo& d : decode::ListDecoders(error)) ids.push_back(d.id);
  return ids;
}

}  // namespace

// Gives the gate as a count of ticks: the default for 0, otherwise the time rounded to whole ticks
// plus one. Anything under half a tick rounds to 0 and gives 1, which Complete refuses as below
// its minimum of 2.
int FrequencyGateFor(double seconds) {
  if (seconds == 0) return display::kFrequencyGateTicks;
  return static_cast<int>(std::lround(seconds / display::kTickSeconds)) + 1;
}

// Sets mode to 1 for any change, 2 for a pattern and 3 for one channel, with value coded to suit
// the mode. Both are written only on success, so a refused text leaves the earlier trigger in
// place.
bool ParseTrigger(const std::string& text, int& mode, uint8_t& value) {
  if (text == "any") {
    mode = 1;
    value = 0;
    return true;
  }
  if (text.rfind("pattern:", 0) == 0) {
    const std::string p = text.substr(8);
    if (p.size() != 4) return false;
    uint8_t v = 0;
    // The text counts from 0 and kChannelMask from channel 1, hence p[c - 1]. "0101" sets the bits
    // of channels 1 and 3, and "1111" gives 0.
    for (int c = 1; c <= 4; ++c) {
      if (p[c - 1] != '0' && p[c - 1] != '1') return false;
      if (p[c - 1] == '0') v |= analyser::kChannelMask[c];  // the low level is a set bit
    }
    mode = 2;
    value = v;
    return true;
  }
  if (text.rfind("channel:", 0) != 0) return false;
  std::string c = text.substr(8);
  bool high = true;
  // The sign is taken off first, so that what is left after the prefix must be exactly one digit.
  // Without a sign the high level is meant.
  if (!c.empty() && (c.back() == '+' || c.back() == '-')) {
    high = c.back() == '+';
    c.pop_back();
  }
  // The two-letter prefix is tried before the single C, otherwise "CH2" would become "H2" and be
  // refused. "C2", "c2" and a bare "2" pass too, but "Ch2" does not, as mixed case matches neither
  // two-letter form.
  if (c.rfind("CH", 0) == 0 || c.rfind("ch", 0) == 0)
    c = c.substr(2);
  else if (!c.empty() && (c[0] == 'C' || c[0] == 'c'))
    c = c.substr(1);
  if (c.size() != 1 || c[0] < '1' || c[0] > '4') return false;
  // An odd value waits for the channel bit at 1 (the low level), an even one for 0 (high).
  mode = 3;
  // The level travels in the lowest bit, which works only as long as the channel masks leave that
  // bit clear. "C2-" gives the mask of channel 2 plus 1, "C2+" the mask itself.
  value = static_cast<uint8_t>(analyser::kChannelMask[c[0] - '0'] + (high ? 0 : 1));
  return true;
}

// The operands shown here have to agree with what TakeWord accepts: none for capture, one for each
// of the others.
std::vector<rtl::Command> BatchCommands() {
  return {{.name = CommandName(BatchCommand::Capture)},
          {.name = CommandName(BatchCommand::Measure),
           .operand = "frequency|pulses|duty",
           .completions = "frequency pulses duty"},
          {.name = CommandName(BatchCommand::Import), .operand = "FILE.vcd|FILE.sr"},
          {.name = CommandName(BatchCommand::Export), .operand = "CAPTURE"},
          {.name = CommandName(BatchCommand::Decode), .operand = "CAPTURE"}};
}

rtl::OptionTable BatchOptionTable(BatchOptions& opt) {
  // The callbacks below keep this pointer and write through it, so opt must outlive the returned
  // table and stay at the same address.
  BatchOptions* o = &opt;
  rtl::OptionTable t;
  t.heading =
      "Batch mode (no window; prints its results, exit 0, 1 on failure, 2 for a bad command\n"
      "line, 3 when nothing happened within the timeout):\n"
      "  --batch capture [OPTIONS]      one capture of the input port into a capture file\n"
      "  --batch measure frequency|pulses|duty [OPTIONS]   on the live input\n"
      "  --batch import FILE.vcd|FILE.sr --out FILE [--signals A,B,C,D] [--period US]\n"
      "  --batch export CAPTURE [--vcd FILE] [--csv FILE] [--sr FILE]\n"
      "  --batch decode CAPTURE --decoder ID[:KEY=VALUE]... [--decoder ...] [--format F]\n"
      "                 [--annotations DECODER[=CLASS[:CLASS...]],...]\n"
      "  --batch decode --list-decoders [ID]   as wavecap --list-decoders [ID]\n"
      "  capture and measure read the simulated probe unless --probe parport:DEV names a\n"
      "  parallel port or --probe sigrok:DRIVER[:KEY=VALUE]... a logic analyser (wavecap\n"
      "  --list-probes lists them; a timebase goes to the device's nearest rate), on the\n"
      "  real clock unless --virtual-clock is given.\n"
      "The options of the batch commands, each after the commands it belongs to:";
  t.in_synopsis = false;
  t.place = rtl::Place::InCommand;
  for (const OptionRow& row : kOptions) {
    // Built in two forms from the same bits: a joined text for the help, such as "(capture,
    // export) ", and a list for the option's of_commands.
    std::string commands;
    std::vector<std::string> of_commands;
    for (BatchCommand c : {BatchCommand::Capture, BatchCommand::Measure, BatchCommand::Import,
                           BatchCommand::Export, BatchCommand::Decode})
      if (row.commands & CommandBit(c)) {
        commands += std::string(commands.empty() ? "" : ", ") + CommandName(c);
        of_commands.push_back(CommandName(c));
      }
    // Copied into locals because the callback captures them by value and runs long after this loop
    // has ended.
    const std::string name = row.name;
    const unsigned belongs = row.commands;
    const bool flag = *row.value == '\0';
    t.options.push_back({.name = name,
                         .value = row.value,
                         .help = "(" + commands + ") " + row.help,
                         .take =
                             [o, name, belongs, flag](const std::string& value) {
                               // Whether an option fits cannot be judged without a command, so
                               // "--samples 2000 capture" is refused here although "capture
                               // --samples 2000" is fine.
                               if (o->command == BatchCommand::None)
                                 return name +
                                        ": name the command first (--batch "
                                        "capture|measure|import|export|decode ...)";
                               if ((belongs & CommandBit(o->command)) == 0)
                                 return name + " is no option of " + CommandName(o->command);
                               // Starts empty for each option, as TakeOption requires. Its bool
                               // result is not needed, because the returned text already says
                               // whether it failed.
                               std::string error;
                               if (flag)
                                 (name == "--list-decoders" ? o->list_decoders : o->virtual_clock) =
                                     true;
                               else
                                 TakeOption(name, value, *o, error);
                               return error;
                             },
                         .repeatable = row.repeatable,
                         .completions = row.completions,
                         .of_commands = of_commands});
  }
  // The decoders are those installed where the completion runs.
  for (rtl::Option& o : t.options)
    if (o.name == "--decoder") o.values = InstalledDecoderIds;
  return t;
}

// On success opt holds a complete command, or None when only the usage text was asked for, so the
// caller has to check for None before running anything. On failure error holds the reason and opt
// may be partly filled.
bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& opt,
                       const rtl::OptionTables& shared, std::string& error, bool asked,
                       rtl::GivenOptions* given) {
  // Clears what an earlier parse left behind. Assigning in place keeps the address that the
  // table's callbacks are about to store.
  opt = BatchOptions{};
  const rtl::OptionTable own = BatchOptionTable(opt);
  // Holds pointers, so own has to stay alive until ParseOptions returns. The batch options are put
  // ahead of the shared ones.
  rtl::OptionTables tables = {&own};
  tables.insert(tables.end(), shared.begin(), shared.end());
  bool have_word = false;
  rtl::ParseRules rules;
  rules.given = given;
  rules.unknown = [](const std::string& arg) {
    return "unknown option " + rtl::Printable(arg) + " (wavecap --help lists them)";
  };
  // The first word is the command; those after it are the kind of measurement or the file.
  rules.word = [&opt, &have_word](const std::string& word) {
    std::string e;
    // Once a command is set, later words belong to it: in "measure duty" the second word goes to
    // TakeWord. A command name repeated there is treated as an ordinary word, so "export import"
    // reads a file called import.
    if (opt.command != BatchCommand::None) {
      TakeWord(word, have_word, opt, e);
      return e;
    }
    for (BatchCommand c : {BatchCommand::Capture, BatchCommand::Measure, BatchCommand::Import,
                           BatchCommand::Export, BatchCommand::Decode})
      if (word == CommandName(c)) opt.command = c;
    if (opt.command == BatchCommand::None)
      e = "--batch " + rtl::Printable(word) +
          ": the commands are capture, measure, import, export and decode";
    return e;
  };
  size_t at = 0;
  error = rtl::ParseOptions(args, at, tables, rules);
  if (!error.empty()) return false;
  // No command is an error unless help was asked for, either by the caller through asked or by
  // --help or -h among the arguments.
  if (opt.command == BatchCommand::None) {
    // "--batch --help" asks for the usage text only.
    for (const std::string& a : args) asked = asked || a == "--help" || a == "-h";
    if (asked) return true;
    error = "--batch needs a command: capture, measure, import, export or decode";
    return false;
  }
  // Runs last, when the word and all the options are in opt; it may still fill in the default
  // capture file name.
  return Complete(have_word, opt, error);
}

}  // namespace batch
