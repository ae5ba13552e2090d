// Captures for today's tools: a capture file (on a host path) written as a Value Change Dump
// (IEEE 1364) for sigrok, PulseView and GTKWave, or as CSV for scripts and spreadsheets.
//
// Levels are written as wavecap shows them: a clear channel bit is the high level (the upper
// line of a trace) and is written as 1; a set bit is written as 0. Channels 1..4 are bits
// 6, 5, 4 and 3 of each sample and become the 1-bit wires CH1..CH4 (identifier codes ! " # $).
//
// VCD: the timescale is the largest unit (1, 10 or 100 s, ms, us, ns, ps or fs) of which the
// sample period is a whole number, so that sample i is at time i * period exactly; a period
// that is no whole number of 1 fs is written at 1 fs with every time rounded to the nearest
// unit (and said so in the file's $comment). The body is laid out as simulators write it: "#0"
// and a $dumpvars section with the four first levels, then only changes, each time stamp on a
// line of its own ("#125") followed by one change per line ("0!", "1#"); a last time stamp
// equal to the sample count (in periods) closes the recording, so that the last sample keeps
// its length. The $comment also notes the sample count and the period, which the import takes as
// its period when none is chosen.
//
// CSV: LF line ends, the header "time_us,CH1,CH2,CH3,CH4", then one row per sample: the time
// of the sample in microseconds (i * period, exact in as many decimals as the period needs,
// at least 3) and the four levels as 0/1.
//
// Files are written under a temporary name and renamed when complete: a failed export leaves
// any older file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// A capture file's content.
struct CaptureContent {
  double period_us = 0;          // line 2
  std::string period_text;       // line 2 as the file gives it, without leading and trailing blanks
  std::vector<uint8_t> samples;  // lines 3 ..
};

// The most samples a capture file may hold for export (CaptureLength is 16 bits).
constexpr size_t kMaxExportSamples = 65535;

// Reads a capture file from a host path: "WVFM" on line 1, the period on line 2, one sample
// 0..255 per line after it (LF or CR LF; a Ctrl-Z ends the file). False with a sentence in
// `error` for a file that is missing, is not a capture file or has a line that is no sample.
bool ReadCaptureHostFile(const std::string& path, CaptureContent& out, std::string& error);

// Whether a capture file read from `path` can be exported: it holds samples and its period is
// 0.000000001 .. 1000000000 microseconds. False with a sentence in `error` (naming line 2 and
// quoting the period as the file gives it).
bool CheckExportable(const std::string& path, const CaptureContent& data, std::string& error);

// The level wavecap shows for channel 1..4 of a sample: true (high) when its bit is clear.
constexpr bool ShownLevel(uint8_t sample, int channel) {
  return (sample & (0x80 >> channel)) == 0;
}

// Capture file -> VCD / CSV. Both give the number of samples written, or -1 with a sentence
// in `error` (the capture cannot be read, holds no samples, its period is not usable, or the
// output cannot be written).
// A `note` that is not empty goes at the end of the VCD's $comment, after "; ".
int ExportVcd(const std::string& capture_host_path, const std::string& vcd_host_path,
              std::string& error, const std::string& note = "");
int ExportCsv(const std::string& capture_host_path, const std::string& csv_host_path,
              std::string& error);

// Writes `content` to a host file through a temporary name renamed at the end. False with a
// sentence in `error` when it cannot be written (any older file then stays as it was).
bool WriteHostFileReplacing(const std::string& path, const std::string& content,
                            std::string& error);

}  // namespace formats
