#include "rtl/temp_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "pc/dos/dos.h"
#include "pc/dos/names.h"
#include "pc/machine.h"
#include "rtl/halt.h"

namespace rtl {

namespace {

constexpr int kMaxNumbered = 99;

// The temporary files of the program now running. The exit procedure that removes them owns
// the list; a new program run registers a new one.
struct Pending {
  std::vector<std::string> names;
};
std::weak_ptr<Pending> g_pending;

pc::Dos* DosPart() {
  return pc::HasMachine() ? pc::M().Part<pc::Dos>() : nullptr;
}

bool Exists(pc::Dos& dos, const std::string& name) {
  pc::dos::SearchRec rec;
  if (dos.FindFirst(name, pc::dos::kAnyFile, rec) == 0) return true;
  std::string host;
  struct stat st;
  return dos.HostPathOf(name, host) == 0 && lstat(host.c_str(), &st) == 0;
}

// Removes the files at the end of the program, without asking the program's critical-error
// handler: the program is over, and a disk that refuses keeps the file.
void RemoveAtEnd(Pending& p) {
  pc::Dos* dos = DosPart();
  if (!dos || p.names.empty()) return;
  pc::Machine& m = pc::M();
  const pc::Vector handler = m.GetVector(0x24);
  m.SetVector(0x24, m.MakeVector([](pc::Regs& r) { r.set_al(3); }));
  for (const std::string& name : p.names)
    if (Exists(*dos, name)) dos->Delete(name);
  p.names.clear();
  m.SetVector(0x24, handler);
}

std::shared_ptr<Pending> PendingList() {
  std::shared_ptr<Pending> p = g_pending.lock();
  if (p) return p;
  p = std::make_shared<Pending>();
  g_pending = p;
  AddExitProc([p] { RemoveAtEnd(*p); });
  return p;
}

// The directory part of a DOS path, with its "\" or ":".
std::string DirectoryOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\:");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// A DOS path with drive and directory from the current ones where it has none.
std::string FullPath(pc::Dos& dos, const std::string& path) {
  std::string rest = path;
  int drive = dos.CurrentDrive();
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = (rest[0] | 0x20) - 'a';
    rest.erase(0, 2);
  }
  if (rest.empty() || rest[0] != '\\') {
    std::string cwd;
    dos.GetCurrentDir(drive + 1, cwd);
    rest = "\\" + cwd + (cwd.empty() ? "" : "\\") + rest;
  }
  return std::string(1, static_cast<char>('A' + drive)) + ":" + rest;
}

}  // namespace

TempFile::TempFile(const std::string& target, const std::string& stem,
                   const std::vector<std::string>& avoid) {
  pc::Dos* dos = DosPart();
  if (!dos) return;
  const std::string dir = DirectoryOf(target);
  for (int n = 0; n <= kMaxNumbered; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, n == 0 ? ".$$$" : ".$%02d", n);
    const std::string candidate = stem + ext;
    const std::string upper = pc::dos::UpperName(candidate);
    const bool listed = std::any_of(avoid.begin(), avoid.end(), [&](const std::string& a) {
      return pc::dos::UpperName(a) == upper;
    });
    if (listed || Exists(*dos, dir + candidate)) continue;
    name_ = dir + candidate;
    full_ = FullPath(*dos, name_);
    return;
  }
}

TempFile::~TempFile() {
  if (!armed_) return;
  // Unwinding to the end of the program: the exit procedure removes the file.
  if (std::uncaught_exceptions() > unwinding_) return;
  Remove();
}

void TempFile::Created() {
  if (armed_ || name_.empty()) return;
  PendingList()->names.push_back(full_);
  armed_ = true;
  unwinding_ = std::uncaught_exceptions();
}

void TempFile::Keep() {
  if (!armed_) return;
  armed_ = false;
  if (std::shared_ptr<Pending> p = g_pending.lock()) std::erase(p->names, full_);
}

void TempFile::Remove() {
  if (!armed_) return;
  pc::Dos* dos = DosPart();
  if (dos && Exists(*dos, full_)) dos->Delete(full_);
  Keep();
}

std::vector<std::string> PendingTempFiles() {
  std::shared_ptr<Pending> p = g_pending.lock();
  return p ? p->names : std::vector<std::string>{};
}

}  // namespace rtl
