// Captures as sigrok session files (.sr, what PulseView opens) and back, through the session
// file reader and writer of devices/sigrok_session.h. In a .sr file CH1..CH4 are logic
// channels with a 1 for the high level, and the sample rate is a whole number of Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/vcd_import.h"

namespace batch {

// Capture file -> .sr. The rate is exact_rate_hz when the file's period is that rate's period
// rounded to three decimals (a capture made on a device), otherwise 1 / period rounded to the
// nearest Hz. Gives the samples written, or -1 with a sentence in `error`.
int ExportSigrokSession(const std::string& capture_host_path, const std::string& sr_host_path,
                        std::string& error, uint64_t exact_rate_hz = 0);

// .sr -> capture file: the logic channels named in `signals` (default the first four) as
// channels 1..4, one capture sample per file sample, or resampled every period_us
// microseconds when that is not 0; at most formats::kMaxImportSamples. Gives the samples written,
// or -1 with a sentence in `error` (nothing written then).
int ImportSigrokSession(const std::string& sr_host_path, const std::string& capture_host_path,
                        const std::vector<std::string>& signals, double period_us,
                        std::string& error, formats::ImportReport& report);

// Whether a path names a session file (extension .sr, any case).
bool IsSigrokSessionPath(const std::string& path);

}  // namespace batch
