// Critical errors: drive faults and host errors that DOS hands to the program's interrupt 24h
// handler, and the handler's answer.
//
// The call: AH = error flags (bit 7 clear for a disk, set for a character device; bit 0 set
// for a write; bits 1..2 the area: 2 directory, 3 data; bits 3..5: fail, retry and ignore are
// allowed), AL = drive (0 = A), DI = error code (0 write-protected, 2 not ready, 9 printer
// out of paper, 10 write fault, 11 read fault, 12 general failure). The answer in AL: 0
// ignore, 1 retry, 2 abort or 3 fail. DOS's own vector answers fail.
#pragma once

#include <functional>

#include "pc/dos/paths.h"
#include "pc/machine.h"

namespace pc::dos {

constexpr int kAreaDirectory = 2;
constexpr int kAreaData = 3;

// What an operation returns for a host error that DOS treats as critical.
constexpr int CriticalResult(int code) {
  return -1 - code;
}

// The critical code of a host errno, or -1 when DOS reports it as a plain error.
int CriticalCodeOf(int err, bool write);
// The DOS error code of a host errno outside the critical ones.
int DosErrorOf(int err);
// CriticalResult for critical errnos, DosErrorOf otherwise.
int HostResult(int err, bool write);

class Critical {
 public:
  enum class Answer { Ignore, Retry, Fail };

  Critical(Machine& m, Namespace& ns) : m_(m), ns_(ns) {}

  // Calls interrupt 24h for a disk (drive >= 0) or a printer (drive < 0).
  Answer Ask(int drive, bool write, int area, int code);
  // Runs op against a drive: a fault of the drive (not ready; write-protected for a write)
  // and critical host errors (op returns CriticalResult) go to interrupt 24h. Retry runs op
  // again; ignore returns 0 with `ignored` set; fail returns 19 + the code. Otherwise the
  // result of op (0 or a DOS error code).
  int Run(int drive, bool write, int area, bool& ignored, const std::function<int()>& op);

 private:
  int DriveFault(int drive, bool write) const;
  Machine& m_;
  Namespace& ns_;
};

}  // namespace pc::dos
