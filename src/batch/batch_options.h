// The command line of wavecap's batch mode (wavecap --batch COMMAND ...): the five commands,
// their options and their usage text. Running them is batch.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/options.h"

namespace batch {

enum class BatchCommand { None, Capture, Measure, Import, Export, Decode };
enum class BatchMeasure { Frequency, Pulses, Duty };

// Exit codes of the batch commands.
constexpr int kBatchOk = 0;
constexpr int kBatchFailed = 1;    // a file could not be read or written, the probe failed
constexpr int kBatchUsage = 2;     // a bad command line
constexpr int kBatchTimedOut = 3;  // no trigger, or no edges, within the timeout

constexpr const char* kBatchDefaultOut = "log_data";
constexpr double kBatchDefaultTimeout = 10.0;  // seconds
constexpr double kBatchMaxSeconds = 3600.0;    // --seconds and --timeout at most

struct BatchOptions {
  BatchCommand command = BatchCommand::None;
  // capture
  int trigger_mode = 1;       // TriggerMode 1..3
  uint8_t trigger_value = 0;  // TriggerValue
  double timebase = 0;        // wanted microseconds per sample; 0: the fastest
  std::string timebase_text;  // --timebase as given, for the messages about it
  int samples = 40000;        // SampleCount
  std::string out;            // the capture file written (capture, import)
  std::string vcd, csv, png;  // exports and the picture
  std::string sr;             // export as a sigrok session file
  // measure
  BatchMeasure measure = BatchMeasure::Frequency;
  int channel = 1;
  double seconds = 0;  // 0: the measurement's own length
  // import and export
  std::string input;                 // the VCD to import, the capture to export
  std::vector<std::string> signals;  // import: the chosen signals, in channel order
  double period_us = 0;              // import: 0 takes the period from the file
  // decode: the capture is `input`; the decoders, bottom first, as ID:KEY=VALUE...
  std::vector<std::string> decoders;
  std::string decode_format = "text";  // text, csv or json
  std::string annotations;             // the annotations kept, DECODER[=CLASS[:CLASS...]],...
  bool list_decoders = false;          // `input` then names the one decoder to show, if any
  // capture and measure
  bool virtual_clock = false;
  double timeout_s = kBatchDefaultTimeout;
};

// The options of the batch commands, setting opt, with the help of the batch mode. Each option
// belongs to some of the commands and is refused before a command or after another.
rtl::OptionTable BatchOptionTable(BatchOptions& opt);

// The batch commands, each with its operand, for the completion of the words after --batch.
std::vector<rtl::Command> BatchCommands();

// Parses the words after --batch with the batch options and the tables of `shared`, the
// options every program takes (--probe, --drive, --help ...), which may stand among them.
// False with a sentence in `error` for a bad command line; true with no command for a line
// that asks for the help, or when `asked` says the words before --batch asked for the help
// or the version. `given` holds the options the words before --batch gave, which the batch
// words may not give again (unset: they count for themselves).
bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& opt,
                       const rtl::OptionTables& shared, std::string& error, bool asked = false,
                       rtl::GivenOptions* given = nullptr);

// The gate of the frequency measurement, in ticks counted from the first: round(seconds / tick)
// + 1, so that it lasts about `seconds`; 0 seconds gives the long gate of the channel 1 dialog.
int FrequencyGateFor(double seconds);

// "pattern:P" and "channel:Cn+" / "channel:Cn-" / "any" as TriggerMode and TriggerValue.
// Levels are those wavecap shows: 1 and + are the high level (a clear channel bit).
bool ParseTrigger(const std::string& text, int& mode, uint8_t& value);

}  // namespace batch
