// The two rates that bench_capture compares, measured on the current machine (pc::M()) and its
// clock (wall time under the real clock): bare reads of the input port, and the capture's
// sampling loop running free at the fastest timebase. bench/capture_rates_test.cpp checks on
// the virtual clock that each measures what its name says.
#pragma once

#include <cmath>
#include <cstdint>

#include "acquisition/capture.h"
#include "acquisition/sampling_priority.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "pc/machine.h"
#include "uilib/lib_state.h"

namespace benchcap {

// Reads per second of `reads` bare reads of the input port, each by the call the capture makes
// for a sample (ReadInputPort: the machine's port lookup, its check point, the device), with
// nothing else in the loop, at the priority and on the CPU a capture samples at.
inline double BareReadRate(int reads) {
  pc::Machine& m = pc::M();
  const acquisition::SamplingPriority priority(!m.IsVirtualClock(), nullptr, 0);
  volatile uint8_t sink = 0;
  const int64_t t0 = m.Now();
  for (int i = 0; i < reads; ++i) sink = analyser::ReadInputPort();
  const int64_t t1 = m.Now();
  (void)sink;
  return reads * 1e9 / double(t1 - t0);
}

struct LoopRun {
  double rate = 0;       // samples taken per second, from the first read to the end
  uint32_t samples = 0;  // port reads the capture made
};

// One capture at the fastest timebase ("Any change", SampleCount) with nothing holding the
// loop back: for its length the calibration is taken as infinitely fast, so the nominal period
// is 0, every read is due at once and each turn runs without a wait (and looks at the clock only
// every 32 reads, as a loop that is behind does). The rate
// is what the loop itself achieves, not the calibration's target. The calibration and the
// Timebase are as before afterwards.
inline LoopRun FreeRunningLoop() {
  analyser::AnalyserState& a = analyser::Analyser();
  acquisition::CaptureState& s = acquisition::CaptureData();
  const double reads_per_us = a.cal.PortReadsPerMicrosecond;
  const double timebase = a.acq.Timebase;
  a.cal.PortReadsPerMicrosecond = INFINITY;
  a.acq.Timebase = analyser::kTimebaseNotSet;
  a.acq.TriggerMode = 1;
  uilib::Lib().Escaped = false;
  acquisition::Capture();
  a.cal.PortReadsPerMicrosecond = reads_per_us;
  a.acq.Timebase = timebase;
  LoopRun r;
  r.samples = s.Samples;
  r.rate = s.Samples * 1e9 / double(s.EndNs - s.StartNs);
  return r;
}

}  // namespace benchcap
