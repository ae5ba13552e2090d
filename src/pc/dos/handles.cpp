/*
 * Serves DOS file handles from a table that maps small numbers to host descriptors or to devices
 * reached through the machine's BIOS interrupts. Opening tests for a device name first, then
 * resolves the path on its drive and enters a record in the table; the later calls look that
 * record up and branch on its kind. Disk opens, reads and writes run their host calls as a body
 * under the critical-error rule, which may run the body again after a retry. Typed console input
 * is held in one line buffer outside the table, so it is shared by the console handles.
 */
#include "pc/dos/handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "pc/dos/search.h"
#include "pc/key_codes.h"
#include "pc/printer.h"

namespace pc::dos {

int DeviceOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  // With a separator the drive letter is already cut off, so the prefix is removed only here:
  // "C:PRN" and "C:\X\PRN" both leave "PRN". "PRN:" keeps its colon, as its second character is no
  // colon.
  if (sep == std::string::npos && name.size() >= 2 && name[1] == ':') name = name.substr(2);
  return DeviceOfName(name);
}

void Handles::CloseAll() {
  for (auto& [h, f] : files_)
    if (f.fd >= 0) ::close(f.fd);
  files_.clear();
  console_line_.clear();
}

Handles::OpenFile* Handles::Find(int handle) {
  auto it = files_.find(handle);
  return it == files_.end() ? nullptr : &it->second;
}

// Takes the lowest free number and stores a copy of the record. With the table full it returns 4
// and leaves `handle` alone; the caller then still owns the descriptor in f.
int Handles::NewHandle(const OpenFile& f, int& handle) {
  for (int h = kFirst; h < kFirst + kCount; ++h)
    if (!files_.count(h)) {
      files_[h] = f;
      handle = h;
      return 0;
    }
  return 4;
}

int Handles::OpenOrCreate(const std::string& path, Access access, bool create, int& handle) {
  m_.CheckPoint(m_.costs().service_call);
  handle = -1;
  // Tested before the drive, so "X:\NUL" opens even when X: is no valid drive.
  if (const int dev = DeviceOf(path); dev >= 0) {
    OpenFile f;
    // The order matters: NUL and CON are picked out first, then the range from kDeviceCom1 up is
    // serial, and what remains is a printer.
    f.kind = dev == kDeviceNul    ? Kind::Null
             : dev == kDeviceCon  ? Kind::Console
             : dev >= kDeviceCom1 ? Kind::Serial
                                  : Kind::Printer;
    f.printer = f.kind == Kind::Printer ? dev - kDeviceLpt1 : 0;
    f.access = create ? Access::ReadWrite : access;
    return NewHandle(f, handle);
  }
  const int d = ns_.DriveOf(path);
  if (d < 0) return 3;
  bool ignored = false;
  // `create` is passed as the write flag. Creating on a write-protected drive therefore raises the
  // critical error at once, while opening an existing file for writing meets it at the first
  // Write.
  const int err = critical_.Run(d, create, kAreaDirectory, ignored, [&]() -> int {
    Resolved r;
    if (int e = ns_.Resolve(path, r)) return e;
    if (r.last.empty()) return create ? 5 : 3;
    const bool pattern = r.last.find_first_of("*?") != std::string::npos;
    if (!r.last_valid || pattern) return create ? 3 : 2;
    if (!create && r.host_name.empty()) return 2;
    const std::string host = r.HostPath();
    struct stat st;
    // lstat looks at the link itself. For a link, the stat below refills st from the target, so
    // the type and permission tests that follow judge the real file.
    const bool exists = lstat(host.c_str(), &st) == 0;
    if (exists) {
      if (S_ISLNK(st.st_mode) &&
          (stat(host.c_str(), &st) != 0 || !InsideRoot(ns_.drives[d].root, host)))
        return create ? 5 : 2;
      if (!S_ISREG(st.st_mode)) return 5;
      // The owner's write bit stands for DOS's read-only attribute. It is tested here because the
      // host's open would not refuse a user such as root.
      if ((create || access != Access::Read) && !(st.st_mode & S_IWUSR)) return 5;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by exec. O_NONBLOCK keeps the open
    // from waiting if the name has become a pipe since the stat; the check after the open then
    // rejects it.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (create) {
      flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
      flags |= access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    }
    const int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) return HostResult(errno, create);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return 5;
    }
    // Only the open had to be non-blocking; transfers use ordinary blocking calls.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    OpenFile f;
    f.fd = fd;
    f.drive = d;
    f.access = create ? Access::ReadWrite : access;
    const int e = NewHandle(f, handle);
    // The table did not take the descriptor, so it would leak if it stayed open.
    if (e) ::close(fd);
    return e;
  });
  if (ignored) {
    // The call reports success; the file behind the handle is lost.
    OpenFile f;
    f.kind = Kind::Null;
    // Keeps the requested access, so Read and Write still refuse the wrong direction with 5.
    f.access = access;
    return NewHandle(f, handle);
  }
  return err;
}

int Handles::Read(int handle, void* buf, size_t n, size_t& done) {
  m_.CheckPoint(m_.costs().service_call);
  done = 0;
  OpenFile* f = Find(handle);
  if (!f) return 6;
  if (f->access == Access::Write) return 5;
  if (f->kind == Kind::Console) return ReadConsole(static_cast<uint8_t*>(buf), n, done);
  if (f->kind == Kind::Serial) return SerialNotReady(false);
  // NUL and printers deliver no bytes and report success, which a caller sees as the end of the
  // file.
  if (f->kind != Kind::File) return 0;
  const int fd = f->fd;
  bool ignored = false;
  // `done` lives outside the body, so a retry goes on after the bytes already read instead of
  // starting over.
  const int err = critical_.Run(f->drive, false, kAreaData, ignored, [&]() -> int {
    auto* p = static_cast<uint8_t*>(buf);
    while (done < n) {
      const ssize_t k = ::read(fd, p + done, n - done);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) {
        const int crit = CriticalCodeOf(errno, false);
        // A host error without a critical code counts as general failure, 12; answered with fail,
        // the call returns 19 + 12 = 31.
        return CriticalResult(crit >= 0 ? crit : 12);
      }
      if (k == 0) break;
      done += static_cast<size_t>(k);
    }
    return 0;
  });
  // After ignore, even bytes that arrived before the error are not reported.
  if (ignored) done = 0;
  return err;
}

int Handles::WritePrinter(OpenFile& f, const uint8_t* p, size_t n, size_t& done) {
  while (done < n) {
    Regs r;
    // The byte goes to AL and leaves AH = 0, the print function of interrupt 17h.
    r.ax = p[done];
    r.dx = static_cast<uint16_t>(f.printer);
    m_.Int(0x17, r);
    const uint8_t status = r.ah();
    // 29h selects time-out (01h), I/O error (08h) and out of paper (20h). Status 20h gives code 9,
    // and the answer fail then returns 28.
    if (!(status & 0x29)) {
      ++done;
      continue;
    }
    const int code = (status & 0x20) ? 9 : 10;
    switch (critical_.Ask(-1, true, 0, code)) {
      case Critical::Answer::Retry:
        // `done` has not moved, so the loop sends the same character again.
        break;
      case Critical::Answer::Ignore:
        ++done;
        break;
      case Critical::Answer::Fail:
        return 19 + code;
    }
  }
  return 0;
}

// Serves one typed line over as many reads as it takes. "AB" and Enter make 4 bytes: a read of 3
// gets "AB" and the carriage return, the next read gets the line feed, and the one after that
// waits for a new line.
int Handles::ReadConsole(uint8_t* p, size_t n, size_t& done) {
  using keys::kBackspace, keys::kCtrlZ, keys::kEnter;
  // A line is typed (and echoed) up to Enter, then read in pieces of any size. Ctrl-Z ends
  // the line without a line end; typed first, it is the end of the input: no bytes.
  if (console_line_.empty()) {
    std::string line;
    for (bool typing = true; typing;) {
      Regs r;
      r.ax = 0x0000;  // wait for a key
      m_.Int(0x16, r);
      const uint8_t c = r.al();
      if (c == kEnter) {
        WriteConsole(reinterpret_cast<const uint8_t*>("\r\n"), 2);
        line += "\r\n";
        typing = false;
      } else if (c == kCtrlZ) {
        WriteConsole(reinterpret_cast<const uint8_t*>("^Z"), 2);
        typing = false;
      } else if (c == kBackspace) {
        // With nothing typed, backspace must not wipe screen text that stands before the input.
        if (!line.empty()) {
          line.pop_back();
          WriteConsole(reinterpret_cast<const uint8_t*>("\b \b"), 3);
        }
      } else if (c != 0) {  // an extended key types nothing
        line += static_cast<char>(c);
        WriteConsole(&c, 1);
      }
    }
    console_line_ = line;
  }
  done = std::min(n, console_line_.size());
  std::copy_n(console_line_.begin(), done, p);
  console_line_.erase(0, done);
  return 0;
}

void Handles::WriteConsole(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    Regs r;
    r.ax = static_cast<uint16_t>(0x0E00 | p[i]);  // teletype output
    // Page 0 in BH, colour 7 in BL.
    r.bx = 0x0007;
    m_.Int(0x10, r);
  }
}

// Asks again for as long as the answer is retry, since the device does not become ready. Ignore
// returns 0 and leaves the byte count to the caller; fail returns 21.
int Handles::SerialNotReady(bool write) {
  constexpr int kNotReady = 2;
  for (;;) {
    switch (critical_.Ask(-1, write, 0, kNotReady)) {
      case Critical::Answer::Retry:
        continue;
      case Critical::Answer::Ignore:
        return 0;
      case Critical::Answer::Fail:
        return 19 + kNotReady;
    }
  }
}

int Handles::Write(int handle, const void* buf, size_t n, size_t& done) {
  m_.CheckPoint(m_.costs().service_call);
  done = 0;
  OpenFile* f = Find(handle);
  if (!f) return 6;
  if (f->access == Access::Read) return 5;
  if (f->kind == Kind::Null) {
    done = n;
    return 0;
  }
  if (f->kind == Kind::Printer) return WritePrinter(*f, static_cast<const uint8_t*>(buf), n, done);
  if (f->kind == Kind::Console) {
    WriteConsole(static_cast<const uint8_t*>(buf), n);
    done = n;
    return 0;
  }
  if (f->kind == Kind::Serial) {
    const int err = SerialNotReady(true);
    if (err == 0) done = n;  // ignored: the bytes count as written
    return err;
  }
  const int fd = f->fd;
  Drive& drv = ns_.drives[f->drive];
  bool ignored = false;
  const int err = critical_.Run(f->drive, true, kAreaData, ignored, [&]() -> int {
    if (n == 0) {
      // DOS's write of 0 bytes: the file is cut, or extended, to the current position.
      const off_t pos = lseek(fd, 0, SEEK_CUR);
      return pos >= 0 && ftruncate(fd, pos) == 0 ? 0 : HostResult(errno, true);
    }
    // A negative room means no limit. With room 100 and n 512, 100 bytes are stored and the call
    // returns 0 with done = 100.
    const size_t allowed = drv.room < 0 ? n : std::min<size_t>(n, static_cast<size_t>(drv.room));
    const auto* p = static_cast<const uint8_t*>(buf);
    while (done < allowed) {
      const ssize_t k = ::write(fd, p + done, allowed - done);
      if (k < 0 && errno == EINTR) continue;
      // A full host disk is reported by the short count alone, not as a critical error.
      if (k < 0 && (errno == ENOSPC || errno == EDQUOT)) break;
      if (k < 0) {
        const int crit = CriticalCodeOf(errno, true);
        return CriticalResult(crit >= 0 ? crit : 12);
      }
      done += static_cast<size_t>(k);
      // An unlimited drive must keep its negative mark, so only a real limit is counted down.
      if (drv.room >= 0) drv.room -= k;
    }
    return 0;
  });
  // The program is told that the whole block was written.
  if (ignored) done = n;
  return err;
}

// Null offsets make the kernel use and advance both file positions, so a following Read and Write
// go on where it stopped. Errors are not returned; the short count leaves them to be met again by
// the ordinary way.
size_t Handles::KernelCopy(const OpenFile& from, const OpenFile& to, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t k = ::copy_file_range(from.fd, nullptr, to.fd, nullptr, n - done, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += static_cast<size_t>(k);
  }
  return done;
}

void Handles::Copy(int from, int to, void* buf, size_t buf_size, size_t n, size_t& read,
                   size_t& written, int& read_error, int& write_error) {
  read = written = 0;
  read_error = write_error = 0;
  // An unknown handle is not refused here: it skips the kernel copy, and Read or Write below
  // returns 6.
  const OpenFile* s = Find(from);
  const OpenFile* d = Find(to);
  // Between two plain files on drives that show no fault and have no room limit, the kernel
  // moves the bytes; the check points are those of the read and the write it stands for.
  // Whatever it leaves (the end of the source, a host error, a full disk) goes the ordinary
  // way, so errors and their critical-error boxes are the same as for Read and Write.
  if (s && d && s->kind == Kind::File && d->kind == Kind::File && s->access != Access::Write &&
      d->access != Access::Read && n > 0) {
    const Drive& sd = ns_.drives[s->drive];
    const Drive& dd = ns_.drives[d->drive];
    if (!sd.not_ready && !dd.not_ready && !dd.write_protected && dd.room < 0) {
      m_.CheckPoint(m_.costs().service_call);
      m_.CheckPoint(m_.costs().service_call);
      read = written = KernelCopy(*s, *d, n);
      if (read == n) return;
    }
  }
  // The rest of the buffer-sized piece the kernel stopped in (a whole piece when it moved
  // nothing), read and written as Read and Write do.
  auto* p = static_cast<uint8_t*>(buf);
  size_t r = 0, w = 0;
  // With buf_size 4096, n 10000 and 5000 bytes moved, 5000 % 4096 = 904, so 3192 bytes are read,
  // up to 8192. One piece at most is done here, so `read` can stay below n before the end of the
  // file. buf_size must not be 0.
  read_error = Read(from, p, std::min(n - read, buf_size - read % buf_size), r);
  read += r;
  if (read_error != 0) return;
  // The end of the file after bytes the kernel moved: nothing to write. A read of 0 bytes
  // alone is written as a write of 0 bytes, which cuts the file there.
  if (r == 0 && read > 0) return;
  write_error = Write(to, p, r, w);
  written += w;
}

int Handles::Seek(int handle, int64_t offset, From from, int64_t& position) {
  m_.CheckPoint(m_.costs().service_call);
  OpenFile* f = Find(handle);
  if (!f) return 6;
  // Devices have no position; a seek on them succeeds and reports 0.
  if (f->kind != Kind::File) {
    position = 0;
    return 0;
  }
  const int whence = from == From::Start ? SEEK_SET : from == From::Current ? SEEK_CUR : SEEK_END;
  const off_t p = lseek(f->fd, offset, whence);
  // The host refuses, for example, a position before the start of the file; `position` is then
  // left unset.
  if (p < 0) return 25;
  position = p;
  return 0;
}

int Handles::FileSize(int handle, int64_t& size) {
  m_.CheckPoint(m_.costs().service_call);
  OpenFile* f = Find(handle);
  if (!f) return 6;
  // Devices keep this size of 0.
  size = 0;
  struct stat st;
  if (f->kind == Kind::File) {
    if (fstat(f->fd, &st) != 0) return 5;
    size = st.st_size;
  }
  return 0;
}

int Handles::GetFileTime(int handle, uint16_t& time, uint16_t& date) {
  m_.CheckPoint(m_.costs().service_call);
  OpenFile* f = Find(handle);
  if (!f) return 6;
  struct stat st;
  // The current time stands in for devices, and for a file whose status cannot be read.
  time_t t = ::time(nullptr);
  if (f->kind == Kind::File && fstat(f->fd, &st) == 0) t = st.st_mtime;
  PackDosTime(t, time, date);
  return 0;
}

int Handles::Close(int handle) {
  m_.CheckPoint(m_.costs().service_call);
  OpenFile* f = Find(handle);
  if (!f) return 6;
  if (f->fd >= 0) ::close(f->fd);
  // Closing a printer device ends the print job: it leaves now, not when the program ends.
  if (f->kind == Kind::Printer)
    if (Printer* p = m_.Part<Printer>()) p->EndJob(f->printer);
  // Must come last, because f points into the entry erased here.
  files_.erase(handle);
  return 0;
}

}  // namespace pc::dos
