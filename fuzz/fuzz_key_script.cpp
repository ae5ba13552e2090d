// The key-script parser on any text: it gives steps or one ScriptError that names a line of
// the text, never anything else; every step it gives is one the headless host can run (a key
// name it knows, text it can type, a position on the screen, a wait within a day), on lines
// in order; and the same text parses the same way again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "hosts/key_names.h"
#include "hosts/script.h"

namespace {

using hosts::ScriptStep;
using Kind = ScriptStep::Kind;

int Lines(std::string_view text) {
  int n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

void Check(bool ok, const char* what) {
  if (!ok) fuzz::Finding(what);
}

void CheckStep(const ScriptStep& st, int lines) {
  Check(st.line >= 1 && st.line <= lines, "a step names a line the text does not have");
  switch (st.kind) {
    case Kind::Key:
      Check(hosts::KeyScanCodes(st.text).has_value(), "a key step names no key");
      break;
    case Kind::Type:
      Check(!st.text.empty(), "a type step without text");
      for (char c : st.text) Check(hosts::TypeScanCodes(c).has_value(), "a type step no key types");
      break;
    case Kind::Mouse:
    case Kind::Click:
      Check(st.x >= 0 && st.x <= 639 && st.y >= 0 && st.y <= 479, "a mouse step off the screen");
      Check(st.kind == Kind::Mouse ? st.buttons >= 0 && st.buttons <= 3
                                   : st.buttons == 1 || st.buttons == 2,
            "a mouse step with buttons the mouse does not have");
      break;
    case Kind::Wait:
      Check(st.ms >= 0 && st.ms <= 86400000, "a wait outside 0 .. a day");
      break;
    case Kind::Snap:
    case Kind::Expect:
      Check(!st.text.empty(), "a snap or expect step without text");
      break;
  }
}

// The steps, or the error's line (-1 with no steps when the text parsed).
int Parse(std::string_view text, std::vector<ScriptStep>& steps, std::string& error) {
  try {
    steps = hosts::ParseScript(text);
    return -1;
  } catch (const hosts::ScriptError& e) {
    error = e.what();
    return e.line();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lines = Lines(text);
  std::vector<ScriptStep> steps, again;
  std::string error, error_again;
  const int bad = Parse(text, steps, error);
  Check(Parse(text, again, error_again) == bad && error_again == error,
        "the same text parses another way the second time");
  if (bad >= 0) {
    Check(bad >= 1 && bad <= lines, "the error names a line the text does not have");
    Check(error.rfind("line " + std::to_string(bad) + ": ", 0) == 0,
          "the error's message does not start with its line");
    return 0;
  }
  Check(again.size() == steps.size(), "the second parse gives another number of steps");
  int last = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    CheckStep(steps[i], lines);
    Check(steps[i].line > last, "steps out of the order of their lines");
    last = steps[i].line;
    Check(again[i].kind == steps[i].kind && again[i].text == steps[i].text &&
              again[i].ms == steps[i].ms && again[i].x == steps[i].x && again[i].y == steps[i].y &&
              again[i].buttons == steps[i].buttons,
          "the second parse gives another step");
  }
  return 0;
}
