// The batch command line's options given twice: what each one takes and what it refuses, with
// the message that names it.
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/program_options.h"
#include "rtl/options.h"

namespace {

// A batch command line beside the options every program takes, as wavecap reads it.
struct BatchLine {
  hosts::ProgramOptions program;
  rtl::OptionTable shared = hosts::SharedOptionTable(program, {.probe = true, .printers = true});
  rtl::OptionTable standard = rtl::StandardOptions(program.asked);
  batch::BatchOptions opt;
  std::string error;
  bool Parse(const std::vector<std::string>& words, rtl::GivenOptions* given = nullptr) {
    return batch::ParseBatchOptions(words, opt, {&shared, &standard}, error, false, given);
  }
};

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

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
    EXPECT_EQ(line.Parse(c.words), c.error.empty());
    EXPECT_EQ(line.error, c.error);
  }
  BatchLine line;
  ASSERT_TRUE(line.Parse(
      {"decode", "c.cap", "--decoder", "i2c:scl=CH1:sda=CH2", "--decoder", "i2c:scl=CH3:sda=CH4"}))
      << line.error;
  EXPECT_EQ(line.opt.decoders,
            (std::vector<std::string>{"i2c:scl=CH1:sda=CH2", "i2c:scl=CH3:sda=CH4"}));
}

// wavecap reads the words before --batch and those after it in two parses: a shared option
// given in both is one option given twice.
TEST(BatchOptionsGivenTwice, BeforeAndAfterBatchAreOneCommandLine) {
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
    rtl::GivenOptions given;
    size_t at = 0;
    ASSERT_EQ(rtl::ParseOptions(c.before, at, {&line.shared, &line.standard}, {.given = &given}),
              "");
    EXPECT_EQ(line.Parse(c.after, &given), c.error.empty());
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
