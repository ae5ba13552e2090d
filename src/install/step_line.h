// The installation script's line rule: a two-character step tag and its argument.
#pragma once

#include <string>

namespace install {

struct StepLine {
  std::string StepTag;       // the first two characters (fewer on a shorter line)
  std::string StepArgument;  // the rest, cut before the first colon, leading spaces removed
};

StepLine ParseStepLine(const std::string& line);

}  // namespace install
