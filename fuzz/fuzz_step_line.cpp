// The installation script's line rule on any line: tag and argument are parts of the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "install/step_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const install::StepLine s = install::ParseStepLine(line);
  // substr shortens itself to the line, so "A" must give the tag "A" and an empty line an empty
  // tag.
  if (s.StepTag != line.substr(0, 2))
    fuzz::Finding("the tag is not the line's first two characters");
  // The subtraction cannot wrap: the check above has already shown that the tag is no longer than
  // the line. An empty argument passes both tests.
  if (s.StepArgument.size() > line.size() - s.StepTag.size() ||
      line.find(s.StepArgument, s.StepTag.size()) == std::string::npos)
    fuzz::Finding("the argument is not a part of the line after the tag");
  if (s.StepArgument.find(':') != std::string::npos) fuzz::Finding("the argument holds a colon");
  if (!s.StepArgument.empty() && s.StepArgument[0] == ' ')
    fuzz::Finding("the argument starts with a space");
  return 0;
}
