// DOS directory services: delete, rename, make, remove and change directory, the current
// directory, and the directory search by mask and attribute mask.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/dos/critical.h"
#include "pc/dos/paths.h"
#include "pc/dos/search.h"
#include "pc/machine.h"

namespace pc::dos {

class Directories {
 public:
  Directories(Machine& m, Namespace& ns, Critical& critical)
      : m_(m), ns_(ns), critical_(critical) {}

  int Delete(const std::string& path);
  int Rename(const std::string& from, const std::string& to);
  int MkDir(const std::string& path);
  int RmDir(const std::string& path);
  int ChDir(const std::string& path);
  int GetCurrentDir(int drive, std::string& dir);
  int FindFirst(const std::string& mask, uint8_t attr, SearchRec& rec);
  int FindNext(SearchRec& rec);

 private:
  // A writing directory operation on the drive of `path`: a check point, the drive's test, then
  // `body` under the critical-error rule (retried, ignored or failed as the handler answers).
  int OnDrive(const std::string& path, const std::function<int(int drive)>& body);
  // The entries of a resolved directory that match an FcbForm mask and an attribute mask.
  void Collect(const Resolved& r, const std::string& mask11, uint8_t attr, SearchRec& rec);

  Machine& m_;
  Namespace& ns_;
  Critical& critical_;
};

}  // namespace pc::dos
