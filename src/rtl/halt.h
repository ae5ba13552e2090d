// Ending a program: Halt, run-time errors and exit procedures.
//
// A program's main body runs inside RunProgram. Halt and RunError end it from any depth by
// unwinding to RunProgram, which then runs the exit procedures and returns the exit code, so
// a test can run a whole program in-process and see how it ended.
#pragma once

#include <functional>
#include <string>

namespace rtl {

// The unwinding of Halt and RunError. Deliberately not a std::exception, so that no handler
// in the program catches it by accident; only RunProgram does.
struct HaltSignal {
  int code;
  bool runtime_error;  // ended by RunError: the message is written after the exit procedures
};

// Ends the program with an exit code.
[[noreturn]] void Halt(int code = 0);

// Ends the program with exit code `code` and the message "Runtime error <code>" on the error
// output. The message comes after the exit procedures have run (they may restore the screen);
// an exit procedure that calls Halt ends the program without it.
[[noreturn]] void RunError(int code);

// Registers a procedure to run when the program ends, however it ends. Procedures run in the
// reverse order of registration, each once; one that calls Halt or RunError sets the exit code
// and the remaining ones still run. One may register another, which then runs next.
void AddExitProc(std::function<void()> proc);

// The exit code so far: 0 while the main body runs, the ending's code while exit procedures run.
int ExitCode();

// Where the run-time error message goes (one line, no line end). Null restores the default,
// which writes the line to stderr.
void SetErrorOutput(std::function<void(const std::string&)> sink);

// A line for the error output at the end of the program, however it ends (after the exit
// procedures, before a run-time error's message): why something the program needed failed.
void NoteAtEnd(const std::string& line);

// Runs a program's main body, then its exit procedures, and returns the exit code (0 when the
// body returns normally). Each program starts with no exit procedures; a program run from
// inside another keeps the outer one's apart. A std::bad_alloc ends the program as run-time
// error 203 (heap overflow); any other exception is passed on after the exit procedures ran.
int RunProgram(const std::function<void()>& main);

// Forgets exit procedures and exit code and restores the default error output (for tests).
void ResetRuntime();

}  // namespace rtl
