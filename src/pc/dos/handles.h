// DOS file handles: open, create, read, write, seek, size, date and close, on host files and
// on the devices: PRN, LPT1..LPT3 (bytes go to interrupt 17h), NUL, CON (the keyboard through
// interrupt 16h, the screen through the video service's teletype) and AUX, COM1..COM4 (the PC
// has no serial port: each read or write is a critical error "not ready" of a character
// device).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "pc/dos/critical.h"
#include "pc/dos/paths.h"
#include "pc/machine.h"

namespace pc::dos {

enum class Access { Read = 0, Write = 1, ReadWrite = 2 };
enum class From { Start = 0, Current = 1, End = 2 };

// The device a file name stands for, in any directory and case, with or without ":" or an
// extension: 0..2 LPT1..LPT3 (PRN is LPT1), 3 NUL, 4 CON, 5..8 COM1..COM4 (AUX is COM1),
// -1 none (pc/dos/names.h).
int DeviceOf(const std::string& path);

class Handles {
 public:
  static constexpr int kFirst = 5;  // 0..4 belong to the standard devices
  static constexpr int kCount = 250;

  Handles(Machine& m, Namespace& ns, Critical& critical) : m_(m), ns_(ns), critical_(critical) {}
  ~Handles() { CloseAll(); }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  int OpenOrCreate(const std::string& path, Access access, bool create, int& handle);
  int Read(int handle, void* buf, size_t n, size_t& done);
  int Write(int handle, const void* buf, size_t n, size_t& done);
  // Up to n bytes from `from` to `to` (pc::Dos::Copy).
  void Copy(int from, int to, void* buf, size_t buf_size, size_t n, size_t& read, size_t& written,
            int& read_error, int& write_error);
  int Seek(int handle, int64_t offset, From from, int64_t& position);
  int FileSize(int handle, int64_t& size);
  int GetFileTime(int handle, uint16_t& time, uint16_t& date);
  int Close(int handle);
  void CloseAll();

 private:
  enum class Kind { File, Printer, Null, Console, Serial };
  struct OpenFile {
    Kind kind = Kind::File;
    int fd = -1;
    int drive = 0;
    int printer = 0;
    Access access = Access::Read;
  };
  OpenFile* Find(int handle);
  // Bytes moved from file to file by the kernel (copy_file_range); stops early at the end of
  // the source or at any error, which the caller then meets on the ordinary path.
  size_t KernelCopy(const OpenFile& from, const OpenFile& to, size_t n);
  int NewHandle(const OpenFile& f, int& handle);
  int WritePrinter(OpenFile& f, const uint8_t* p, size_t n, size_t& done);
  int ReadConsole(uint8_t* p, size_t n, size_t& done);
  void WriteConsole(const uint8_t* p, size_t n);
  // A serial device that is not there: the critical error, and 0 when it is ignored.
  int SerialNotReady(bool write);

  Machine& m_;
  Namespace& ns_;
  Critical& critical_;
  std::map<int, OpenFile> files_;
  std::string console_line_;  // the rest of the line typed at the keyboard, not yet read
};

}  // namespace pc::dos
