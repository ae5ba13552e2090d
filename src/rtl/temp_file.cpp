#include "rtl/temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "pc/dos/dos.h"
#include "pc/dos/names.h"
#include "pc/machine.h"
#include "rtl/halt.h"
#include "rtl/text.h"

namespace rtl {

namespace {

constexpr int kMaxNumbered = 99;

// The temporary files of the program now running. The exit procedure that removes them owns
// the list; a new program run registers a new one.
struct Pending {
  std::vector<std::string> names;
  std::vector<int> locks;  // the flocks of those files, in the same order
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
  for (size_t i = 0; i < p.names.size(); ++i) {
    if (Exists(*dos, p.names[i])) dos->Delete(p.names[i]);
    // A file the disk kept stays marked: the next run that wants the name removes it.
    if (p.locks[i] >= 0) close(p.locks[i]);
  }
  p.names.clear();
  p.locks.clear();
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

// Opens a host file to hold or test its lock, never through a link.
int OpenForLock(const std::string& host) {
  return open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

bool Marked(int fd) {
  char v[8];
  return fgetxattr(fd, kTempMarkAttribute, v, sizeof v) >= 0;
}

enum class Stale { kNo, kRemoved, kKept };

// Removes `name` when it is a temporary file of a run that is over: marked, and no process
// holds its lock. kKept when it is one but cannot be removed.
Stale RemoveIfStale(pc::Dos& dos, const std::string& name) {
  std::string host;
  if (dos.HostPathOf(name, host) != 0) return Stale::kNo;
  const int fd = OpenForLock(host);
  if (fd < 0) return Stale::kNo;
  Stale result = Stale::kNo;
  struct stat held, now;
  // The lock, then the check that the name still leads to the locked file: a run that
  // removed it and made a new one in between has a file of its own there.
  if (Marked(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
      lstat(host.c_str(), &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino)
    result = dos.Delete(name) == 0 ? Stale::kRemoved : Stale::kKept;
  close(fd);
  return result;
}

}  // namespace

TempFile::TempFile(const std::string& target, const std::string& stem,
                   const std::vector<std::string>& avoid) {
  pc::Dos* dos = DosPart();
  if (!dos) return;
  const std::string dir = DirectoryOf(target);
  std::string kept;    // a dead run's file that could not be removed
  bool found = false;  // a name was taken, or a dead run's file removed
  for (int n = 0; n <= kMaxNumbered; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, n == 0 ? ".$$$" : ".$%02d", n);
    const std::string candidate = stem + ext;
    const std::string upper = pc::dos::UpperName(candidate);
    const bool listed = std::any_of(avoid.begin(), avoid.end(), [&](const std::string& a) {
      return pc::dos::UpperName(a) == upper;
    });
    if (listed) continue;
    if (Exists(*dos, dir + candidate)) {
      found = true;
      const Stale stale = RemoveIfStale(*dos, dir + candidate);
      if (stale == Stale::kKept && kept.empty()) kept = dir + candidate;
      if (stale != Stale::kRemoved) continue;
    }
    name_ = dir + candidate;
    full_ = FullPath(*dos, name_);
    // A name was taken: dead runs may have left more files further on.
    for (int k = n + 1; found && k <= kMaxNumbered; ++k) {
      std::snprintf(ext, sizeof ext, ".$%02d", k);
      if (Exists(*dos, dir + stem + ext)) RemoveIfStale(*dos, dir + stem + ext);
    }
    return;
  }
  std::string note = "no temporary file for " + Printable(target) + ": " + Printable(dir + stem) +
                     ".$$$ and .$01 .. .$99 are all taken by running programs or by files that "
                     "are not this suite's temporary files";
  if (!kept.empty())
    note += "; " + Printable(kept) + " was left by a run that ended, but cannot be removed";
  NoteAtEnd(note);
}

TempFile::~TempFile() {
  if (!armed_) return;
  // Unwinding to the end of the program: the exit procedure removes the file.
  if (std::uncaught_exceptions() > unwinding_) return;
  Remove();
}

void TempFile::Created() {
  if (armed_ || name_.empty()) return;
  // Locked before it is marked, so that a marked file is locked as long as this run lives. A
  // device (NUL) or a file system without extended attributes gets no mark: such a file is
  // never taken for a dead run's.
  std::string host;
  if (pc::Dos* dos = DosPart(); dos && dos->HostPathOf(full_, host) == 0) {
    lock_fd_ = OpenForLock(host);
    struct stat st;
    if (lock_fd_ >= 0 && (fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
                          flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 ||
                          fsetxattr(lock_fd_, kTempMarkAttribute, "1", 1, 0) != 0)) {
      close(lock_fd_);
      lock_fd_ = -1;
    }
  }
  std::shared_ptr<Pending> p = PendingList();
  p->names.push_back(full_);
  p->locks.push_back(lock_fd_);
  armed_ = true;
  unwinding_ = std::uncaught_exceptions();
}

void TempFile::Keep() {
  if (!armed_) return;
  armed_ = false;
  if (std::shared_ptr<Pending> p = g_pending.lock()) {
    for (size_t i = 0; i < p->names.size(); ++i)
      if (p->names[i] == full_) {
        p->names.erase(p->names.begin() + static_cast<std::ptrdiff_t>(i));
        p->locks.erase(p->locks.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  if (lock_fd_ >= 0) {
    // The file holds data now (in place, or as the only copy): no longer removable.
    fremovexattr(lock_fd_, kTempMarkAttribute);
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

void TempFile::Remove() {
  if (!armed_) return;
  pc::Dos* dos = DosPart();
  if (dos && Exists(*dos, full_) && dos->Delete(full_) != 0 && lock_fd_ >= 0) {
    // Still there: it stays marked, for the next run to remove.
    close(lock_fd_);
    lock_fd_ = -1;
  }
  Keep();
}

std::vector<std::string> PendingTempFiles() {
  std::shared_ptr<Pending> p = g_pending.lock();
  return p ? p->names : std::vector<std::string>{};
}

}  // namespace rtl
