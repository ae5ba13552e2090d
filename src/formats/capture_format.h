// The formats a capture can be exported to and imported from, each a module behind one small
// descriptor (its id, description, file extensions and options, and its read and write
// functions), and the lookups over a list of them. The one list of every module is assembled
// above this folder, where every module is seen (batch/capture_formats.h), since one of them
// needs libsigrok. A new format is one file that defines its descriptor and one entry in that
// list.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/capture_content.h"

namespace formats {

constexpr size_t kMaxImportSamples = 40001;  // 256 before the trigger and 39745 after it
constexpr size_t kMaxImportSignals = 4;

// What an import is asked for: the signals that become channels 1.. (none: the module's
// choice) and the period in microseconds (0: the module takes it from the file).
struct ImportRequest {
  std::vector<std::string> signals;
  double period_us = 0;
};

// What an import did.
struct ImportReport {
  int samples = 0;                   // sample lines written
  double period_us = 0;              // the period written on line 2
  bool truncated = false;            // the recording was longer than kMaxImportSamples
  std::vector<std::string> signals;  // the full names that became channels 1..
  bool bad_request = false;          // refused for the request itself (its period), not the file
};

// An option a module takes: the batch option that gives it (without its dashes) and what it
// does in this module.
struct FormatOption {
  std::string_view id;           // "signals"
  std::string_view description;  // "up to four VCD signals as channels 1..4"
};

struct CaptureFormat {
  std::string_view id;                           // "vcd": what the batch options call it
  std::string_view description;                  // "Value Change Dump"
  std::span<const std::string_view> extensions;  // ".vcd", lower case
  std::span<const FormatOption> options;         // what its read or write takes
  // A file of this format -> the content of a capture file (period, at most
  // kMaxImportSamples samples) and the report. False with a sentence in `error`. Null for a
  // module that only writes.
  bool (*read)(const std::string& path, const ImportRequest& request, CaptureContent& out,
               ImportReport& report, std::string& error) = nullptr;
  // A capture read from `source` (a host path, for messages) -> a file of this format at
  // `path`, replacing an older one only when complete. False with a sentence in `error`.
  // Null for a module that only reads.
  bool (*write)(const CaptureContent& data, const std::string& source, const std::string& path,
                std::string& error) = nullptr;
  // Whether a file that starts with these bytes (up to kRecognizedBytes) is of this format, for
  // a file whose name has no extension of a module. Null: known by its extension only.
  bool (*recognizes)(std::string_view start) = nullptr;
};

constexpr size_t kRecognizedBytes = 4096;

// This folder's modules.
extern const CaptureFormat kVcdFormat;  // vcd_format.cpp: reads and writes
extern const CaptureFormat kCsvFormat;  // csv_export.cpp: writes

// A fixed list of modules, in order, and what is looked up in it.
class FormatList {
 public:
  constexpr explicit FormatList(std::span<const CaptureFormat* const> modules)
      : modules_(modules) {}
  std::span<const CaptureFormat* const> modules() const { return modules_; }
  auto begin() const { return modules_.begin(); }
  auto end() const { return modules_.end(); }

  // The module of that id, or null.
  const CaptureFormat* Find(std::string_view id) const;
  // The first module that reads (or writes) files with the extension of `path` (any case), or
  // null.
  const CaptureFormat* ReadingFormatFor(const std::string& path) const;
  const CaptureFormat* WritingFormatFor(const std::string& path) const;
  // The module that reads the file at `path`: the one of its extension; for a name with an
  // extension no module knows (or none), the first that recognizes the file's first bytes.
  // Null for a file of a format that is only written, or one no module recognizes;
  // `unreadable` then tells whether the file could not be read at all.
  const CaptureFormat* ReadingFormatForFile(const std::string& path, bool& unreadable) const;
  // The extensions the modules read: ".vcd and .sr".
  std::string ReadExtensions() const;

 private:
  const CaptureFormat* ByExtension(const std::string& path, bool reading) const;
  std::span<const CaptureFormat* const> modules_;
};

// Capture file -> a file of the format. The number of samples written, or -1 with a sentence
// in `error` (the capture cannot be read, holds no samples, its period is not usable, or the
// output cannot be written). A `note` goes into the file where the format keeps remarks (the
// VCD's $comment) and is dropped elsewhere.
int ExportCapture(const CaptureFormat& format, const std::string& capture_host_path,
                  const std::string& out_host_path, std::string& error,
                  const std::string& note = "");

// A capture at hand -> a file of the format, as ExportCapture goes on once it has read the
// capture file; `source` names the capture in messages. A capture made on a device may carry
// the device's exact period and rate (rate_hz): the VCD's times are then the exact rate's and a
// .sr file holds it.
int WriteCaptureAs(const CaptureFormat& format, const CaptureContent& data,
                   const std::string& source, const std::string& out_host_path, std::string& error);

// A file of the format -> capture file. The number of samples written, or -1 with a sentence
// in `error` (nothing written then; an older capture file stays as it was).
int ImportCapture(const CaptureFormat& format, const std::string& in_host_path,
                  const std::string& capture_host_path, const ImportRequest& request,
                  std::string& error, ImportReport& report);

}  // namespace formats
