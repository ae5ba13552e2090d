// The installer's critical-error handler on interrupt 24h: a box with a German description
// of the error that asks for Ignore, Retry (Wiederholen) or Abort.
#pragma once

#include <string>

#include "pc/machine.h"

namespace install {

struct CriticalErrorState {
  pc::Vector SavedVector;  // interrupt 24h as it was before the handler was put in place
  bool Installed = false;
};
CriticalErrorState& CriticalError();
void ResetCriticalError();

// Remembers interrupt 24h, sets it to CriticalErrorHandler and registers the exit procedure
// that puts it back at every end of the program.
void InstallCriticalErrorHandler();
// The exit procedure: interrupt 24h back to the remembered vector.
void RemoveCriticalErrorHandler();

// Entered by DOS with AH = error flags, AL = drive, the low byte of DI = error code. Answers
// in AL (0 ignore, 1 retry); Abort ends the program with exit code 3.
void CriticalErrorHandler(pc::Regs& r);

// The box's description of a DOS critical-error code.
std::string CriticalErrorMessage(int code);

}  // namespace install
