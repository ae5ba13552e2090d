// The batch command line's options given twice and its numbers: what each one takes and what it
// refuses, with the message that names it.
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hosts/program_options.h"
#include "rtl/options.h"
#include "rtl/text.h"

namespace {

// A batch command line beside the options every program takes, as wavecap reads it.
struct BatchLine {
  // Members are initialised in declaration order, and the initialisers of `shared` and `standard`
  // both use `program`, so it must stay above them.
  hosts::ProgramOptions program;
  rtl::OptionTable shared = hosts::SharedOptionTable(program, {.probe = true, .printers = true});
  rtl::OptionTable standard = rtl::StandardOptions(program.asked);
  // What a parse took stays in `opt`, and the refusal message in `error`. The tests build a new
  // BatchLine for each command line, so nothing set by one case can satisfy the next.
  batch::BatchOptions opt;
  std::string error;
  // Offers the shared and standard tables to the batch parser beside its own options. The `false`
  // says that no help was asked for before --batch, so an empty line would be refused for lack of
  // a command. `given` stays null unless a test has already parsed earlier words and wants their
  // options counted too.
  bool Parse(const std::vector<std::string>& words, rtl::GivenOptions* given = nullptr) {
    return batch::ParseBatchOptions(words, opt, {&shared, &standard}, error, false, given);
  }
};

// Builds the label that names a case in a failure. Words are not quoted, so one holding a blank
// looks like two, and an empty first word leaves no trace: {"", "a"} gives "a".
std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// The repeats cover both spellings (--timebase=1 and --timebase 1), equal values as well as
// different ones, and flags, whose message has no values to quote. --drive counts per drive letter
// whatever its case: C= with c= is a repeat, C= with D= is not. --decoder is the exception and may
// recur.
TEST(BatchOptionsGivenTwice, EveryOptionButTheDecoderIsTakenOnce) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: parses
  } cases[] = {
      {{"capture", "--timebase", "1", "--timebase", "2"},
       "--timebase is given twice (\"1\", then \"2\"): give one"},
      {{"capture", "--timebase=1", "--samples", "2000", "--timebase", "1"},
       "--timebase is given twice (\"1\", then \"1\"): give one"},
      {{"capture", "--trigger", "any", "--trigger", "channel:C1+"},
       "--trigger is given twice (\"any\", then \"channel:C1+\"): give one"},
      {{"capture", "--samples", "1000", "--samples", "2000"},
       "--samples is given twice (\"1000\", then \"2000\"): give one"},
      {{"capture", "--out", "a", "--png", "p.png", "--out", "b"},
       "--out is given twice (\"a\", then \"b\"): give one"},
      {{"capture", "--timeout", "1", "--timeout", "2"},
       "--timeout is given twice (\"1\", then \"2\"): give one"},
      {{"capture", "--virtual-clock", "--virtual-clock"},
       "--virtual-clock is given twice: give it once"},
      {{"measure", "pulses", "--channel", "1", "--channel", "2"},
       "--channel is given twice (\"1\", then \"2\"): give one"},
      {{"measure", "pulses", "--seconds", "1", "--seconds", "2"},
       "--seconds is given twice (\"1\", then \"2\"): give one"},
      {{"import", "a.vcd", "--out", "c", "--signals", "A", "--signals", "B"},
       "--signals is given twice (\"A\", then \"B\"): give one"},
      {{"import", "a.vcd", "--out", "c", "--period", "1", "--period", "2"},
       "--period is given twice (\"1\", then \"2\"): give one"},
      {{"export", "c.cap", "--vcd", "a.vcd", "--csv", "a.csv", "--vcd", "b.vcd"},
       "--vcd is given twice (\"a.vcd\", then \"b.vcd\"): give one"},
      {{"export", "c.cap", "--sr", "a.sr", "--sr", "a.sr"},
       "--sr is given twice (\"a.sr\", then \"a.sr\"): give one"},
      {{"decode", "c.cap", "--decoder", "uart:rx=CH1", "--format", "csv", "--format", "json"},
       "--format is given twice (\"csv\", then \"json\"): give one"},
      {{"decode", "--list-decoders", "--list-decoders"},
       "--list-decoders is given twice: give it once"},
      // The shared options among the batch words, as everywhere.
      {{"capture", "--probe", "sim", "--probe", "none"},
       "--probe is given twice (\"sim\", then \"none\"): give one"},
      {{"capture", "--drive", "C=/tmp", "--drive", "c=/"},
       "--drive is given twice for C: (\"C=/tmp\", then \"c=/\"): give one"},
      // Decoders stack: each one counts, the same one twice too.
      {{"decode", "c.cap", "--decoder", "uart:rx=CH1", "--decoder", "uart:rx=CH1"}, ""},
      {{"capture", "--drive", "C=/tmp", "--drive", "D=/"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.words));
    BatchLine line;
    // One string sets both expectations: an empty `error` means that Parse must succeed and leave
    // no message. Otherwise it must fail with exactly that text, so a change of wording in the
    // parser has to be made in the table too.
    EXPECT_EQ(line.Parse(c.words), c.error.empty());
    EXPECT_EQ(line.error, c.error);
  }
  BatchLine line;
  // Stops the test on a refusal, since the decoders checked next mean something only after a
  // successful parse.
  ASSERT_TRUE(line.Parse(
      {"decode", "c.cap", "--decoder", "i2c:scl=CH1:sda=CH2", "--decoder", "i2c:scl=CH3:sda=CH4"}))
      << line.error;
  // The vector comparison checks order as well as content: the decoders must be kept as they were
  // given, the CH1/CH2 one first.
  EXPECT_EQ(line.opt.decoders,
            (std::vector<std::string>{"i2c:scl=CH1:sda=CH2", "i2c:scl=CH3:sda=CH4"}));
}

// wavecap reads the words before --batch and those after it in two parses: a shared option
// given in both is one option given twice.
TEST(BatchOptionsGivenTwice, BeforeAndAfterBatchAreOneCommandLine) {
  // `before` holds only shared options and no command; `after` starts with the command, as the
  // batch parser requires.
  struct Case {
    std::vector<std::string> before, after;
    std::string error;
  } cases[] = {
      {{"--probe", "sim"},
       {"capture", "--probe", "none"},
       "--probe is given twice (\"sim\", then \"none\"): give one"},
      {{"--drive", "C=/tmp"},
       {"capture", "--drive=C=/tmp"},
       "--drive is given twice for C: (\"C=/tmp\", then \"C=/tmp\"): give one"},
      {{"--printer", "2=none"},
       {"capture", "--printer", "2=file:/tmp/x"},
       "--printer is given twice for LPT2 (\"2=none\", then \"2=file:/tmp/x\"): give one"},
      {{"--mono"}, {"capture", "--mono"}, "--mono is given twice: give it once"},
      {{"--drive", "C=/tmp", "--printer", "1=none"},
       {"capture", "--drive", "D=/", "--printer", "2=none"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.before) + " --batch " + Joined(c.after));
    BatchLine line;
    // Records the options seen across both parses of one case. It is new for each case, or an
    // option from an earlier case would count as a repeat.
    rtl::GivenOptions given;
    size_t at = 0;
    // ParseOptions returns its message, empty on success. The first half must parse cleanly, so
    // that a refusal can come only from the second half meeting the first.
    ASSERT_EQ(rtl::ParseOptions(c.before, at, {&line.shared, &line.standard}, {.given = &given}),
              "");
    // The same record goes into the second parse. With --probe sim noted by the first, --probe
    // none here is refused, and the message quotes the values in command-line order.
    EXPECT_EQ(line.Parse(c.after, &given), c.error.empty());
    EXPECT_EQ(line.error, c.error);
  }
}

// The words of a batch command line that it refuses are quoted with their control bytes escaped.
TEST(BatchOptionWords, RefusedWordsAreQuotedPrintably) {
  // The words hold real control bytes, while the expected texts hold the escape spelled out:
  // "scan\n" ends in one newline byte, "\\x0a" is four printable characters. A C++ hex escape runs
  // on through every hex digit after it, so "\x1b[2J" works only because "[" is not one.
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"scan\n"},
       "--batch scan\\x0a: the commands are capture, measure, import, export and decode"},
      {{"capture", "x\x1b[2J"}, "unexpected \"x\\x1b[2J\" after capture"},
      {{"measure", "volts\r"}, "measure volts\\x0d: measure frequency, pulses or duty"},
      {{"capture", "--colour\x7f"}, "unknown option --colour\\x7f (wavecap --help lists them)"},
      {{"capture", "--trigger", "any\n"},
       "--trigger any\\x0a: the trigger is any, pattern:P (P four levels 0/1 of CH1..CH4) or "
       "channel:Cn+ / channel:Cn- (n 1..4)"},
  };
  for (const auto& c : cases) {
    // Traces the expected message rather than the words, which would send their raw control bytes
    // to the terminal.
    SCOPED_TRACE(c.error);
    BatchLine line;
    EXPECT_FALSE(line.Parse(c.words));
    EXPECT_EQ(line.error, c.error);
  }
}

// Every number of the batch options is a whole decimal number in its range: no nan or inf, no
// hexadecimal, no blanks or junk around it, nothing a double cannot hold, and a period the capture
// file can keep.
TEST(BatchOptionNumbers, EachOptionTakesItsRangeAndRefusesTheRest) {
  // The words before the option, and how to read back what it set.
  struct Where {
    std::vector<std::string> words;
    // Returns double whatever the field's own type, so that one table and one comparison serve
    // counts and times alike.
    std::function<double(const batch::BatchOptions&)> read;
  };
  // Each option needs a command that accepts it, with whatever else that command demands: import
  // is refused without its file and --out. If these words were incomplete, a case would fail for
  // that reason and not for its number.
  const std::map<std::string, Where> where = {
      {"--timebase", {{"capture"}, [](const batch::BatchOptions& o) { return o.timebase; }}},
      {"--samples", {{"capture"}, [](const batch::BatchOptions& o) { return o.samples; }}},
      {"--timeout", {{"capture"}, [](const batch::BatchOptions& o) { return o.timeout_s; }}},
      {"--channel",
       {{"measure", "frequency"}, [](const batch::BatchOptions& o) { return o.channel; }}},
      {"--seconds",
       {{"measure", "pulses"}, [](const batch::BatchOptions& o) { return o.seconds; }}},
      {"--period",
       {{"import", "a.vcd", "--out", "c.cap"},
        [](const batch::BatchOptions& o) { return o.period_us; }}},
  };
  // These texts start at the colon because the loop puts the option and its value in front:
  // --channel with 2x expects "--channel 2x: the channel is 1..4".
  const std::string kTimebase = ": the time between samples is in us, above 0";
  const std::string kSamples = ": the sample count is 1000..40000";
  const std::string kChannel = ": the channel is 1..4";
  // Shared by --seconds and --timeout, which have the same range.
  const std::string kSeconds = ": give seconds above 0 and at most 3600";
  // The range is judged before the whole-ns rule: 0.0001 breaks both and must get this message,
  // and 1000000000.001 is whole in ns but still too long.
  const std::string kPeriod = ": the period is in us, at least 0.001 and at most 1000000000";
  // Each case appends the two nearest periods that can be kept. 0.0015 us is 1.5 ns, so the offer
  // is 0.001 or 0.002; 2.0005 us is 2000.5 ns, so it is 2.000 or 2.001. The value counts, not its
  // digits: 1.2340 and 15e-3 are both whole ns and are taken.
  const std::string kWholeNs =
      ": a capture file keeps the period in whole ns (three decimals of a us): give ";
  struct Case {
    std::string option, value;
    std::string error;  // after "OPTION VALUE"; empty: taken
    // Compared only when `error` is empty, so refused cases leave it at 0.
    double taken = 0;
  } cases[] = {
      {"--timebase", "0.0004", "", 0.0004},
      {"--timebase", "12.5", "", 12.5},
      {"--timebase", "1e3", "", 1000},
      {"--timebase", "0", kTimebase},
      {"--timebase", "-1", kTimebase},
      {"--timebase", "nan", kTimebase},
      {"--timebase", "inf", kTimebase},
      {"--timebase", "-infinity", kTimebase},
      {"--timebase", "1e400", kTimebase},
      {"--timebase", "1e-400", kTimebase},
      {"--timebase", "0x10", kTimebase},
      {"--timebase", " 1", kTimebase},
      {"--timebase", "1 ", kTimebase},
      {"--timebase", "1x", kTimebase},
      {"--timebase", "1e", kTimebase},
      {"--timebase", "", kTimebase},
      {"--samples", "2000", "", 2000},
      {"--samples", "1e3", "", 1000},
      {"--samples", "40000.0", "", 40000},
      {"--samples", "0x3e8", kSamples},
      {"--samples", "nan", kSamples},
      {"--samples", "inf", kSamples},
      {"--samples", "1e10", kSamples},
      {"--samples", "-1000", kSamples},
      {"--samples", "1000abc", kSamples},
      {"--samples", "\t1000", kSamples},
      {"--channel", "4", "", 4},
      {"--channel", "0", kChannel},
      {"--channel", "-1", kChannel},
      {"--channel", "0x1", kChannel},
      {"--channel", "nan", kChannel},
      {"--channel", "1e300", kChannel},
      {"--channel", "2x", kChannel},
      {"--channel", "1.5", kChannel},
      {"--seconds", "2.5", "", 2.5},
      {"--seconds", "3600", "", 3600},
      {"--seconds", "0", kSeconds},
      {"--seconds", "3600.5", kSeconds},
      {"--seconds", "-1", kSeconds},
      {"--seconds", "nan", kSeconds},
      {"--seconds", "inf", kSeconds},
      {"--seconds", "1e300", kSeconds},
      {"--seconds", "0x1", kSeconds},
      {"--timeout", "0.5", "", 0.5},
      {"--timeout", "0", kSeconds},
      {"--timeout", "nan", kSeconds},
      {"--timeout", "1e300", kSeconds},
      {"--timeout", "0x1p3", kSeconds},
      {"--period", "0.5", "", 0.5},
      {"--period", "0.001", "", 0.001},
      {"--period", "1234.567", "", 1234.567},
      {"--period", "1.2340", "", 1.234},
      {"--period", "15e-3", "", 0.015},
      {"--period", "1000000000", "", 1e9},
      {"--period", "0.0015", kWholeNs + "0.001 or 0.002"},
      {"--period", "15e-4", kWholeNs + "0.001 or 0.002"},
      {"--period", "2.0005", kWholeNs + "2.000 or 2.001"},
      {"--period", "999999.9999", kWholeNs + "999999.999 or 1000000.000"},
      {"--period", "0", kPeriod},
      {"--period", "0.0001", kPeriod},
      {"--period", "-1", kPeriod},
      {"--period", "2000000000", kPeriod},
      {"--period", "1000000000.001", kPeriod},
      {"--period", "1e300", kPeriod},
      {"--period", "1e-400", kPeriod},
      {"--period", "nan", kPeriod},
      {"--period", "inf", kPeriod},
      {"--period", "0x1p-3", kPeriod},
  };
  for (const Case& c : cases) {
    // The quotes make blank and empty values visible in a failure.
    SCOPED_TRACE(c.option + " \"" + c.value + "\"");
    // `at` throws for an option that has no entry in `where`, so a new option needs one there
    // before it can have cases.
    const Where& w = where.at(c.option);
    std::vector<std::string> words = w.words;
    words.push_back(c.option);
    // The value goes in as a word of its own, so the parser must take even "-1" and "" as the
    // option's value and refuse them for their range.
    words.push_back(c.value);
    BatchLine line;
    EXPECT_EQ(line.Parse(words), c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(line.error, "");
      // Allows a few units in the last place, as decimals such as 0.015 have no exact double.
      EXPECT_DOUBLE_EQ(w.read(line.opt), c.taken);
    } else {
      // The message quotes the value in its printable form, so the expected text passes through
      // the same function; this matters for the tab in "\t1000".
      EXPECT_EQ(line.error, c.option + " " + rtl::Printable(c.value) + c.error);
    }
  }
}

}  // namespace
