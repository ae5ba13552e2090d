/*
 * Holds the one state record that library and programs share by reference.
 */
#include "uilib/lib_state.h"

namespace uilib {

namespace {
LibState g_lib;
}

LibState& Lib() {
  return g_lib;
}
void ResetLib() {
  g_lib = LibState{};
}

}  // namespace uilib
