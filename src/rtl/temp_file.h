// Temporary files that stand in for a file while it is written: a name that is free in the
// target's directory, and the removal of the file whenever it does not take the target's
// place, also when the program ends in the middle of the write.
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
  // without a directory, any case). name() is empty when every one is taken.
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
  // Keep or Remove.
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
};

// The temporary files that exist now (full DOS paths; for tests).
std::vector<std::string> PendingTempFiles();

}  // namespace rtl
