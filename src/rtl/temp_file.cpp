#include "rtl/temp_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>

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

// Opens a regular host file to hold or test its lock, never through a link and never a
// device (whose open may do something).
int OpenForLock(const std::string& host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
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

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

std::string Reason(int err) {
  return std::strerror(err);
}

// The program's own stream that a path names: 1 for /dev/stdout, 2 for /dev/stderr, N for
// /dev/fd/N and /proc/self/fd/N; -1 for any other path.
int OwnStream(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
    const std::string digits = path.substr(prefix.size());
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(digits.c_str());
  }
  return -1;
}

std::string DirOf(const std::string& path) {
  const size_t sep = path.rfind('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : path.substr(0, sep);
}

// Follows a chain of symbolic links to the path of the file at its end, which need not exist.
bool FollowLinks(std::string& path, std::string& why) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (hops == kMaxLinks) {
      why = Reason(ELOOP);
      return false;
    }
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) {
      why = Reason(errno);
      return false;
    }
    const std::string to(buf, static_cast<size_t>(n));
    path = to[0] == '/' ? to : DirOf(path) + "/" + to;
  }
}

// A temporary file in `dir` that no entry had: NAME.XXXXXX.part, created exclusively.
int CreateTempBeside(const std::string& dir, const std::string& base, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  std::mt19937_64 gen(rd());
  const std::string stem = base.substr(0, 200);  // room for the suffix within NAME_MAX
  for (int tries = 0; tries < 100; ++tries) {
    std::string suffix(6, ' ');
    for (char& c : suffix) c = kLetters[gen() % (sizeof kLetters - 1)];
    name = (dir == "/" ? "" : dir) + "/" + stem + "." + suffix + ".part";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string BaseOf(const std::string& path) {
  const size_t sep = path.rfind('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

HostOutput::~HostOutput() {
  Discard();
}

void HostOutput::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool HostOutput::Fail(std::string& error, const std::string& why) {
  error = "cannot write " + Printable(path_) + ": " + why;
  Discard();
  return false;
}

bool HostOutput::Open(const std::string& path, std::string& error, bool by_name) {
  Discard();
  path_ = path;
  target_ = path;
  through_ = false;
  stream_ = -1;
  if (path.empty()) return Fail(error, "no file name");
  std::string why;
  struct stat st;
  if (const int own = OwnStream(path); own >= 0) {
    if (fstat(own, &st) != 0) return Fail(error, Reason(errno));
    through_ = true;
    stream_ = own;
  } else if (stat(path.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      through_ = true;
    } else if (!S_ISREG(st.st_mode)) {
      return Fail(error, KindOf(st.st_mode));
    } else if (!FollowLinks(target_, why)) {
      return Fail(error, why);
    }
  } else if (errno != ENOENT) {
    return Fail(error, Reason(errno));
  } else if (!FollowLinks(target_, why)) {  // a link to a file yet to be made makes it
    return Fail(error, why);
  }
  if (through_) {
    if (by_name) {
      // The library writes a file; its bytes go through at Commit.
      const char* tmpdir = std::getenv("TMPDIR");
      fd_ = CreateTempBeside(tmpdir && *tmpdir ? tmpdir : "/tmp", "wavecap-output", temp_);
      if (fd_ < 0) return Fail(error, Reason(errno));
      close(fd_);
      fd_ = -1;
      return true;
    }
    fd_ = stream_ >= 0 ? fcntl(stream_, F_DUPFD_CLOEXEC, 3)
                       : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return Fail(error, Reason(errno));
    return true;
  }
  fd_ = CreateTempBeside(DirOf(target_), BaseOf(target_), temp_);
  if (fd_ < 0) {
    temp_.clear();
    return Fail(error, Reason(errno));
  }
  if (by_name) {
    close(fd_);
    fd_ = -1;
  }
  return true;
}

bool HostOutput::Write(std::string_view bytes, std::string& error) {
  if (fd_ < 0) return Fail(error, Reason(EBADF));
  if (!WriteAll(fd_, bytes)) return Fail(error, Reason(errno));
  return true;
}

bool HostOutput::Commit(std::string& error) {
  if (through_ && !temp_.empty()) {
    // A library's file, copied through to the device or stream.
    const int in = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(error, Reason(errno));
    fd_ = stream_ >= 0 ? fcntl(stream_, F_DUPFD_CLOEXEC, 3)
                       : open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    bool ok = fd_ >= 0;
    char buf[65536];
    int err = ok ? 0 : errno;
    while (ok) {
      const ssize_t n = read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        if (!ok) err = errno;
        break;
      }
      ok = WriteAll(fd_, std::string_view(buf, static_cast<size_t>(n)));
      if (!ok) err = errno;
    }
    close(in);
    if (!ok) return Fail(error, Reason(err));
  } else if (!through_) {
    if (fd_ < 0) {  // written by name: the library's file must be there, a regular file
      fd_ = open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      struct stat st;
      if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(error, fd_ < 0 ? Reason(errno) : "it was not written");
    }
    // On the disk before the name changes, so that a full disk shows now, not after.
    if (fsync(fd_) != 0) return Fail(error, Reason(errno));
  }
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && close(fd) != 0 && errno != EINTR) return Fail(error, Reason(errno));
  if (through_) {
    Discard();
    return true;
  }
  if (rename(temp_.c_str(), target_.c_str()) != 0) return Fail(error, Reason(errno));
  temp_.clear();
  return true;
}

bool WriteHostFile(const std::string& path, std::string_view content, std::string& error) {
  HostOutput out;
  return out.Open(path, error) && out.Write(content, error) && out.Commit(error);
}

}  // namespace rtl
