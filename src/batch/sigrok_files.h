// sigrok's session files (.sr, what PulseView opens) as a module of the capture-format list,
// through the session file reader and writer of devices/sigrok_session.h. In a .sr file
// CH1..CH4 are logic channels with a 1 for the high level, and the sample rate is a whole
// number of Hz. The module needs libsigrok, which the formats folder may not use, so it lives
// here and the list of every module is assembled here too (batch/capture_formats.h).
#pragma once

#include <string>
#include <vector>

#include "formats/capture_format.h"
#include "formats/vcd_import.h"

namespace batch {

// The "sr" module: reads the logic channels named in the request (default the first four) as
// channels 1..4, one capture sample per file sample or resampled every request.period_us;
// writes at the capture's exact rate when it has one (a capture made on a device), otherwise
// at 1 / period rounded to the nearest Hz.
extern const formats::CaptureFormat kSigrokFormat;

// Every sample of a .sr file, without the import's limit, handed to `sink` `chunk` at a time
// with the period the file's rate gives; the channels are chosen as the module's read chooses
// them (their names in `channels`). False with a sentence, or when the sink stopped (it then
// said why).
bool StreamSigrokFile(const std::string& path, const std::vector<std::string>& signals,
                      size_t chunk, const formats::ChunkSink& sink,
                      std::vector<std::string>& channels, std::string& error);

}  // namespace batch
