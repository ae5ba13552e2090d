/*
 * Splits a script line by position and first colon, rejecting nothing.
 */
#include "install/step_line.h"

namespace install {

StepLine ParseStepLine(const std::string& line) {
  StepLine s;
  s.StepTag = line.substr(0, 2);
  std::string rest = line.size() > 2 ? line.substr(2) : std::string();
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) rest.resize(colon);  // the colon starts a comment
  const size_t first = rest.find_first_not_of(' ');
  // Trailing spaces stay: "dr  C :x" gives the argument "C ".
  s.StepArgument = first == std::string::npos ? std::string() : rest.substr(first);
  return s;
}

}  // namespace install
