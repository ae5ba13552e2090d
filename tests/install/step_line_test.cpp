// The split of a script line into step tag and argument.
#include "install/step_line.h"

#include <gtest/gtest.h>

#include <string>

namespace install {
namespace {

struct SplitCase {
  std::string line, tag, argument;
};

TEST(ParseStepLine, SplitsTagAndArgument) {
  const SplitCase cases[] = {
      // The examples of the script format.
      {"ci *.EXE : the programs", "ci", "*.EXE "},
      {"di   PROG", "di", "PROG"},
      {"ei SETUP.EXE;/Q", "ei", "SETUP.EXE;/Q"},
      {"c2HELP\\*.HLP", "c2", "HELP\\*.HLP"},
      // A colon straight after the pattern leaves the pattern alone.
      {"ci *.EXE:comment", "ci", "*.EXE"},
      // Only the first colon counts; everything after it is comment.
      {"ci A:B:C", "ci", "A"},
      // Trailing spaces stay, leading ones go.
      {"di  PROG  ", "di", "PROG  "},
      // Inner spaces stay (the steps remove them).
      {"d1 MY DIR", "d1", "MY DIR"},
      // Spaces only, or spaces before a colon, give an empty argument.
      {"ci     ", "ci", ""},
      {"ci   : nothing", "ci", ""},
      {"ci:", "ci", ""},
      // Lines shorter than a tag.
      {"c", "c", ""},
      {"", "", ""},
      {"pw", "pw", ""},
      // The tag is taken as it is, capitals included.
      {"DR C", "DR", "C"},
      // A title line: its first two characters are dropped.
      {"  Wavecap logic analyser: disk 1", "  ", "Wavecap logic analyser"},
      {"xxTitle without colon", "xx", "Title without colon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    const StepLine s = ParseStepLine(c.line);
    EXPECT_EQ(s.StepTag, c.tag);
    EXPECT_EQ(s.StepArgument, c.argument);
  }
}

TEST(ParseStepLine, KeepsCp437BytesAndTabs) {
  // Bytes above 127 and tabs are ordinary characters of the argument.
  const std::string line = "d1 \x84rger\tX";
  const StepLine s = ParseStepLine(line);
  EXPECT_EQ(s.StepTag, "d1");
  EXPECT_EQ(s.StepArgument, "\x84rger\tX");
}

}  // namespace
}  // namespace install
