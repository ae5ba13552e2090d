/*
 * Hands out one static state by reference; a reset assigns defaults in place, so held references
 * stay valid.
 */
#include "analyser/shared_state.h"

namespace analyser {

namespace {
AnalyserState g_state;
}

AnalyserState& Analyser() {
  return g_state;
}
void ResetAnalyser() {
  g_state = AnalyserState{};
}

}  // namespace analyser
