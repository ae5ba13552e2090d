// The VCD module's writer: a capture as a Value Change Dump (IEEE 1364) for sigrok, PulseView
// and GTKWave.
//
// Levels are written as wavecap shows them: a clear channel bit is the high level (the upper
// line of a trace) and is written as 1; a set bit is written as 0. Channels 1..4 are bits
// 6, 5, 4 and 3 of each sample and become the 1-bit wires CH1..CH4 (identifier codes ! " # $).
//
// The timescale is the largest unit (1, 10 or 100 s, ms, us, ns, ps or fs) of which the
// sample period is a whole number, so that sample i is at time i * period exactly; a period
// that is no whole number of 1 fs is written at 1 fs with every time rounded to the nearest
// unit (and said so in the file's $comment). The body is laid out as simulators write it: "#0"
// and a $dumpvars section with the four first levels, then only changes, each time stamp on a
// line of its own ("#125") followed by one change per line ("0!", "1#"); a last time stamp
// equal to the sample count (in periods) closes the recording, so that the last sample keeps
// its length. The $comment also notes the sample count and the period, which the import takes as
// its period when none is chosen.
//
// The file is written under a temporary name and renamed when complete: a failed export
// leaves any older file as it was.
#pragma once

#include <string>

#include "formats/capture_content.h"

namespace formats {

// The module's write: a capture that CheckExportable accepted -> VCD at `vcd_host_path`.
// False with a sentence in `error` (a recording too long for VCD times, naming
// `capture_host_path`, or the output cannot be written).
bool WriteVcd(const CaptureContent& data, const std::string& capture_host_path,
              const std::string& vcd_host_path, std::string& error);

// Capture file -> VCD (a `note` that is not empty ends its $comment, after "; "): the number of
// samples written, or -1 with a sentence in `error` (the capture cannot be read, holds no samples,
// its period is not usable, or the output cannot be written).
int ExportVcd(const std::string& capture_host_path, const std::string& vcd_host_path,
              std::string& error, const std::string& note = "");

}  // namespace formats
