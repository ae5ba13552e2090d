// Temporary files that stand in for a file while it is written: a name that is free in the
// target's directory, and the removal of the file whenever it does not take the target's
// place, also when the program ends in the middle of the write.
//
// On the DOS side (TempFile) the names are STEM.$$$ / STEM.$nn. A run holds an flock on each
// temporary file it created, for as long as the file stands in for its target, and marks the
// file with the extended attribute "user.wavecap.temp" while it does. A marked file that no
// process holds was left by a run that died: picking a name removes it. An unmarked file of
// such a name (the user's own, one kept as the only copy of data, or one on a file system
// without extended attributes) is never removed, only passed over.
//
// On the host side (HostOutput) the files are those a user names on the command line: the
// temporary file gets a name no entry has (created with O_EXCL) beside the target.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TempFile {
 public:
  // Picks the temporary name for `target` (a DOS path): STEM.$$$ in the target's directory,
  // else STEM.$01 .. STEM.$99, the first one that names no entry of that directory (a file
  // or a directory, also a host entry DOS does not show) and none of `avoid` (DOS names
  // without a directory, any case). A temporary file a dead run left under one of these names
  // is removed first (all of them, once STEM.$$$ was taken). name() is empty when every one is
  // taken; a line at the end of the program (NoteAtEnd) then says why.
  TempFile(const std::string& target, const std::string& stem,
           const std::vector<std::string>& avoid = {});
  // A file not kept is removed: at once, or by an exit procedure when the program is ending
  // (a Halt or run-time error unwinding through here).
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& name() const { return name_; }
  bool ok() const { return !name_.empty(); }
  // The file has been created: from now on it is removed however the program ends, until
  // Keep or Remove, and it is locked and marked as this run's.
  void Created();
  // The file is no longer temporary: renamed into place, or left as the only copy of data.
  void Keep();
  // Removes the file now if it was created and still exists (close its handle first).
  void Remove();

 private:
  std::string name_;
  std::string full_;  // with drive and directory, for the removal at the end
  bool armed_ = false;
  int unwinding_ = 0;  // uncaught exceptions when the file was created
  int lock_fd_ = -1;   // holds the flock on the created file
};

// The temporary files that exist now (full DOS paths; for tests).
std::vector<std::string> PendingTempFiles();

// The extended attribute that marks a temporary file while a run writes it.
inline constexpr const char* kTempMarkAttribute = "user.wavecap.temp";

// A file on the host that a user named (an export, a picture, a capture file), written so
// that nothing else is harmed:
// - a regular file or a name that does not exist is written to a temporary file beside it,
//   renamed over it when complete; a symbolic link is followed, and the file it leads to is
//   replaced so (in that file's directory), the link stays;
// - a character device, a FIFO and /dev/stdout, /dev/stderr, /dev/fd/N are written through
//   directly (the program's own stream for the last ones), never replaced;
// - anything else (a directory, a block device, a socket) is refused.
// Writes, the flush to the disk and the close are all checked.
class HostOutput {
 public:
  HostOutput() = default;
  // Removes the temporary file unless Commit put it in place.
  ~HostOutput();
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;

  // Prepares the writing of `path`. With `by_name` the writer is a library that opens a file
  // by its name: name() is then a regular file to write, whatever the target (for one that is
  // written through, a temporary file in the system's temporary directory, copied through at
  // Commit). False with a sentence in `error` ("cannot write PATH: ..."); nothing was touched.
  bool Open(const std::string& path, std::string& error, bool by_name = false);
  // Where the bytes go (without by_name): the temporary file or the device.
  int fd() const { return fd_; }
  // The file to write by name (with by_name).
  const std::string& name() const { return temp_; }
  bool Write(std::string_view bytes, std::string& error);
  // Puts the file in place: flushed to the disk, closed and renamed (or copied through). False
  // with a sentence in `error`; the target then is as it was (a device may have taken a part).
  bool Commit(std::string& error);

 private:
  bool Fail(std::string& error, const std::string& why);
  void Discard();
  std::string path_;    // as the user gave it, for messages
  std::string target_;  // the file that is replaced (a link's target), or the device
  std::string temp_;    // the temporary file, empty when writing through without one
  int fd_ = -1;
  bool through_ = false;  // a device, a FIFO or the program's own stream
  int stream_ = -1;       // that stream (1, 2, N of /dev/fd/N), else -1
};

// Writes `content` to a host file as HostOutput does.
bool WriteHostFile(const std::string& path, std::string_view content, std::string& error);

}  // namespace rtl
