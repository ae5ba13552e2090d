/*
 * Holds the identity of the running program, Wavecap until SetProgram changes it.
 */
#include "uilib/program_kind.h"

namespace uilib {

namespace {
Program g_program = Program::Wavecap;
}

void SetProgram(Program p) { g_program = p; }
Program CurrentProgram() { return g_program; }

}  // namespace uilib
