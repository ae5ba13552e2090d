#include "helpmake/help_compiler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/temp_file.h"
#include "rtl/text.h"

namespace helpmake {

namespace {

HelpCompilerState g_compiler;

// Where the file name starts in a DOS path (after the last "\" or the drive's ":").
size_t NameStart(const std::string& path) {
  const size_t sep = path.find_last_of("\\:");
  return sep == std::string::npos ? 0 : sep + 1;
}

// The name with its extension replaced: the dot and up to three characters after it go.
std::string WithExtension(const std::string& path, const std::string& ext) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < NameStart(path)) return path + ext;
  std::string base = path;
  base.erase(dot, 4);
  return base + ext;
}

// The name part of a help file without its extension: the stem of its temporary file.
std::string Stem(const std::string& path) {
  const std::string name = path.substr(NameStart(path));
  return name.substr(0, name.find('.'));
}

// True when both DOS names lead to one existing host file (the same device and inode, so
// another spelling, an alias or a hard link counts too).
bool SameHostFile(const std::string& a, const std::string& b) {
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  std::string ha, hb;
  struct stat sa, sb;
  return dos && dos->HostPathOf(a, ha) == 0 && dos->HostPathOf(b, hb) == 0 &&
         stat(ha.c_str(), &sa) == 0 && stat(hb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Copies the source's lines into the open record file; the first I/O error, or 0.
int CopyLines(rtl::TextFile& in, rtl::RecordFile& out) {
  std::string line;
  line.reserve(kSourceLineMax);
  char record[kHelpRecordSize];
  record[0] = static_cast<char>(kHelpLineWidth);
  while (!rtl::Eof(in)) {
    if (int err = rtl::IOResult()) return err;
    rtl::ReadLn(in, line, kSourceLineMax);
    if (int err = rtl::IOResult()) return err;
    const size_t n = std::min(line.size(), kHelpLineWidth);
    std::memcpy(record + 1, line.data(), n);
    std::memset(record + 1 + n, ' ', kHelpLineWidth - n);
    rtl::Write(out, record);
    if (int err = rtl::IOResult()) return err;
  }
  return rtl::IOResult();
}

}  // namespace

HelpCompilerState& HelpCompiler() {
  return g_compiler;
}
void ResetHelpCompiler() {
  g_compiler = HelpCompilerState{};
}

std::string HelpFileName(const std::string& source) {
  return WithExtension(source, ".hlp");
}

int ConvertHelpSource(const std::string& source) {
  return ConvertHelpFile(source, HelpFileName(source));
}

int ConvertHelpFile(const std::string& source, const std::string& output) {
  g_compiler.source = source;
  g_compiler.output = output;
  g_compiler.same_file = false;
  rtl::IoChecksOff checks_off;
  rtl::TextFile in;
  rtl::Assign(in, source);
  rtl::Reset(in);
  if (int err = rtl::IOResult()) return g_compiler.result = err;
  // Writing the help file would replace the source by its own records.
  if (SameHostFile(source, output)) {
    rtl::Close(in);
    rtl::IOResult();
    g_compiler.same_file = true;
    return g_compiler.result = kSameFileResult;
  }

  if (pc::Dos::IsDevice(output)) {
    // A device (CON, NUL, PRN ...) takes the records as they come: no older file to keep.
    rtl::RecordFile out(kHelpRecordSize);
    rtl::Assign(out, output);
    rtl::Rewrite(out);
    int err = rtl::IOResult();
    if (!err) {
      err = CopyLines(in, out);
      rtl::Close(out);
      if (const int close_err = rtl::IOResult(); !err) err = close_err;
    }
    rtl::Close(in);
    const int source_result = rtl::IOResult();
    if (err) rtl::RunError(err);
    return g_compiler.result = source_result;
  }
  // The records go to NAME.$$$ (or the first free NAME.$nn) beside the help file. The source
  // still holds the text, so every failure removes the temporary file.
  rtl::TempFile temp(output, Stem(output));
  rtl::RecordFile out(kHelpRecordSize);
  int err = temp.ok() ? 0 : 5;  // every temporary name is taken
  if (!err) {
    rtl::Assign(out, temp.name());
    rtl::Rewrite(out);
    err = rtl::IOResult();
  }
  const bool created = err == 0;
  if (created) temp.Created();
  if (!err) err = CopyLines(in, out);
  if (created) {
    rtl::Close(out);
    if (const int close_err = rtl::IOResult(); !err) err = close_err;
  }
  rtl::Close(in);
  const int source_result = rtl::IOResult();
  if (!err) {
    // The complete file takes the place of the old one.
    rtl::Erase(output);
    if (const int erase_err = rtl::IOResult(); erase_err != 2) err = erase_err;
    if (!err) {
      rtl::RenameFile(temp.name(), output);
      err = rtl::IOResult();
    }
  }
  if (err) {
    temp.Remove();
    rtl::RunError(err);
  }
  temp.Keep();
  return g_compiler.result = source_result;
}

}  // namespace helpmake
