// The capture file: a text file with CR LF line ends, "WVFM" on line 1, the nominal sample
// period in microseconds on line 2 (3 decimals, right-aligned in 10 characters) and one sample
// byte per line after that, in time order. The file is the capture: nothing else keeps it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "rtl/files.h"

namespace analyser {

constexpr const char* kCaptureFile = "log_data";
constexpr const char* kCaptureSignature = "WVFM";
// "log_data" is written first to log_data.$$$ (or the first free log_data.$nn); it replaces
// the old file only once it is complete.
constexpr const char* kCaptureTempStem = "log_data";
constexpr uint8_t kEmptySlot = 254;  // a ring slot that holds no sample
constexpr size_t kCopyBlock = 4096;

// The bytes of a capture file, for both of its writers (the capture's own through DOS, the
// host files of batch mode and the formats): line 1 and 2 for a period in microseconds, and
// the line of one sample.
std::string CaptureFileHeader(double period_us);
std::string CaptureSampleLine(uint8_t sample);

// Writes "log_data" from a capture buffer: ring slots trigger_slot + 1 .. 255, then 0 ..
// trigger_slot (both without the slots holding 254), then every slot 256 .. last_index.
// period is in microseconds. A write error ends the program with its run-time error and
// leaves the previous "log_data" as it was.
void WriteCaptureFile(std::span<const uint8_t> buffer, uint8_t trigger_slot, uint16_t last_index,
                      double period);
// Writes "log_data" from samples in time order, in the same way.
void WriteCaptureSamples(std::span<const uint8_t> samples, double period);

// The size of a file in bytes, or -1 when it cannot be opened.
int32_t CaptureFileSize(const std::string& name);

// The number of samples of a capture file: its lines after the two header lines, as the
// CaptureReader sees them. A file that does not have two lines gives (size - 18) div 5 as a
// 16-bit value (65533 when empty).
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

// Reading a capture file. Every reader of the file goes through one CaptureReader over a
// source of its lines, so that all of them see the same lines and samples: the traces and the
// scan (a DOS text file, I/O checks off), the check that makes a file current (the same, checks
// on) and the batch export (a host file read whole).
//
// Lines end at CR LF, LF or a CR alone, as the run-time's text files read them; a Ctrl-Z or the
// end of the file ends the last one. Line 1 is the signature, line 2 the period (a real, commas
// read as points, blanks removed), each line after it one sample.

// The lines of a capture file.
class CaptureLineSource {
 public:
  virtual ~CaptureLineSource() = default;
  // The next line without its end, cut to `max` characters (the rest of the line is passed);
  // false when no line is left or a read failed (error() then gives its run-time code).
  virtual bool Next(std::string& line, size_t max) = 0;
  virtual int error() const { return 0; }
};

// A capture file on a DOS drive, read as a text file. With the run-time's I/O checks on a
// failure ends the program; with them off it is kept in error() (and opened() is false when the
// file could not be opened).
class DosCaptureLines final : public CaptureLineSource {
 public:
  explicit DosCaptureLines(const std::string& name);
  ~DosCaptureLines() override;
  DosCaptureLines(const DosCaptureLines&) = delete;
  DosCaptureLines& operator=(const DosCaptureLines&) = delete;
  bool opened() const { return file_.mode == rtl::TextFile::Mode::Input; }
  // Closes the file now, a failure as the I/O checks have it (the destructor closes quietly).
  void Close();
  bool Next(std::string& line, size_t max) override;
  int error() const override { return error_; }

 private:
  void Take();  // keeps the first error the run-time reports
  rtl::TextFile file_;
  int error_ = 0;
};

// The bytes of a capture file held in memory (a host file read whole).
class TextCaptureLines final : public CaptureLineSource {
 public:
  explicit TextCaptureLines(std::string_view text) : text_(text) {}
  bool Next(std::string& line, size_t max) override;

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool ended_ = false;
};

constexpr size_t kSignatureLineMax = 80;
constexpr size_t kPeriodLineMax = 255;

// A sample line. The sample is read as the run-time reads an integer: blanks before it, then
// a decimal number with an optional sign ("$" starts a hexadecimal one), up to the next blank;
// the rest of the line is passed. `plain` tells whether the line holds nothing but a decimal
// number (blanks around it), as the capture writes it.
struct SampleLine {
  enum class Kind { kSample, kBlank, kNotANumber };
  Kind kind = Kind::kBlank;
  long long value = 0;
  bool plain = false;
};
SampleLine ParseSampleLine(std::string_view line);

// Line 2 as the period in microseconds: commas read as points, blanks removed, and then a
// decimal number ("1.250", "-2", ".5", "1e3"); false for anything else.
bool ParseCapturePeriod(std::string_view line, double& us);

// A capture file read line by line from its source.
class CaptureReader {
 public:
  explicit CaptureReader(CaptureLineSource& lines) : lines_(lines) {}
  // The next line into text(), cut to `max` characters; false when none is left.
  bool NextLine(size_t max = std::string::npos);
  // Line 1 (its first 80 characters) is "WVFM"; false also when the file has no line.
  bool ReadSignature();
  // Line 2 as the period; false when there is none or it is no number.
  bool ReadPeriod(double& us);
  // Passes up to n lines, blank ones too.
  void SkipLines(size_t n);
  // The lines left.
  size_t CountLines();
  // The next sample, passing blank lines: kEnd when no line is left, kBad (the line in text())
  // for a line that is no number or when the source failed.
  enum class Sample { kSample, kEnd, kBad };
  Sample ReadSample(long long& value);

  const std::string& text() const { return text_; }
  size_t line() const { return line_; }  // the number of the last line read, from 1
  bool failed() const { return lines_.error() != 0; }

 private:
  CaptureLineSource& lines_;
  std::string text_;
  size_t line_ = 0;
};

}  // namespace analyser
