// Turns the run-time's I/O checks off for a scope, so that file errors come back through
// IOResult instead of ending the program; the previous setting returns however the scope ends.
#pragma once

#include "rtl/files.h"

namespace helpmake {

class IoChecksOff {
 public:
  IoChecksOff() : was_(rtl::IoChecks()) {
    rtl::SetIoChecks(false);
    rtl::IOResult();
  }
  ~IoChecksOff() { rtl::SetIoChecks(was_); }
  IoChecksOff(const IoChecksOff&) = delete;
  IoChecksOff& operator=(const IoChecksOff&) = delete;

 private:
  bool was_;
};

}  // namespace helpmake
