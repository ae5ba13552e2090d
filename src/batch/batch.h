// wavecap's batch commands, run without a window (wavecap --batch ...):
//   capture  StartUp, the main screen, then the Start command with the trigger, timebase and
//            sample count given: the capture file, its exports, a PNG of the main screen;
//   measure  the frequency, pulse count or duty cycle of a channel on the live input;
//   import   a VCD as a capture file; export  a capture file as VCD or CSV;
//   decode   protocol decoders over a capture file: its annotations as text, CSV or JSON.
// Capture and measure run the program's own code on a fresh machine of their own, under the
// real clock unless the options ask for the virtual one. A timeout ends a capture that never
// triggers and a duty measurement that sees no edges the way a person would: it presses a key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "pc/pc.h"

namespace batch {

struct BatchResult {
  int exit_code = kBatchOk;
  std::string output;                 // the result lines, "key: value", for stdout
  std::vector<std::string> messages;  // errors and warnings, one sentence each, for stderr
  // capture and import: the capture file written
  int samples = 0;
  double period_us = 0;     // as line 2 of the file records it
  int trigger_sample = -1;  // capture: the sample (from 0) that met the trigger condition
  // measure: Hz, pulses, or percent
  double value = 0;
};

struct BatchState {
  int64_t deadline_ns = INT64_MAX;  // machine time at which the timeout presses its key
  bool timed_out = false;           // the key was pressed
  BatchResult result;               // of the command being run
};
BatchState& Batch();
void ResetBatch();

// Runs a parsed command. Capture and measure build their machine from cfg (the probe, the
// drives, the start directory) with the clock opt.virtual_clock chooses, and use the
// current directory's settings files as the program does.
BatchResult RunBatch(const BatchOptions& opt, pc::Config cfg);

// Prints the result lines on stdout and the messages on stderr ("wavecap: ..."); gives the
// exit code.
int ReportBatch(const BatchResult& r);

}  // namespace batch
