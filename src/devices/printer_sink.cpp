#include "devices/printer_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "devices/png_printer.h"

extern char** environ;

namespace devices {

// The command of one job. Its own thread waits for it and keeps the status; the sink asks.
struct CommandRun {
  pid_t pid = -1;
  std::string stop;  // why its input was given up early ("" if it took every byte)
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  int status = 0;

  // Whether it has ended, waiting up to wait_ms for it.
  bool WaitEnded(int wait_ms) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, std::chrono::milliseconds(wait_ms), [this] { return ended; });
  }
};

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

void PrinterSink::Fail(const std::string& what, bool in_job) {
  problem_ = name_ + ": " + what;
  failed_ = true;
  buf_.clear();
  // A command's failure is told with its end, which says more (its status).
  if (run_) {
    run_->stop = what;
  } else if (in_job) {
    JobFailed(problem_);
  }
  CloseHandles();
}

void PrinterSink::JobFailed(const std::string& sentence) {
  problem_ = sentence;
  if (job_failed_) return;  // one failure per job
  job_failed_ = true;
  failures_.push_back(sentence);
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
  failed_ = false;
  switch (kind_) {
    case Kind::File:
      return file_ || ProbeFile();
    case Kind::Device:
      return Open(false);  // a device that cannot be opened is not ready; no job failed
    case Kind::Command:
      TakeEndedCommands();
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

bool PrinterSink::Open(bool in_job) {
  if (failed_) return false;
  if (file_ || fd_ >= 0) return true;
  switch (kind_) {
    case Kind::File: {
      if (default_file_) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(target_).parent_path(), ec);
      }
      file_ = std::fopen(target_.c_str(), "ab");
      if (!file_) Fail("cannot open " + target_ + ": " + std::strerror(errno));
      return file_ != nullptr;
    }
    case Kind::Device:
      fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) Fail("cannot open " + target_ + ": " + std::strerror(errno), in_job);
      return fd_ >= 0;
    case Kind::Command:
      return StartCommand();
    default:
      return false;
  }
}

// sh -c CMD with its input on a pipe whose end we write without blocking.
bool PrinterSink::StartCommand() {
  // The command of a job that failed and goes on (after a Ready) is told of when it ends.
  if (run_) running_.push_back(std::move(run_));
  run_.reset();
  TakeEndedCommands();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Fail("cannot start \"" + target_ + "\": " + std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  const char* argv[] = {"sh", "-c", target_.c_str(), nullptr};
  pid_t pid = -1;
  const int err =
      posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (err != 0) {
    close(fds[1]);
    Fail("cannot start \"" + target_ + "\": " + std::strerror(err));
    return false;
  }
  auto run = std::make_shared<CommandRun>();
  run->pid = pid;
  try {
    std::thread([run] {
      int status = 0;
      while (waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
      }
      {
        std::lock_guard<std::mutex> g(run->mu);
        run->status = status;
        run->ended = true;
      }
      run->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // Nobody could wait for it later: it ends now rather than stay a zombie.
    close(fds[1]);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Fail("cannot start \"" + target_ + "\": " + e.what());
    return false;
  }
  run_ = std::move(run);
  fd_ = fds[1];
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool PrinterSink::Verdict(CommandRun& run) {
  const int st = run.status;
  std::string what;
  if (WIFSIGNALED(st)) {
    const int sig = WTERMSIG(st);
    const char* name = strsignal(sig);
    what = "was killed by signal " + std::to_string(sig) +
           (name ? std::string(" (") + name + ")" : "");
  } else if (WIFEXITED(st) && WEXITSTATUS(st) != 0) {
    what = "ended with status " + std::to_string(WEXITSTATUS(st));
  } else if (!run.stop.empty()) {
    failures_.push_back(name_ + ": " + run.stop);
    problem_ = failures_.back();
    return true;
  } else {
    return false;
  }
  problem_ = name_ + ": \"" + target_ + "\" " + what;
  failures_.push_back(problem_);
  return true;
}

// The end of the job's command: its input is closed; it is waited for up to kCommandWaitMs.
void PrinterSink::EndCommand() {
  if (!run_) return;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  std::shared_ptr<CommandRun> run = std::move(run_);
  run_.reset();
  if (run->WaitEnded(kCommandWaitMs)) {
    Verdict(*run);
    return;
  }
  // It goes on without us. Bytes it did not take are a failure already; its status may add one.
  if (!run->stop.empty()) {
    failures_.push_back(name_ + ": " + run->stop);
    run->stop.clear();
  }
  running_.push_back(std::move(run));
}

void PrinterSink::TakeEndedCommands() {
  for (auto it = running_.begin(); it != running_.end();) {
    if ((*it)->WaitEnded(0)) {
      Verdict(**it);
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> PrinterSink::TakeFailures() {
  TakeEndedCommands();
  std::vector<std::string> out;
  out.swap(failures_);
  return out;
}

std::vector<std::string> PrinterSink::AwaitJobs(int wait_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::vector<std::string> left;
  for (const auto& run : running_) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (run->WaitEnded(static_cast<int>(std::max<int64_t>(rest.count(), 0)))) {
      Verdict(*run);
    } else {
      left.push_back(name_ + ": \"" + target_ + "\" still runs; how it ends is not known");
    }
  }
  // Those still running are not waited for again; their threads still take their end.
  running_.clear();
  return left;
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
  if (file_ || fd_ >= 0) {
    // Bytes still held at the end of the job are lost.
    if (!Flush() && !failed_) {
      if (run_)
        run_->stop = problem_.substr(name_.size() + 2);
      else
        JobFailed(problem_);
    }
    buf_.clear();
    CloseHandles();
  }
  EndCommand();
  job_failed_ = false;
}

// Closes the file, the device or the command's input (EndCommand then waits for the command).
void PrinterSink::CloseHandles() {
  if (file_) {
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok && !failed_) {
      failed_ = true;
      JobFailed(name_ + ": cannot write to " + target_ + ": " + std::strerror(errno));
    }
  }
  if (fd_ >= 0) {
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
