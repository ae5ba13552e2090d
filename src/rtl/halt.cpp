/*
 * Ends programs by throwing and records how each one ended. Halt and RunError throw a HaltSignal,
 * RunPart turns it into an exit code and an error flag in g_runtime, and RunProgram sends the main
 * body and then the exit procedures through RunPart. They share the one g_runtime, so RunProgram
 * puts an outer program's state aside at its start and back at its end; only the error output is
 * common to both.
 */
#include "rtl/halt.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace rtl {

namespace {

constexpr int kHeapOverflow = 203;

struct RuntimeState {
  std::vector<std::function<void()>> exit_procs;
  int exit_code = 0;
  bool error_pending = false;  // a run-time error whose message is still to be written
  std::vector<std::string> notes;
  std::function<void(const std::string&)> error_output;
};

RuntimeState g_runtime;

void WriteErrorLine(const std::string& line) {
  if (g_runtime.error_output) {
    g_runtime.error_output(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

// Runs one part of the program (its body or an exit procedure) and records how it ended.
// Exceptions other than the run-time's own are kept (the first one) to be passed on at the end.
void RunPart(const std::function<void()>& part, std::exception_ptr& foreign) {
  try {
    part();
  } catch (const HaltSignal& h) {
    // A later ending overwrites an earlier one: after RunError(100), an exit procedure that calls
    // Halt(3) leaves code 3 and no message.
    g_runtime.exit_code = h.code;
    g_runtime.error_pending = h.runtime_error;
  } catch (const std::bad_alloc&) {
    g_runtime.exit_code = kHeapOverflow;
    g_runtime.error_pending = true;
  } catch (...) {
    if (!foreign) foreign = std::current_exception();
  }
}

}  // namespace

void Halt(int code) {
  throw HaltSignal{code, false};
}

void RunError(int code) {
  throw HaltSignal{code, true};
}

void AddExitProc(std::function<void()> proc) {
  if (proc) g_runtime.exit_procs.push_back(std::move(proc));
}

int ExitCode() {
  return g_runtime.exit_code;
}

void NoteAtEnd(const std::string& line) {
  g_runtime.notes.push_back(line);
}

void SetErrorOutput(std::function<void(const std::string&)> sink) {
  g_runtime.error_output = std::move(sink);
}

int RunProgram(const std::function<void()>& main) {
  std::vector<std::function<void()>> outer_procs = std::move(g_runtime.exit_procs);
  std::vector<std::string> outer_notes = std::move(g_runtime.notes);
  g_runtime.notes.clear();
  const int outer_code = g_runtime.exit_code;
  const bool outer_error = g_runtime.error_pending;
  g_runtime.exit_procs.clear();
  g_runtime.exit_code = 0;
  g_runtime.error_pending = false;

  std::exception_ptr foreign;
  RunPart(main, foreign);
  while (!g_runtime.exit_procs.empty()) {
    // Taken off the list before it runs, so a procedure that registers another cannot disturb the
    // running one, and none runs twice.
    const std::function<void()> proc = std::move(g_runtime.exit_procs.back());
    g_runtime.exit_procs.pop_back();
    RunPart(proc, foreign);
  }
  for (const std::string& note : g_runtime.notes) WriteErrorLine(note);
  g_runtime.notes = std::move(outer_notes);
  if (g_runtime.error_pending)
    WriteErrorLine("Runtime error " + std::to_string(g_runtime.exit_code));
  const int code = g_runtime.exit_code;

  g_runtime.exit_procs = std::move(outer_procs);
  g_runtime.exit_code = outer_code;
  g_runtime.error_pending = outer_error;
  // Rethrown only when the outer program's state is back, since nothing after the throw could
  // restore it.
  if (foreign) std::rethrow_exception(foreign);
  return code;
}

void ResetRuntime() {
  g_runtime = RuntimeState{};
}

}  // namespace rtl
