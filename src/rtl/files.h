// Files of the run-time library: text files, typed files of fixed records and byte files on
// the virtual PC's DOS, and the directory procedures.
//
// With I/O checks on (the default) an error ends the program: RunError with the code. With
// them off the first error is kept for IOResult and every further file operation does
// nothing (Eof and Eoln then answer true) until IOResult is called.
//
// Codes: 2 file not found, 3 path not found, 4 too many open files, 5 access denied, 15
// invalid drive, 16 current directory, 17 not the same drive, 100 disk read error or read
// past the end, 101 disk write error (disk full), 102 file not assigned, 103 file not open,
// 104 not open for input, 105 not open for output, 106 invalid numeric format; critical
// errors that the handler failed: 150 write-protected, 152 drive not ready, 159 printer out
// of paper, 160 write fault, 161 read fault, 162 general failure.
//
// Text files end lines with CR LF; reading takes LF alone too and stops at Ctrl-Z (26).
// Both directions are buffered; written text reaches the file at Flush or Close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtl {

void SetIoChecks(bool on);
bool IoChecks();

// Turns the I/O checks off for a scope, so that file errors come back through IOResult instead
// of ending the program (a pending result is cleared first); the previous setting returns
// however the scope ends.
class IoChecksOff {
 public:
  IoChecksOff();
  ~IoChecksOff();
  IoChecksOff(const IoChecksOff&) = delete;
  IoChecksOff& operator=(const IoChecksOff&) = delete;

 private:
  bool was_;
};
// The code of the first error since the last call (0: none), and clears it.
int IOResult();
// Access with which Reset opens byte and record files: 0 read, 1 write, 2 read and write (the
// default, so a read-only file cannot be opened with it).
void SetFileMode(int mode);
int FileMode();
// I/O checks on, no error kept, file mode 2 (for tests).
void ResetFiles();

struct TextFile {
  enum class Mode { Closed, Input, Output };
  std::string name;
  bool assigned = false;
  Mode mode = Mode::Closed;
  int handle = -1;
  std::string buf;   // input: bytes read ahead; output: bytes not yet written
  size_t pos = 0;    // input: next byte of buf
  bool end = false;  // input: the file (or a Ctrl-Z) has been reached after buf
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes the handle (written text is not flushed: close the file first)
};

void Assign(TextFile& f, const std::string& name);
void Reset(TextFile& f);    // open for reading
void Rewrite(TextFile& f);  // create (replacing) for writing
void Append(TextFile& f);   // open for writing at the end (before a final Ctrl-Z)
// Reads a line of at most `max` characters; the rest of the line is skipped. At the end of
// the file the line is empty.
void ReadLn(TextFile& f, std::string& s, size_t max = 255);
void ReadLn(TextFile& f);  // skips the rest of the line
// Reads up to the line end (not past it), at most `max` characters.
void Read(TextFile& f, std::string& s, size_t max = 255);
// Reads an integer: blanks and line ends before it are skipped; "$" starts a hexadecimal
// one. 106 for a malformed number, 100 when the file ends before one.
void ReadInt(TextFile& f, long long& v);
void ReadLn(TextFile& f, long long& v);  // ReadInt, then the rest of the line is skipped
void WriteText(TextFile& f, const std::string& s);
void WriteLn(TextFile& f, const std::string& s = "");
bool Eof(TextFile& f);
bool Eoln(TextFile& f);
void Flush(TextFile& f);
void Close(TextFile& f);

struct ByteFile {
  std::string name;
  bool assigned = false;
  int handle = -1;
  ByteFile() = default;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ~ByteFile();
};

void Assign(ByteFile& f, const std::string& name);
void Reset(ByteFile& f);    // open with FileMode()
void Rewrite(ByteFile& f);  // create (replacing), read and write
// done: the bytes moved; without it, fewer than n is error 100 (read) or 101 (write).
void BlockRead(ByteFile& f, void* buf, size_t n, size_t* done = nullptr);
void BlockWrite(ByteFile& f, const void* buf, size_t n, size_t* done = nullptr);
int64_t FileSize(ByteFile& f);
int64_t FilePos(ByteFile& f);
void Seek(ByteFile& f, int64_t pos);
bool Eof(ByteFile& f);
void Close(ByteFile& f);

// A file of records of one fixed size. Reads and writes are buffered.
struct RecordFile {
  explicit RecordFile(size_t record_size) : size(record_size ? record_size : 1) {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();
  const size_t size;
  std::string name;
  bool assigned = false;
  int handle = -1;
  int64_t pos = 0;      // current record
  std::string pending;  // records written but not yet stored, from record `pending_at`
  int64_t pending_at = 0;
  std::string cache;  // records read ahead, from record `cache_at`
  int64_t cache_at = 0;
};

void Assign(RecordFile& f, const std::string& name);
void Reset(RecordFile& f);
void Rewrite(RecordFile& f);
void Read(RecordFile& f, void* record);  // 100 past the end
void Write(RecordFile& f, const void* record);
int64_t FileSize(RecordFile& f);  // in records
int64_t FilePos(RecordFile& f);
void Seek(RecordFile& f, int64_t record);
bool Eof(RecordFile& f);
void Close(RecordFile& f);

// Directory procedures. ChDir with a drive letter also makes that drive current.
void Erase(const std::string& name);
void RenameFile(const std::string& from, const std::string& to);
void ChDir(const std::string& path);
void MkDir(const std::string& path);
void RmDir(const std::string& path);
// The current directory of a drive (0 the current one, 1 = A) with drive and "\": "C:\HELP".
std::string GetDir(int drive = 0);

}  // namespace rtl
