// Puts every module of wavecap (acquisition and display) and of the libraries below it back to
// the state a fresh program starts with (tests, fuzz runs). Exit procedures are not touched.
#pragma once

namespace wavecap {

void ResetAnalyserModules();

}  // namespace wavecap
