/*
 * Takes printer bytes and passes them to a file, a device, a command's input or a PNG printer, as
 * the setting says. Put opens a target that is not open yet. Files go through stdio and pictures
 * through PngPrinter, while devices and commands share a buffer that Drain empties over a
 * non-blocking descriptor, so each wait for a slow printer has a limit. Fail records the reason,
 * drops the buffered bytes and closes the handles; failed_ then refuses further bytes until Ready
 * clears it.
 */
#include "devices/printer_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "devices/png_printer.h"

namespace devices {

namespace {

constexpr size_t kBufferSize = 4096;  // bytes held for a device or a command
constexpr size_t kChunk = 512;        // from this much on, try to pass bytes on at once
constexpr int kBusyWaitMs = 100;      // a full buffer waits this long before a byte is refused
constexpr int kFlushWaitMs = 3000;    // flushing gives up after this long without progress

bool StartsWith(const std::string& s, const char* prefix, std::string* rest) {
  const size_t n = std::strlen(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  *rest = s.substr(n);
  return true;
}

std::string DefaultPath(int index, const std::string& dir) {
  const std::string file = "LPT" + std::to_string(index + 1) + ".prn";
  return dir.empty() ? file : (std::filesystem::path(dir) / file).string();
}

// write() that turns a closed pipe into EPIPE instead of a SIGPIPE ending the process.
ssize_t WriteNoSignal(int fd, const uint8_t* p, size_t n) {
  sigset_t pipe_set, pending, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // Blocked for this thread only. The SIGPIPE of a failed write is sent to the writing thread, so
  // it stays pending here until it is taken below.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigpending(&pending);
  // A SIGPIPE that was already waiting belongs to someone else and must not be swallowed.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t r = write(fd, p, n);
  // Saved because the signal calls below may change errno, which Drain reads after the return.
  const int err = errno;
  if (r < 0 && err == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);  // take the signal this write raised
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

bool WritableDir(const std::filesystem::path& dir) {
  struct stat st;
  // A bare file name has an empty parent path, which stands for the current directory.
  const std::string d = dir.empty() ? "." : dir.string();
  return stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(d.c_str(), W_OK) == 0;
}

}  // namespace

PrinterSink::PrinterSink(const std::string& setting, int index, const std::string& default_dir)
    : name_("LPT" + std::to_string(index + 1)) {
  std::string rest;
  if (setting.empty()) {
    kind_ = Kind::File;
    target_ = DefaultPath(index, default_dir);
    default_file_ = true;
  } else if (StartsWith(setting, "file:", &rest)) {
    kind_ = Kind::File;
    target_ = rest;
  } else if (StartsWith(setting, "device:", &rest)) {
    kind_ = Kind::Device;
    target_ = rest;
  } else if (StartsWith(setting, "command:", &rest)) {
    kind_ = Kind::Command;
    target_ = rest;
  } else if (setting == "none") {
    kind_ = Kind::None;
  } else if (StartsWith(setting, "png:", &rest)) {
    kind_ = Kind::Png;
    target_ = rest;
    png_ = std::make_unique<PngPrinter>(rest);
  } else {
    kind_ = Kind::Invalid;
    problem_ = name_ + ": unknown printer setting \"" + setting +
               "\" (use file:PATH, device:PATH, command:CMD or none)";
  }
  if ((kind_ == Kind::File || kind_ == Kind::Device || kind_ == Kind::Command ||
       kind_ == Kind::Png) &&
      target_.empty()) {
    kind_ = Kind::Invalid;
    problem_ = name_ + ": the printer setting \"" + setting + "\" names no target";
    png_.reset();
  }
}

PrinterSink::~PrinterSink() {
  Close();
}

void PrinterSink::Fail(const std::string& what) {
  problem_ = name_ + ": " + what;
  failed_ = true;
  buf_.clear();
  CloseHandles();
}

bool PrinterSink::ProbeFile() {
  struct stat st;
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      problem_ = name_ + ": " + target_ + " is a directory";
      return false;
    }
    if (access(target_.c_str(), W_OK) != 0) {
      problem_ = name_ + ": cannot write to " + target_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  // Not there yet: the default file's directories are made when needed, so the nearest
  // existing one must be writable; an explicit file needs its own directory.
  std::filesystem::path dir = std::filesystem::path(target_).parent_path();
  // If only /srv exists, the default file /srv/a/b/LPT1.prn is judged by /srv, as Open creates a
  // and b.
  if (default_file_) {
    std::error_code ec;
    while (!dir.empty() && !std::filesystem::exists(dir, ec)) dir = dir.parent_path();
  }
  if (!WritableDir(dir)) {
    problem_ = name_ + ": cannot create " + target_ + " (its directory is missing or read-only)";
    return false;
  }
  return true;
}

bool PrinterSink::Ready() {
  // Asking again gives a failed sink a new chance.
  failed_ = false;
  switch (kind_) {
    case Kind::File:
      return file_ || ProbeFile();
    case Kind::Device:
      // The device is really opened here, and Put goes on with the same descriptor.
      return Open();
    case Kind::Command:
      // A command cannot be tried without running it, so a failure to start shows only at the
      // first byte.
      return true;
    case Kind::Png: {
      std::string why;
      if (png_->CanWrite(why)) return true;
      problem_ = name_ + ": " + why;
      return false;
    }
    default:
      return false;
  }
}

bool PrinterSink::Open() {
  // Without this, each byte after a failure would open the device or start the command again.
  if (failed_) return false;
  if (file_ || fd_ >= 0) return true;
  switch (kind_) {
    case Kind::File: {
      if (default_file_) {
        std::error_code ec;
        // The error is ignored, since fopen then fails and reports the reason.
        std::filesystem::create_directories(std::filesystem::path(target_).parent_path(), ec);
      }
      // Append mode keeps what earlier runs printed.
      file_ = std::fopen(target_.c_str(), "ab");
      if (!file_) Fail("cannot open " + target_ + ": " + std::strerror(errno));
      return file_ != nullptr;
    }
    case Kind::Device:
      // O_NONBLOCK makes a busy device answer EAGAIN, which Drain handles, and O_NOCTTY keeps a
      // terminal device from becoming the controlling terminal.
      fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) Fail("cannot open " + target_ + ": " + std::strerror(errno));
      return fd_ >= 0;
    case Kind::Command:
      pipe_ = popen(target_.c_str(), "we");
      if (!pipe_) {
        Fail("cannot start \"" + target_ + "\": " + std::strerror(errno));
        return false;
      }
      // The descriptor still belongs to pipe_, so it must be closed by pclose alone.
      fd_ = fileno(pipe_);
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
      return true;
    default:
      return false;
  }
}

PrinterSink::Result PrinterSink::Put(uint8_t byte) {
  if (png_) {
    if (failed_) return Result::Failed;
    if (png_->Put(byte)) return Result::Taken;
    Fail(png_->problem());
    return Result::Failed;
  }
  if (!Open()) return Result::Failed;
  if (file_) {
    if (std::fputc(byte, file_) == EOF) {
      Fail("cannot write to " + target_ + ": " + std::strerror(errno));
      return Result::Failed;
    }
    return Result::Taken;
  }
  // The size is tested again because Drain returns false even after writing a part, and any part
  // makes room. Busy means the byte was not stored, so the caller still has it.
  if (buf_.size() >= kBufferSize && !Drain(kBusyWaitMs) && buf_.size() >= kBufferSize)
    return failed_ ? Result::Failed : Result::Busy;
  buf_.push_back(byte);
  // A try without waiting. Fewer than 512 bytes stay in the buffer until Flush or Close.
  if (buf_.size() >= kChunk) Drain(0);
  return failed_ ? Result::Failed : Result::Taken;
}

bool PrinterSink::Drain(int wait_ms) {
  while (!buf_.empty() && fd_ >= 0) {
    const ssize_t n = WriteNoSignal(fd_, buf_.data(), buf_.size());
    if (n > 0) {
      // A write may take only a part: if 1000 of 4096 bytes go out, 3096 stay in order for the
      // next round.
      buf_.erase(buf_.begin(), buf_.begin() + n);
      continue;
    }
    std::string why = n < 0 ? std::strerror(errno) : "no bytes taken";
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_ms <= 0) return false;
      pollfd p{fd_, POLLOUT, 0};
      // Each wait starts with the full time, so wait_ms limits the time without progress and not
      // the whole call.
      const int r = poll(&p, 1, wait_ms);
      if (r == 0) return false;  // the printer is busy
      if (r < 0 && errno == EINTR) continue;
      // Writable, so try again. On a pipe, POLLERR means the reader has gone, and waiting longer
      // would not help.
      if (r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      why = r < 0 ? std::strerror(errno) : "the other side closed";
    }
    Fail(kind_ == Kind::Command ? "\"" + target_ + "\" stopped reading (" + why + ")"
                                : "cannot write to " + target_ + ": " + why);
    return false;
  }
  return buf_.empty();
}

bool PrinterSink::Flush() {
  if (png_ && !png_->Flush()) {
    Fail(png_->problem());
    return false;
  }
  if (file_) {
    if (std::fflush(file_) == 0) return true;
    Fail("cannot write to " + target_ + ": " + std::strerror(errno));
    return false;
  }
  // Nothing open means nothing is held back; a PNG sink that was flushed above also ends here.
  if (fd_ < 0) return true;
  if (Drain(kFlushWaitMs)) return true;
  // After a mere timeout the bytes stay buffered and the sink stays usable, so a later Flush can
  // go on.
  if (!failed_) {
    problem_ =
        name_ + ": the printer did not take the last " + std::to_string(buf_.size()) + " bytes";
  }
  return false;
}

void PrinterSink::Close() {
  if (png_ && !png_->EndPage()) Fail(png_->problem());
  if (!file_ && fd_ < 0) return;
  Flush();
  // What the printer did not take in time is given up here.
  buf_.clear();
  CloseHandles();
}

void PrinterSink::CloseHandles() {
  if (file_) {
    // fclose writes out the last buffered bytes, so it can fail like any write. After Fail the
    // first reason is kept.
    if (std::fclose(file_) != 0 && !failed_)
      problem_ = name_ + ": cannot write to " + target_ + ": " + std::strerror(errno);
    file_ = nullptr;
  }
  if (pipe_) {
    // Closing the pipe gives the command its end of input, and pclose then waits for it to finish.
    const int status = pclose(pipe_);
    if (status != 0 && !failed_) {
      problem_ = name_ + ": \"" + target_ + "\" ended with status " +
                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
    }
    pipe_ = nullptr;
    fd_ = -1;
  } else if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

pc::PrinterSinkFactory PrinterSinks(const std::string& default_dir) {
  // The directory is captured by value, because the factory is used after this call has returned.
  return [default_dir](const std::string& setting, int index) {
    return std::make_unique<PrinterSink>(setting, index, default_dir);
  };
}

}  // namespace devices
