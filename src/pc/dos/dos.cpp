/*
 * Builds the DOS part of the machine from its settings and answers interrupt 21h. Setup maps the
 * drives and picks the current directory, and SetBiosBytes then reports those drives in low
 * memory; both run at attach and at Reset. The services share one drive table, so a fault set on a
 * drive shows at the next call that tests it. Calls that touch a disk go through Critical::Run,
 * where a failure can be retried, ignored or failed by the program's handler.
 */
#include "pc/dos/dos.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "pc/bios_data.h"
#include "pc/dos/critical.h"
#include "pc/dos/exec.h"

namespace pc {

namespace {

constexpr int64_t kDayNs = 86400LL * 1000000000LL;

std::string HomeDirectory() {
  // An empty HOME counts as unset; the user database comes next and the root directory last.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

}  // namespace

std::map<char, DriveSetting> DefaultDrives() {
  std::map<char, DriveSetting> drives;
  drives['C'].host_dir = HomeDirectory();
  drives['D'].host_dir = '/';  // a one-character string from a character: no -Wrestrict at -O3
  return drives;
}

Dos::Dos(Machine& m, const Config& cfg) : m_(m), cfg_(cfg) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  const time_t now = ts.tv_sec;
  localtime_r(&now, &tm);
  // The zone offset is added once, so this base plus the machine's time is local time. A change to
  // or from summer time while the machine runs is not followed.
  clock_base_ns_ = (static_cast<int64_t>(ts.tv_sec) + tm.tm_gmtoff) * 1000000000LL + ts.tv_nsec;
  Setup();
}

// Files are closed first, while the drive table they were opened with still stands. The table is
// assigned in place because the handles, directories and critical errors hold references to it.
// Faults set for tests vanish with the old table; the clock base stays.
void Dos::Reset() {
  handles_.CloseAll();
  ns_ = dos::Namespace{};
  problems_.clear();
  last_exit_code_ = 0;
  Setup();
  SetBiosBytes();
}

void Dos::Setup() {
  const std::map<char, DriveSetting> drives = cfg_.drives.empty() ? DefaultDrives() : cfg_.drives;
  // Letters of either case share a slot. With both 'C' and 'c' set, 'c' comes later in the map and
  // replaces the other if its directory exists.
  for (const auto& [letter, s] : drives) {
    const int d = DriveIndex(letter);
    if (d < 0) {
      problems_.push_back(std::string("Drive ") + letter + ": is no drive letter");
      continue;
    }
    char* real = realpath(s.host_dir.c_str(), nullptr);
    struct stat st;
    // A drive with a bad directory is reported and left unmapped, and the machine still starts.
    if (!real || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
      problems_.push_back(std::string("Drive ") + static_cast<char>('A' + d) +
                          ": the directory \"" + s.host_dir + "\" does not exist");
      std::free(real);
      continue;
    }
    dos::Drive& drv = ns_.drives[d];
    drv = dos::Drive{};
    drv.mapped = true;
    drv.root = real;
    // realpath allocated the text and root holds a copy, so it is freed here, as it is on the
    // failing path above.
    std::free(real);
    drv.removable = s.removable;
    drv.write_protected = s.write_protected;
    drv.not_ready = s.not_ready;
  }
  std::string start = cfg_.start_dir;
  if (start.empty()) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) start = buf;
  }
  // Sets both the drive and its directory; only when no drive holds the path does the fallback
  // below choose a drive.
  if (!start.empty() && ns_.SetCurrentFromHost(start)) return;
  if (!cfg_.start_dir.empty())
    problems_.push_back("The start directory \"" + cfg_.start_dir + "\" is on no drive");
  // C: is preferred, then the first mapped letter. With no drives at all the current drive stays
  // C: and is invalid, so callers must still test it.
  ns_.current = 2;
  if (!ns_.Valid(2))
    for (int d = 0; d < dos::kDrives; ++d)
      if (ns_.Valid(d)) {
        ns_.current = d;
        break;
      }
}

void Dos::SetBiosBytes() {
  int floppies = 0, fixed = 0;
  int single_floppy = -1;
  for (int d = 0; d < dos::kDrives; ++d)
    if (ns_.Valid(d) && ns_.drives[d].removable) {
      ++floppies;
      single_floppy = d;
    }
  // Counts unbroken letters from C: on, stopping at a gap or a removable drive: with C:, D: and F:
  // mapped the result is 2.
  for (int d = 2; d < dos::kDrives && ns_.Valid(d) && !ns_.drives[d].removable; ++d) ++fixed;
  floppies = std::min(floppies, 4);
  // Clears just the floppy bits and keeps the video mode, so InitBiosData must have run before.
  // The count written there came from the settings; this one leaves out drives that could not be
  // mapped.
  uint16_t w = m_.Peek16(Machine::Bda(bda::kEquipment)) & ~0x00C1;
  if (floppies > 0) w |= 0x01 | ((floppies - 1) << 6);
  m_.Poke16(Machine::Bda(bda::kEquipment), w);
  m_.Poke8(Machine::Bda(bda::kFixedDisks), static_cast<uint8_t>(fixed));
  // With one floppy drive, 50h:04h tells which letter it currently stands for.
  m_.Poke8(0x504, floppies == 1 && single_floppy == 1 ? 1 : 0);
}

int Dos::LogicalDrives() const {
  int last = 5;  // DOS counts up to E: at least
  // With C: and D: alone the result is 5; with H: as the last drive it is 8.
  for (int d = 0; d < dos::kDrives; ++d)
    if (ns_.Valid(d)) last = std::max(last, d + 1);
  return last;
}

int Dos::SelectDrive(int drive) {
  m_.CheckPoint(m_.costs().service_call);
  // An invalid drive is ignored without an error; a caller notices by asking for the current
  // drive.
  if (ns_.Valid(drive)) ns_.current = drive;
  return LogicalDrives();
}

// ---- faults and interrupt 24h --------------------------------------------------------------

void Dos::SetWriteProtected(char letter, bool on) {
  // A letter outside A to Z is ignored. The flag may be set for an unmapped drive, but that does
  // not map it.
  if (int d = DriveIndex(letter); d >= 0) ns_.drives[d].write_protected = on;
}

void Dos::SetNotReady(char letter, bool on) {
  if (int d = DriveIndex(letter); d >= 0) ns_.drives[d].not_ready = on;
}

void Dos::SetDiskFullAfter(char letter, int64_t bytes) {
  // Any negative count is stored as -1, while 0 means that the drive is full at once.
  if (int d = DriveIndex(letter); d >= 0) ns_.drives[d].room = bytes < 0 ? -1 : bytes;
}

// ---- disks ------------------------------------------------------------------------------------

bool Dos::DiskBytes(int drive, int64_t& total, int64_t& free) {
  m_.CheckPoint(m_.costs().service_call);
  const int d = drive == 0 ? ns_.current : drive - 1;
  if (!ns_.Valid(d)) return false;
  bool ignored = false;
  const int err = critical_.Run(d, false, dos::kAreaDirectory, ignored, [&]() -> int {
    struct statvfs vfs;
    // A host failure here gives a plain 5, so the program's handler is not called for it.
    if (statvfs(ns_.drives[d].root.c_str(), &vfs) != 0) return 5;
    total = static_cast<int64_t>(vfs.f_blocks) * static_cast<int64_t>(vfs.f_frsize);
    // Counts the blocks an ordinary user may fill, which can be fewer than all free ones.
    free = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    return 0;
  });
  // An ignored error returns 0 without filling in the sizes, so it has to count as failure.
  return err == 0 && !ignored;
}

int64_t Dos::DiskSize(int drive) {
  int64_t total = -1, free = -1;
  return DiskBytes(drive, total, free) ? total : -1;
}

int64_t Dos::DiskFree(int drive) {
  int64_t total = -1, free = -1;
  return DiskBytes(drive, total, free) ? free : -1;
}

// ---- programs, host paths ---------------------------------------------------------------------

int Dos::Exec(const std::string& program, const std::string& params) {
  m_.CheckPoint(m_.costs().service_call);
  const int d = ns_.DriveOf(program);
  if (d < 0) return 3;
  bool ignored = false;
  const int err = critical_.Run(d, false, dos::kAreaDirectory, ignored, [&]() -> int {
    dos::Resolved r;
    if (int e = ns_.Resolve(program, r)) return e;
    if (r.host_name.empty()) return 2;
    // The program starts in the current drive's directory, even when its file is on another drive.
    const dos::Drive& cur = ns_.drives[ns_.current];
    int code = 0;
    const int e = dos::RunHostProgram(r.HostPath(), params, dos::JoinHost(cur.root, cur.cwd), code);
    // A program that could not be run leaves the previous exit code in place.
    if (e == 0) last_exit_code_ = code;
    return e;
  });
  return ignored ? 0 : err;
}

// Asks for no drive test and raises no critical error, so a path on a drive that is not ready can
// be translated too.
int Dos::HostPathOf(const std::string& dos_path, std::string& host) {
  if (IsDevice(dos_path)) return 5;
  dos::Resolved r;
  if (int e = ns_.Resolve(dos_path, r)) return e;
  host = r.HostPath();
  return 0;
}

// ---- interrupt 21h ----------------------------------------------------------------------------

void Dos::Int21(Regs& r) {
  // Cleared first, so a service reports success unless its case sets the flag.
  r.cf = false;
  const int64_t local = clock_base_ns_ + m_.Now();
  switch (r.ah()) {
    case 0x0D:  // disk reset: nothing is buffered
      break;
    case 0x0E:
      r.set_al(static_cast<uint8_t>(SelectDrive(r.dl())));
      break;
    case 0x19:
      r.set_al(static_cast<uint8_t>(ns_.current));
      break;
    case 0x2A: {
      const time_t secs = static_cast<time_t>(local / 1000000000LL);
      struct tm tm {};
      // The zone offset is already in the time, so localtime_r would add it twice.
      gmtime_r(&secs, &tm);
      r.cx = static_cast<uint16_t>(tm.tm_year + 1900);
      r.set_dh(static_cast<uint8_t>(tm.tm_mon + 1));
      r.set_dl(static_cast<uint8_t>(tm.tm_mday));
      r.set_al(static_cast<uint8_t>(tm.tm_wday));
      break;
    }
    case 0x2C: {
      // At 13:45:30.25 this is 4953025: / 360000 gives 13, / 6000 % 60 gives 45, / 100 % 60 gives
      // 30 and % 100 gives 25.
      const int64_t cs = (local % kDayNs) / 10000000LL;  // hundredths since midnight
      r.set_ch(static_cast<uint8_t>(cs / 360000));
      r.set_cl(static_cast<uint8_t>(cs / 6000 % 60));
      r.set_dh(static_cast<uint8_t>(cs / 100 % 60));
      r.set_dl(static_cast<uint8_t>(cs % 100));
      break;
    }
    case 0x30:
      // AL holds the major version 3 and AH the minor version, 0x1E = 30.
      r.ax = 0x1E03;  // DOS 3.30
      r.bx = r.cx = 0;
      break;
    case 0x36: {
      int64_t total = 0, free = 0;
      if (!DiskBytes(r.dl(), total, free)) {
        r.ax = 0xFFFF;
        break;
      }
      constexpr int64_t kCluster = 64 * 512;  // clusters of 64 sectors of 512 bytes
      r.ax = 64;
      r.cx = 512;
      // The counts are capped to fit 16 bits, so a larger disk shows 65535 clusters of 32768
      // bytes, or 2147450880 bytes. That product still fits a signed 32-bit number; DiskSize and
      // DiskFree give the full values.
      r.dx = static_cast<uint16_t>(std::min<int64_t>(total / kCluster, 0xFFFF));
      r.bx = static_cast<uint16_t>(std::min<int64_t>(free / kCluster, 0xFFFF));
      break;
    }
    default:
      r.cf = true;
      r.ax = 1;  // invalid function
      break;
  }
}

Dos& AttachDos(Machine& m, const Config& cfg) {
  Dos& dos = m.AddPart<Dos>(m, cfg);
  // Needs the equipment word in place, so AttachBiosData must come before this call; run later, it
  // would overwrite the floppy bits set here.
  dos.SetBiosBytes();
  // The vector keeps a reference to the part, which must therefore live as long as interrupt 21h
  // can be called.
  m.SetVector(0x21, m.MakeVector([&dos](Regs& r) { dos.Int21(r); }));
  // Without a program's handler, critical errors fail the call.
  m.SetVector(0x24, m.MakeVector([](Regs& r) { r.set_al(3); }));
  return dos;
}

}  // namespace pc
