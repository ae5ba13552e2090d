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
#pragma once

#include <memory>
#include <string>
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

}  // namespace rtl
