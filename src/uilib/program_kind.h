// Which program the library is linked into. The three programs use the same library with small,
// deliberate differences (the "mono" file test, the tone on a full heap, cursor shapes, the
// missing-help box); each program says which it is once, at start.
#pragma once

namespace uilib {

enum class Program { Wavecap, Install, Helpmake };

void SetProgram(Program p);
Program CurrentProgram();

}  // namespace uilib
