/*
 * Keeps one state object; a reset overwrites it in place, so references survive.
 */
#include "acquisition/shared_state.h"

namespace acquisition {

namespace {
AnalyserState g_state;
}

AnalyserState& Analyser() { return g_state; }
void ResetAnalyser() { g_state = AnalyserState{}; }

}  // namespace acquisition
