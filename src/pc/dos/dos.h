// DOS of the virtual PC: drives, files, directories, directory search, exec and critical
// errors, with DOS's results and error codes (0 = done).
//
// Calls that took pointers in DOS are C++ methods here; each is a check point. The
// register-only services are on interrupt 21h: 0Dh disk reset, 0Eh select drive (AL = number
// of logical drives), 19h current drive, 2Ah date, 2Ch time, 30h version, 36h disk size (AX =
// FFFFh for an invalid drive). Unknown functions return with the carry flag set and AX = 1.
//
// Error codes: 2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 6 invalid handle, 15 invalid drive, 16 current directory, 17 not the same drive, 18 no
// more files, 25 seek error; a critical error answered with fail gives 19 + its code (19
// write-protected, 21 not ready, 28 out of paper, 29 write fault, 30 read fault, 31 general
// failure). Critical errors go to interrupt 24h (pc/dos/critical.h); when the answer is
// ignore the call reports success: a read then delivers no bytes, a write counts its bytes as
// written, an open gives a handle that behaves like NUL. A full disk is no critical error:
// the write stores fewer bytes and says how many.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/dos/critical.h"
#include "pc/dos/directories.h"
#include "pc/dos/handles.h"
#include "pc/dos/paths.h"
#include "pc/dos/search.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

class Dos : public Machine::PartBase {
 public:
  using Access = dos::Access;
  using From = dos::From;

  Dos(Machine& m, const Config& cfg);
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // ---- files ---------------------------------------------------------------------------
  // Opens an existing file, or a device in any directory, any case, with or without ":" or
  // an extension: PRN, LPT1..LPT3 (to the printer service), NUL (takes everything, gives
  // nothing), CON (keyboard lines and the screen), AUX, COM1..COM4 (not ready: a critical
  // error at each read or write). A file whose read-only attribute is set opens for reading
  // only (5 otherwise).
  int Open(const std::string& path, Access access, int& handle) {
    return handles_.OpenOrCreate(path, access, false, handle);
  }
  // Creates a file (replacing one of that name) and opens it for reading and writing. A new
  // file gets the name as written; an existing one in another case is replaced instead. A
  // device name opens the device: no file is made.
  int Create(const std::string& path, int& handle) {
    return handles_.OpenOrCreate(path, Access::ReadWrite, true, handle);
  }
  int Read(int handle, void* buf, size_t n, size_t& done) {
    return handles_.Read(handle, buf, n, done);
  }
  // Writes n bytes; done < n when the disk is full. Writing 0 bytes cuts the file there.
  int Write(int handle, const void* buf, size_t n, size_t& done) {
    return handles_.Write(handle, buf, n, done);
  }
  // A part of a file copy: up to n bytes from `from` to `to`. Between two files on drives
  // without faults the kernel moves them (buf is left as it was). Otherwise, and for what the
  // kernel leaves (the end of the source, an error), one Read into buf of at most buf_size
  // bytes (up to the next multiple of buf_size from the start of the part) and, without a
  // read error, the Write of what it read, with their results, critical errors and full disk.
  void Copy(int from, int to, void* buf, size_t buf_size, size_t n, size_t& read, size_t& written,
            int& read_error, int& write_error) {
    handles_.Copy(from, to, buf, buf_size, n, read, written, read_error, write_error);
  }
  int Seek(int handle, int64_t offset, From from, int64_t& position) {
    return handles_.Seek(handle, offset, from, position);
  }
  int FileSize(int handle, int64_t& size) { return handles_.FileSize(handle, size); }
  int GetFileTime(int handle, uint16_t& time, uint16_t& date) {
    return handles_.GetFileTime(handle, time, date);
  }
  int Close(int handle) { return handles_.Close(handle); }

  // True when the last name of a path stands for a device (pc/dos/names.h).
  static bool IsDevice(const std::string& path) { return dos::DeviceOf(path) != dos::kNoDevice; }

  // ---- directories ------------------------------------------------------------------------
  // A device name is refused by Delete, Rename and MkDir (5).
  int Delete(const std::string& path) { return dirs_.Delete(path); }
  int Rename(const std::string& from, const std::string& to) { return dirs_.Rename(from, to); }
  int MkDir(const std::string& path) { return dirs_.MkDir(path); }
  int RmDir(const std::string& path) { return dirs_.RmDir(path); }
  // Changes the current directory of the drive the path names (not the current drive).
  int ChDir(const std::string& path) { return dirs_.ChDir(path); }
  // drive: 0 the current drive, 1 = A. The directory without drive and leading "\" (empty
  // for the root). 15 for an invalid drive.
  int GetCurrentDir(int drive, std::string& dir) { return dirs_.GetCurrentDir(drive, dir); }
  // A directory search; the mask may carry a drive and directories. 18 when nothing (more)
  // matches. Entries come as ".", ".." (in subdirectories), then in order of their names.
  int FindFirst(const std::string& mask, uint8_t attr, dos::SearchRec& rec) {
    return dirs_.FindFirst(mask, attr, rec);
  }
  int FindNext(dos::SearchRec& rec) { return dirs_.FindNext(rec); }

  // ---- drives ----------------------------------------------------------------------------
  int CurrentDrive() const { return ns_.current; }  // 0 = A
  // Makes a valid drive current; returns the number of logical drives either way.
  int SelectDrive(int drive);
  // The last drive DOS knows of: the last mapped letter, E: at least.
  int LogicalDrives() const;
  bool DriveValid(int drive) const { return ns_.Valid(drive); }  // 0 = A
  // drive: 0 the current drive, 1 = A. Bytes, or -1 for an invalid (or failed) drive.
  int64_t DiskSize(int drive);
  int64_t DiskFree(int drive);

  // ---- programs --------------------------------------------------------------------------
  // Runs a program file (its name with extension; no search along a path) with a parameter
  // text (split as pc/dos/exec.h tells), in the current directory of the current drive.
  int Exec(const std::string& program, const std::string& params);
  int LastExitCode() const { return last_exit_code_; }

  // ---- host side -------------------------------------------------------------------------
  // The host path a DOS path stands for (its directory must exist). 0 or an error code; 5
  // for a device, which has none.
  int HostPathOf(const std::string& dos_path, std::string& host);
  // The DOS path of a host path, empty when no drive holds it or DOS cannot see it.
  std::string DosPathOf(const std::string& host_path) { return ns_.DosPathOf(host_path); }
  // Settings that could not be honoured (a drive directory that does not exist ...).
  const std::vector<std::string>& Problems() const { return problems_; }

  // ---- faults for tests ------------------------------------------------------------------
  void SetWriteProtected(char letter, bool on);
  void SetNotReady(char letter, bool on);
  // Writes on that drive store at most `bytes` more bytes; a negative count lifts the limit.
  void SetDiskFullAfter(char letter, int64_t bytes);

  // Closes every file and starts again from the settings.
  void Reset();

 private:
  friend Dos& AttachDos(Machine& m, const Config& cfg);
  void Setup();
  void SetBiosBytes();
  void Int21(Regs& r);
  bool DiskBytes(int drive, int64_t& total, int64_t& free);

  Machine& m_;
  Config cfg_;
  dos::Namespace ns_;
  dos::Critical critical_{m_, ns_};
  dos::Handles handles_{m_, ns_, critical_};
  dos::Directories dirs_{m_, ns_, critical_};
  int last_exit_code_ = 0;
  int64_t clock_base_ns_ = 0;  // host local time (ns since 1970) when the machine started
  std::vector<std::string> problems_;
};

// The drives of a machine whose settings name none: C: the home directory, D: the host's root.
std::map<char, DriveSetting> DefaultDrives();

// Makes the DOS part, its interrupt 21h and default 24h vectors, and sets the floppy and
// fixed-disk bytes of the BIOS data area and 50h:04h from the drives. The current directory
// becomes cfg.start_dir (else the process's own) if a drive holds it.
Dos& AttachDos(Machine& m, const Config& cfg);

}  // namespace pc
