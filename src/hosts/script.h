// Input scripts for the headless host: one step a line.
//
//   key NAME              a key by name ("Enter", "Ctrl+Home", "Alt+X"; see key_names.h)
//   type TEXT             types the rest of the line; "TEXT" in double quotes keeps blanks
//   mouse X Y [BUTTONS]   the mouse at driver position X, Y; BUTTONS left|right|both|none
//   click X Y [left|right]  press there, run until idle, release
//   wait MS               let MS milliseconds of virtual time pass
//   snap FILE.png         the screen as PNG
//   expect "TEXT"         the screen must show TEXT, else the script fails: in a text mode
//                         within a line of the text page, in the graphics mode within one of
//                         the texts the program drew there that still show (not drawn over)
//   # comment, and blank lines
//
// After each input step the program runs until it waits for input again: it polls for a key
// or a mouse button, or it stays busy with the keyboard's interrupt as the only one open (a
// capture waiting for its trigger, a measurement waiting for an edge), which the step's time
// limit shows; the next key then reaches its keyboard hook. The end of the script is the end
// of input: a program still running is ended (Headless::Finish).
//
// A program run from a script file (RunScriptFile, the programs' --script) ends with the
// program's own exit code, or with one of the script host's codes below, which no program
// uses (the programs end with 0..3, 255 or a run-time error code: a DOS error code below
// 100, 100..106, 150..162 or 200..216).
#pragma once

#include <cstdint>
#include <functional>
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
  bool shows_screen = false;        // the message holds the screen (a failed expect)
};

// Runs the steps against a started program, stopping at the first failing step, then ends
// the program (Headless::Finish).
ScriptResult RunScript(Headless& h, const std::vector<ScriptStep>& steps);

// The script host's own exit codes.
inline constexpr int kScriptUnusable = 120;    // the script cannot be read or has a bad line
inline constexpr int kScriptStepFailed = 121;  // a step failed (an expect, input after the end)
inline constexpr int kScriptRanOut = 122;      // the script ended while the program still waited

// Reads the script file, runs main on a headless machine with these settings under it and
// returns the program's exit code, or the script host's code when the script could not be
// used (nothing runs then), a step failed, or the script ran out with the program still
// waiting for input. Each of these is reported on stderr as "PROGRAM: FILE: ..."; a failed
// expect names the screen it read and what that shows, and with show_text any other failed
// step shows the text screen.
int RunScriptFile(const pc::Config& cfg, const std::string& program, const std::string& file,
                  std::function<void()> main, bool show_text);

// The sentence of a help text that tells the script host's exit codes.
std::string ScriptExitCodesUsage();

}  // namespace hosts
