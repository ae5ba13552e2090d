// Input scripts for the headless host: one step a line.
//
//   key NAME              a key by name ("Enter", "Ctrl+Home", "Alt+X"; see key_names.h)
//   type TEXT             types the rest of the line; "TEXT" in double quotes keeps blanks
//   mouse X Y [BUTTONS]   the mouse at driver position X, Y; BUTTONS left|right|both|none
//   click X Y [left|right]  press there, run until idle, release
//   wait MS               let MS milliseconds of virtual time pass
//   snap FILE.png         the screen as PNG
//   expect "TEXT"         the text screen must contain TEXT, else the script fails
//   # comment, and blank lines
//
// After each input step the program runs until it waits for input again. The end of the
// script is the end of input: a program still running is ended (Headless::Finish).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/headless.h"

namespace hosts {

struct ScriptStep {
  enum class Kind { Key, Type, Mouse, Click, Wait, Snap, Expect };
  Kind kind = Kind::Key;
  int line = 0;      // 1-based line in the script
  std::string text;  // key name, text to type, file name, expected text
  int x = 0, y = 0, buttons = 0;
  int64_t ms = 0;
};

// A line that is not a step; what() is "line N: reason".
class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& reason);
  int line() const { return line_; }

 private:
  int line_;
};

// Every step of the script text; throws ScriptError at the first bad line.
std::vector<ScriptStep> ParseScript(std::string_view text);
// Reads and parses a script file; throws ScriptError (line 0 when the file cannot be read).
std::vector<ScriptStep> ParseScriptFile(const std::string& path);

struct ScriptResult {
  bool ok = true;
  std::string message;              // why the script failed, naming its line
  int exit_code = -1;               // the program's exit code
  bool ended_by_input_end = false;  // the program was still running at the end of the script
};

// Runs the steps against a started program, stopping at the first failing step, then ends
// the program (Headless::Finish).
ScriptResult RunScript(Headless& h, const std::vector<ScriptStep>& steps);

}  // namespace hosts
