/*
 * Routes disk and printer failures through the program's interrupt 24h handler and turns its
 * answer into a result. Run tests the drive, runs the operation and calls Ask on a critical
 * failure, until the operation ends or the handler stops it. Critical codes travel as negative
 * numbers, which keeps them apart from DOS error codes.
 */
#include "pc/dos/critical.h"

#include <cerrno>

namespace pc::dos {

int CriticalCodeOf(int err, bool write) {
  switch (err) {
    case EROFS:
      return 0;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 2;
    case EIO:
      return write ? 10 : 11;
    default:
      return -1;
  }
}

int DosErrorOf(int err) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    default:
      return 5;
  }
}

int HostResult(int err, bool write) {
  const int crit = CriticalCodeOf(err, write);
  return crit >= 0 ? CriticalResult(crit) : DosErrorOf(err);
}

int Critical::DriveFault(int drive, bool write) const {
  // A printer's negative number must not index the drives.
  if (drive < 0 || drive >= kDrives) return -1;
  const Drive& drv = ns_.drives[drive];
  if (drv.not_ready) return 2;
  if (write && drv.write_protected) return 0;
  return -1;
}

Critical::Answer Critical::Ask(int drive, bool write, int area, int code) {
  Regs r;
  // A write to the data area of C: gives 0x38 | 6 | 1 = 0x3F, so AX = 0x3F02.
  const int ah = (drive < 0 ? 0x80 : 0x00) | 0x38 | (area << 1) | (write ? 1 : 0);
  r.ax = static_cast<uint16_t>(ah << 8 | (drive < 0 ? 0 : drive));
  r.di = static_cast<uint16_t>(code);
  m_.Int(0x24, r);
  switch (r.al()) {
    case 0:
      return Answer::Ignore;
    case 1:
      return Answer::Retry;
    default:
      return Answer::Fail;
  }
}

int Critical::Run(int drive, bool write, int area, bool& ignored, const std::function<int()>& op) {
  ignored = false;
  for (;;) {
    int code = DriveFault(drive, write);
    if (code < 0) {
      // Each retry calls op again, so op must bear repetition.
      const int r = op();
      if (r >= 0) return r;
      // Undoes CriticalResult: -3 gives code 2, which fail returns as 21.
      code = -1 - r;
    }
    switch (Ask(drive, write, area, code)) {
      case Answer::Retry:
        continue;
      case Answer::Ignore:
        ignored = true;
        return 0;
      case Answer::Fail:
        return 19 + code;
    }
  }
}

}  // namespace pc::dos
