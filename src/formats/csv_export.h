// The CSV module, for scripts and spreadsheets (it only writes): LF line ends, the header
// "time_us,CH1,CH2,CH3,CH4", then one row per sample: the time of the sample in microseconds
// (i * period, exact in as many decimals as the period needs, at least 3) and the four levels
// as 0/1, 1 for the high level wavecap shows (a clear channel bit).
//
// The file is written under a temporary name and renamed when complete: a failed export
// leaves any older file as it was.
#pragma once

#include <string>

#include "formats/capture_content.h"

namespace formats {

// The module's write: a capture that CheckExportable accepted -> CSV at `csv_host_path`.
// False with a sentence in `error` when the output cannot be written.
bool WriteCsv(const CaptureContent& data, const std::string& capture_host_path,
              const std::string& csv_host_path, std::string& error);

// Capture file -> CSV: the number of samples written, or -1 with a sentence in `error`, as
// ExportVcd.
int ExportCsv(const std::string& capture_host_path, const std::string& csv_host_path,
              std::string& error);

}  // namespace formats
