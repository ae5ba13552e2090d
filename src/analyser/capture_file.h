// The capture file: a text file with CR LF line ends, "WVFM" on line 1, the nominal sample
// period in microseconds on line 2 (3 decimals, right-aligned in 10 characters) and one sample
// byte per line after that, in time order. The file is the capture: nothing else keeps it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace analyser {

constexpr const char* kCaptureFile = "log_data";
constexpr const char* kCaptureSignature = "WVFM";
// "log_data" is written first to log_data.$$$ (or the first free log_data.$nn); it replaces
// the old file only once it is complete.
constexpr const char* kCaptureTempStem = "log_data";
constexpr uint8_t kEmptySlot = 254;  // a ring slot that holds no sample
constexpr size_t kCopyBlock = 4096;

// Writes "log_data" from a capture buffer: ring slots trigger_slot + 1 .. 255, then 0 ..
// trigger_slot (both without the slots holding 254), then every slot 256 .. last_index.
// period is in microseconds. A write error ends the program with its run-time error and
// leaves the previous "log_data" as it was.
void WriteCaptureFile(std::span<const uint8_t> buffer, uint8_t trigger_slot, uint16_t last_index,
                      double period);

// The size of a file in bytes, or -1 when it cannot be opened.
int32_t CaptureFileSize(const std::string& name);

// The number of samples of a capture file: its lines after the two header lines. A file
// that does not have two lines gives (size - 18) div 5 as a 16-bit value (65533 when empty).
uint16_t CaptureLengthOf(const std::string& name);

// Checks a capture file and makes it the one shown: false with a 100 ms beep when it does not
// exist or the name is a device's; otherwise sets CaptureLength, ViewPosition 0, ZoomFactor
// DefaultZoom and Escaped false, and then gives whether line 1 is "WVFM".
bool CheckCaptureFile(const std::string& name);

// Copies the file that `source` names (its name part may be a pattern; a leading "\" is
// dropped) to `target` in blocks, through a temporary file beside the target. Reports
// nothing; a copy that falls short leaves an older target as it was and no temporary file.
// A target that names a device (PRN, CON, NUL, AUX ...) gets the bytes directly.
void StoreCaptureAs(const std::string& source, const std::string& target);

}  // namespace analyser
