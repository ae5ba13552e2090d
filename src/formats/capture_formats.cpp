// The one list of capture formats. A new format is a file that defines its descriptor and
// one entry here.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/capture_format.h"

namespace formats {

extern const CaptureFormat kVcdFormat;  // vcd_format.cpp
extern const CaptureFormat kCsvFormat;  // csv_export.cpp

namespace {

std::vector<const CaptureFormat*>& Formats() {
  static std::vector<const CaptureFormat*> list = {&kVcdFormat, &kCsvFormat};
  return list;
}

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

const CaptureFormat* ByExtension(const std::string& path, bool reading) {
  const std::string ext = LowerExtension(path);
  if (ext.empty()) return nullptr;
  for (const CaptureFormat* f : Formats()) {
    if (reading ? f->read == nullptr : f->write == nullptr) continue;
    if (std::find(f->extensions.begin(), f->extensions.end(), ext) != f->extensions.end()) return f;
  }
  return nullptr;
}

}  // namespace

std::span<const CaptureFormat* const> CaptureFormats() {
  return Formats();
}

void AddCaptureFormat(const CaptureFormat* format) {
  std::vector<const CaptureFormat*>& list = Formats();
  if (std::find(list.begin(), list.end(), format) == list.end()) list.push_back(format);
}

const CaptureFormat* FindCaptureFormat(std::string_view name) {
  for (const CaptureFormat* f : Formats())
    if (f->name == name) return f;
  return nullptr;
}

const CaptureFormat* ReadingFormatFor(const std::string& path) {
  return ByExtension(path, true);
}
const CaptureFormat* WritingFormatFor(const std::string& path) {
  return ByExtension(path, false);
}

const CaptureFormat* ReadingFormatForFile(const std::string& path, bool& unreadable) {
  unreadable = false;
  if (const CaptureFormat* f = ReadingFormatFor(path)) return f;
  if (WritingFormatFor(path) != nullptr) return nullptr;  // "cap.csv": a format only written
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    unreadable = true;
    return nullptr;
  }
  std::string start(kRecognizedBytes, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(in.gcount()));
  for (const CaptureFormat* f : Formats())
    if (f->read != nullptr && f->recognizes != nullptr && f->recognizes(start)) return f;
  return nullptr;
}

std::string ReadExtensions() {
  std::vector<std::string_view> all;
  for (const CaptureFormat* f : Formats())
    if (f->read != nullptr) all.insert(all.end(), f->extensions.begin(), f->extensions.end());
  std::string s;
  for (size_t i = 0; i < all.size(); ++i)
    s += (i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + std::string(all[i]);
  return s;
}

int ExportCapture(const CaptureFormat& format, const std::string& capture_host_path,
                  const std::string& out_host_path, std::string& error, const std::string& note) {
  if (format.write == nullptr) {
    error = "captures cannot be written as " + std::string(format.name);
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
    error = "captures cannot be written as " + std::string(format.name);
    return -1;
  }
  if (!CheckExportable(source, data, error) || !format.write(data, source, out_host_path, error))
    return -1;
  return static_cast<int>(data.samples.size());
}

int ImportCapture(const CaptureFormat& format, const std::string& in_host_path,
                  const std::string& capture_host_path, const ImportRequest& request,
                  std::string& error, ImportReport& report) {
  report = {};
  if (format.read == nullptr) {
    error = std::string(format.name) + " files cannot be read as captures";
    return -1;
  }
  CaptureContent data;
  if (!format.read(in_host_path, request, data, report, error) ||
      !WriteCaptureHostFile(capture_host_path, data, error))
    return -1;
  report.samples = static_cast<int>(data.samples.size());
  return report.samples;
}

}  // namespace formats
