// Running a host program for DOS's load-and-execute service.
//
// The parameter text is split like a C start-up code splits a DOS command tail: at runs of
// blanks (spaces and tabs); a part in double quotes keeps its blanks and loses the quotes.
// The program is started directly (never through a shell) in the given working directory
// and waited for.
#pragma once

#include <string>
#include <vector>

namespace pc::dos {

std::vector<std::string> SplitCommandTail(const std::string& tail);

// Runs host_program with the split parameters in working directory `cwd` and waits for it.
// Returns 0 and the exit code (128 + signal number for a program ended by a signal), or the
// DOS error 2 (no such file) or 5 (not executable, or it could not be started).
int RunHostProgram(const std::string& host_program, const std::string& params,
                   const std::string& cwd, int& exit_code);

}  // namespace pc::dos
