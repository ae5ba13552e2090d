// The lookups over a list of capture formats, and the capture-file side of every export and
// import.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/capture_format.h"

namespace formats {

namespace {

// The extension with its dot in lower case: "CAP.VCD" gives ".vcd", and of several dots the last
// counts. A dot before the last slash belongs to a folder, so "a.b/cap" gives "".
std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  // The lambda takes unsigned char because std::tolower is undefined for a negative char, which a
  // byte of a non-ASCII name can be.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

const CaptureFormat* FormatList::ByExtension(const std::string& path, bool reading) const {
  const std::string ext = LowerExtension(path);
  if (ext.empty()) return nullptr;
  for (const CaptureFormat* f : modules_) {
    // A module without the function for this direction is passed over, so that a later one with
    // the same extension can still be found.
    if (reading ? f->read == nullptr : f->write == nullptr) continue;
    if (std::find(f->extensions.begin(), f->extensions.end(), ext) != f->extensions.end()) return f;
  }
  return nullptr;
}

const CaptureFormat* FormatList::Find(std::string_view id) const {
  for (const CaptureFormat* f : modules_)
    if (f->id == id) return f;
  return nullptr;
}

const CaptureFormat* FormatList::ReadingFormatFor(const std::string& path) const {
  return ByExtension(path, true);
}
const CaptureFormat* FormatList::WritingFormatFor(const std::string& path) const {
  return ByExtension(path, false);
}

const CaptureFormat* FormatList::ReadingFormatForFile(const std::string& path,
                                                      bool& unreadable) const {
  unreadable = false;
  if (const CaptureFormat* f = ReadingFormatFor(path)) return f;
  // Stops before the bytes are looked at: a known extension that no module reads must not be
  // overruled by a module that happens to recognize the contents.
  if (WritingFormatFor(path) != nullptr) return nullptr;  // "cap.csv": a format only written
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    unreadable = true;
    return nullptr;
  }
  std::string start(kRecognizedBytes, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  // A file shorter than the buffer makes the read fail, but gcount still tells how many bytes
  // came; without the cut the modules would see the padding zeros as content.
  start.resize(static_cast<size_t>(in.gcount()));
  for (const CaptureFormat* f : modules_)
    if (f->read != nullptr && f->recognizes != nullptr && f->recognizes(start)) return f;
  return nullptr;
}

std::string FormatList::ReadExtensions() const {
  std::vector<std::string_view> all;
  for (const CaptureFormat* f : modules_)
    if (f->read != nullptr) all.insert(all.end(), f->extensions.begin(), f->extensions.end());
  std::string s;
  // The last separator is " and ", the others commas: three extensions give ".a, .b and .c", a
  // single one stands alone.
  for (size_t i = 0; i < all.size(); ++i)
    s += (i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + std::string(all[i]);
  return s;
}

int ExportCapture(const CaptureFormat& format, const std::string& capture_host_path,
                  const std::string& out_host_path, std::string& error, const std::string& note) {
  // Tested here as well as in WriteCaptureAs, so that a format that cannot be written is refused
  // before the capture file is read.
  if (format.write == nullptr) {
    error = "captures cannot be written as " + std::string(format.id);
    return -1;
  }
  CaptureContent data;
  if (!ReadCaptureHostFile(capture_host_path, data, error)) return -1;
  data.note = note;
  return WriteCaptureAs(format, std::move(data), capture_host_path, out_host_path, error);
}

int WriteCaptureAs(const CaptureFormat& format, const CaptureContent& data,
                   const std::string& source, const std::string& out_host_path,
                   std::string& error) {
  if (format.write == nullptr) {
    error = "captures cannot be written as " + std::string(format.id);
    return -1;
  }
  // The order matters: a writer relies on a capture that CheckExportable accepted, as WriteVcd
  // takes samples[0] without a test.
  if (!CheckExportable(source, data, error) || !format.write(data, source, out_host_path, error))
    return -1;
  return static_cast<int>(data.samples.size());
}

int ImportCapture(const CaptureFormat& format, const std::string& in_host_path,
                  const std::string& capture_host_path, const ImportRequest& request,
                  std::string& error, ImportReport& report) {
  // Clears what an earlier import left, since a module's read appends to report.signals.
  report = {};
  if (format.read == nullptr) {
    error = std::string(format.id) + " files cannot be read as captures";
    return -1;
  }
  CaptureContent data;
  // The capture file is touched only after the whole input has been read, which is why a failed
  // read leaves an older one as it was.
  if (!format.read(in_host_path, request, data, report, error) ||
      !WriteCaptureHostFile(capture_host_path, data, error))
    return -1;
  report.samples = static_cast<int>(data.samples.size());
  return report.samples;
}

}  // namespace formats
