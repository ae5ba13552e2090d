/*
 * Gives programs text, byte and record files plus directory calls on top of the machine's DOS
 * part, with errors kept in one shared state. Opens, reads, writes and closes first ask Blocked
 * whether an unfetched error stands, then check the file's own state, and report failures through
 * Fail. With I/O checks on a failure ends the program; with them off it waits for IOResult. Text
 * output and record writes collect in memory and reach DOS when the buffer fills, on Close, on a
 * text file's Flush, or when a record operation needs them stored.
 */
#include "rtl/files.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pc/dos/dos.h"
#include "rtl/halt.h"
#include "rtl/numbers.h"

namespace rtl {

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 26;

// Shared by all files of the program. file_mode stays within 0..2 because ResetAccess casts it
// straight to a DOS access value.
struct FilesState {
  bool io_checks = true;
  int io_result = 0;
  int file_mode = 2;
};

FilesState g_files;

pc::Dos* DosPart() {
  return pc::HasMachine() ? pc::M().Part<pc::Dos>() : nullptr;
}

// The run-time code of a DOS error: critical errors that were failed (19..31) become 150..162.
int RunTimeCode(int dos) {
  // DOS error 19 becomes 150 and 31 becomes 162; other codes, such as 2, pass unchanged.
  return dos >= 19 && dos <= 31 ? 150 + dos - 19 : dos;
}

// Records an error (code != 0): ends the program with I/O checks on. True when there was one.
bool Fail(int code) {
  // Code 0 is no error, so callers can pass a result straight in. Of several errors, the first is
  // kept until IOResult fetches it.
  if (code == 0) return false;
  if (g_files.io_checks) RunError(code);
  if (g_files.io_result == 0) g_files.io_result = code;
  return true;
}

bool FailDos(int dos) {
  return Fail(RunTimeCode(dos));
}

// With checks off, an error not yet fetched by IOResult stops every file operation.
bool Blocked() {
  return !g_files.io_checks && g_files.io_result != 0;
}

pc::Dos* DosOrFail() {
  pc::Dos* d = DosPart();
  if (!d) Fail(3);
  return d;
}

// Reports nothing and writes no buffered data, so a file's last output is kept when Close stores
// it first. A handle of -1 marks the closed state, which makes a second call do nothing.
void CloseHandle(int& handle) {
  if (handle < 0) return;
  if (pc::Dos* d = DosPart()) d->Close(handle);
  handle = -1;
}

// Opens `name` into handle; create replaces. False after an error (already reported).
bool OpenHandle(const std::string& name, bool assigned, int& handle, bool create,
                pc::Dos::Access access) {
  if (Blocked()) return false;
  if (!assigned) return Fail(102), false;
  CloseHandle(handle);
  pc::Dos* d = DosOrFail();
  if (!d) return false;
  const int err = create ? d->Create(name, handle) : d->Open(name, access, handle);
  if (err) handle = -1;
  return !FailDos(err);
}

// ---- text input ---------------------------------------------------------------------------

// The next byte of an input text file, or -1 at its end (a Ctrl-Z ends it too).
int Peek(TextFile& f) {
  if (f.pos >= f.buf.size()) {
    if (f.end) return -1;
    f.buf.resize(kBufferSize);
    f.pos = 0;
    size_t done = 0;
    const int err = DosPart()->Read(f.handle, f.buf.data(), f.buf.size(), done);
    f.buf.resize(done);
    if (err || done == 0) {
      // Set on a read error as well, so the error is reported once and later calls give -1.
      f.end = true;
      FailDos(err ? err : 0);
      return -1;
    }
  }
  const char c = f.buf[f.pos];
  if (c == kCtrlZ) {
    f.end = true;
    // Cutting the buffer at the Ctrl-Z leaves pos at its end, so later calls take the branch above
    // and return -1 again.
    f.buf.resize(f.pos);
    return -1;
  }
  return static_cast<unsigned char>(c);
}

// Fail returns true for a nonzero code, so the !Fail results here are false. A closed file gives
// 103, one open for output 104.
bool CheckInput(TextFile& f) {
  if (Blocked()) return false;
  if (f.mode != TextFile::Mode::Closed && !DosPart()) return !Fail(103);
  if (f.mode == TextFile::Mode::Input) return true;
  return !Fail(f.mode == TextFile::Mode::Closed ? 103 : 104);
}

bool CheckOutput(TextFile& f) {
  if (Blocked()) return false;
  if (f.mode != TextFile::Mode::Closed && !DosPart()) return !Fail(103);
  if (f.mode == TextFile::Mode::Output) return true;
  return !Fail(f.mode == TextFile::Mode::Closed ? 103 : 105);
}

// Takes CR LF, a lone CR or a lone LF as one line end. The Peek between the two bytes finds an LF
// that falls into the next buffer.
void SkipLineEnd(TextFile& f) {
  const int c = Peek(f);
  if (c == '\r') {
    ++f.pos;
    if (Peek(f) == '\n') ++f.pos;
  } else if (c == '\n') {
    ++f.pos;
  }
}

// Reads up to the line end; keeps the first max characters.
void ReadToLineEnd(TextFile& f, std::string& s, size_t max) {
  s.clear();
  for (int c = Peek(f); c >= 0 && c != '\r' && c != '\n'; c = Peek(f)) {
    // Take the run of ordinary bytes in the buffer at once.
    size_t end = f.pos;
    while (end < f.buf.size() && f.buf[end] != '\r' && f.buf[end] != '\n' && f.buf[end] != kCtrlZ)
      ++end;
    // Characters past max are dropped but still consumed: with max 3, "abcdef" gives "abc" and pos
    // ends on the line end. A run holds at least the byte Peek returned, so the loop advances.
    if (s.size() < max) s.append(f.buf, f.pos, std::min(end - f.pos, max - s.size()));
    f.pos = end;
  }
}

// Writes the buffered text; the run-time code of a failure, or 0.
int FlushText(TextFile& f) {
  if (f.buf.empty()) return 0;
  size_t done = 0;
  const int err = DosPart()->Write(f.handle, f.buf.data(), f.buf.size(), done);
  const size_t wanted = f.buf.size();
  // Cleared even after a failure, so the same text is not written twice. A short write gives 101.
  f.buf.clear();
  return err ? RunTimeCode(err) : done < wanted ? 101 : 0;
}

}  // namespace

void SetIoChecks(bool on) {
  g_files.io_checks = on;
}
bool IoChecks() {
  return g_files.io_checks;
}
int IOResult() {
  const int r = g_files.io_result;
  g_files.io_result = 0;
  return r;
}
void SetFileMode(int mode) {
  g_files.file_mode = std::clamp(mode, 0, 2);
}
int FileMode() {
  return g_files.file_mode;
}
void ResetFiles() {
  g_files = FilesState{};
}

// ---- text files -------------------------------------------------------------------------------

TextFile::~TextFile() {
  CloseHandle(handle);
}

void Assign(TextFile& f, const std::string& name) {
  CloseHandle(f.handle);
  f.name = name;
  f.assigned = true;
  f.mode = TextFile::Mode::Closed;
  f.buf.clear();
}

void Reset(TextFile& f) {
  f.mode = TextFile::Mode::Closed;
  if (!OpenHandle(f.name, f.assigned, f.handle, false, pc::Dos::Access::Read)) return;
  f.mode = TextFile::Mode::Input;
  f.buf.clear();
  f.pos = 0;
  f.end = false;
}

void Rewrite(TextFile& f) {
  f.mode = TextFile::Mode::Closed;
  if (!OpenHandle(f.name, f.assigned, f.handle, true, pc::Dos::Access::ReadWrite)) return;
  f.mode = TextFile::Mode::Output;
  f.buf.clear();
}

void Append(TextFile& f) {
  f.mode = TextFile::Mode::Closed;
  if (!OpenHandle(f.name, f.assigned, f.handle, false, pc::Dos::Access::ReadWrite)) return;
  pc::Dos& d = *DosPart();
  int64_t size = 0, at = 0;
  d.FileSize(f.handle, size);
  // A Ctrl-Z in the last 128 bytes marks the end of the text: cut the file there.
  const int64_t tail = std::min<int64_t>(size, 128);
  std::string last(static_cast<size_t>(tail), '\0');
  size_t done = 0;
  d.Seek(f.handle, size - tail, pc::Dos::From::Start, at);
  d.Read(f.handle, last.data(), last.size(), done);
  const size_t z = last.find(kCtrlZ);
  // With size 300 the tail starts at 172, and a Ctrl-Z at its index 100 gives end 272. Without
  // one, writing goes on at the file's size.
  const int64_t end = z == std::string::npos ? size : size - tail + static_cast<int64_t>(z);
  int err = d.Seek(f.handle, end, pc::Dos::From::Start, at);
  // In DOS a write of zero bytes cuts the file at the current position, so this must follow the
  // Seek.
  if (!err && end < size) err = d.Write(f.handle, "", 0, done);
  if (FailDos(err)) return;
  f.mode = TextFile::Mode::Output;
  f.buf.clear();
}

void ReadLn(TextFile& f, std::string& s, size_t max) {
  s.clear();
  if (!CheckInput(f)) return;
  ReadToLineEnd(f, s, max);
  SkipLineEnd(f);
}

void ReadLn(TextFile& f) {
  std::string rest;
  ReadLn(f, rest, 0);
}

void Read(TextFile& f, std::string& s, size_t max) {
  s.clear();
  // The line end stays unread: a further Read gives an empty string until ReadLn steps over it.
  if (CheckInput(f)) ReadToLineEnd(f, s, max);
}

void ReadInt(TextFile& f, long long& v) {
  v = 0;
  if (!CheckInput(f)) return;
  int c = Peek(f);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    ++f.pos;
    c = Peek(f);
  }
  if (c < 0) {
    Fail(100);
    return;
  }
  std::string token;
  while (c >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
    token += static_cast<char>(c);
    ++f.pos;
    c = Peek(f);
  }
  if (!ParseIntToken(token, v)) Fail(106);
}

void ReadLn(TextFile& f, long long& v) {
  // With checks off a failed ReadInt blocks the ReadLn after it, so the rest of the line stays
  // unread until IOResult is called.
  ReadInt(f, v);
  ReadLn(f);
}

void WriteText(TextFile& f, const std::string& s) {
  if (!CheckOutput(f)) return;
  f.buf += s;
  // The buffer may pass 64 KB by the length of s. A failed write surfaces here, at Flush or at
  // Close, not at the call that added the text.
  if (f.buf.size() >= kBufferSize) Fail(FlushText(f));
}

void WriteLn(TextFile& f, const std::string& s) {
  if (!CheckOutput(f)) return;
  f.buf += s;
  f.buf += "\r\n";
  if (f.buf.size() >= kBufferSize) Fail(FlushText(f));
}

bool Eof(TextFile& f) {
  if (!CheckInput(f)) return true;
  return Peek(f) < 0;
}

bool Eoln(TextFile& f) {
  if (!CheckInput(f)) return true;
  const int c = Peek(f);
  return c < 0 || c == '\r' || c == '\n';
}

void Flush(TextFile& f) {
  if (CheckOutput(f)) Fail(FlushText(f));
}

void Close(TextFile& f) {
  if (Blocked()) return;
  if (f.mode == TextFile::Mode::Closed || !DosPart()) {
    Fail(103);
    return;
  }
  // The handle is closed even when the flush failed, and the flush error is then reported in place
  // of the close error.
  const int flushed = f.mode == TextFile::Mode::Output ? FlushText(f) : 0;
  const int err = DosPart()->Close(f.handle);
  f.handle = -1;
  f.mode = TextFile::Mode::Closed;
  f.buf.clear();
  if (!Fail(flushed)) FailDos(err);
}

// ---- byte files --------------------------------------------------------------------------------

namespace {

pc::Dos::Access ResetAccess() {
  return static_cast<pc::Dos::Access>(g_files.file_mode);
}

bool CheckOpen(int handle) {
  if (Blocked()) return false;
  return (handle >= 0 && DosPart()) || !Fail(103);
}

int64_t Position(int handle) {
  int64_t at = 0;
  FailDos(DosPart()->Seek(handle, 0, pc::Dos::From::Current, at));
  return at;
}

int64_t Size(int handle) {
  int64_t size = 0;
  FailDos(DosPart()->FileSize(handle, size));
  return size;
}

}  // namespace

ByteFile::~ByteFile() {
  CloseHandle(handle);
}

void Assign(ByteFile& f, const std::string& name) {
  CloseHandle(f.handle);
  f.name = name;
  f.assigned = true;
}

void Reset(ByteFile& f) {
  OpenHandle(f.name, f.assigned, f.handle, false, ResetAccess());
}

void Rewrite(ByteFile& f) {
  OpenHandle(f.name, f.assigned, f.handle, true, pc::Dos::Access::ReadWrite);
}

void BlockRead(ByteFile& f, void* buf, size_t n, size_t* done) {
  size_t got = 0;
  if (done) *done = 0;
  if (!CheckOpen(f.handle)) return;
  if (FailDos(DosPart()->Read(f.handle, buf, n, got))) return;
  // With done given, a short count is a result and no error: 512 bytes asked with 200 left give
  // 200. Without it the same read gives error 100.
  if (done)
    *done = got;
  else if (got < n)
    Fail(100);
}

void BlockWrite(ByteFile& f, const void* buf, size_t n, size_t* done) {
  size_t put = 0;
  if (done) *done = 0;
  if (!CheckOpen(f.handle)) return;
  if (FailDos(DosPart()->Write(f.handle, buf, n, put))) return;
  if (done)
    *done = put;
  else if (put < n)
    Fail(101);
}

int64_t FileSize(ByteFile& f) {
  return CheckOpen(f.handle) ? Size(f.handle) : 0;
}
int64_t FilePos(ByteFile& f) {
  return CheckOpen(f.handle) ? Position(f.handle) : 0;
}

void Seek(ByteFile& f, int64_t pos) {
  int64_t at = 0;
  if (CheckOpen(f.handle)) FailDos(DosPart()->Seek(f.handle, pos, pc::Dos::From::Start, at));
}

bool Eof(ByteFile& f) {
  if (!CheckOpen(f.handle)) return true;
  return Position(f.handle) >= Size(f.handle);
}

void Close(ByteFile& f) {
  if (!CheckOpen(f.handle)) return;
  const int err = DosPart()->Close(f.handle);
  f.handle = -1;
  FailDos(err);
}

// ---- record files ------------------------------------------------------------------------------

namespace {

// Stores the records written since the last store; the run-time code of a failure, or 0.
int StorePending(RecordFile& f) {
  if (f.pending.empty()) return 0;
  pc::Dos& d = *DosPart();
  int64_t at = 0;
  size_t done = 0;
  // Taken out of f before the write, so a failed batch is not tried again. clear() gives the
  // moved-from string a defined state.
  const std::string data = std::move(f.pending);
  f.pending.clear();
  int err = d.Seek(f.handle, f.pending_at * static_cast<int64_t>(f.size), pc::Dos::From::Start, at);
  if (!err) err = d.Write(f.handle, data.data(), data.size(), done);
  return err ? RunTimeCode(err) : done < data.size() ? 101 : 0;
}

bool OpenRecords(RecordFile& f, bool create) {
  f.pending.clear();
  f.cache.clear();
  f.pos = 0;
  return OpenHandle(f.name, f.assigned, f.handle, create,
                    create ? pc::Dos::Access::ReadWrite : ResetAccess());
}

}  // namespace

RecordFile::~RecordFile() {
  CloseHandle(handle);
}

void Assign(RecordFile& f, const std::string& name) {
  CloseHandle(f.handle);
  f.name = name;
  f.assigned = true;
}

void Reset(RecordFile& f) {
  OpenRecords(f, false);
}
void Rewrite(RecordFile& f) {
  OpenRecords(f, true);
}

void Read(RecordFile& f, void* record) {
  // Pending records go to the file first, so a read sees what was just written.
  if (!CheckOpen(f.handle) || Fail(StorePending(f))) return;
  const int64_t cached = static_cast<int64_t>(f.cache.size() / f.size);
  // The cache covers records cache_at up to cache_at + cached - 1. A refill with records of 100
  // bytes asks for 655 of them, 65500 bytes; a record larger than the buffer is read singly.
  if (f.pos < f.cache_at || f.pos >= f.cache_at + cached) {
    // Read ahead as many whole records as the buffer holds.
    f.cache.assign(std::max<size_t>(1, kBufferSize / f.size) * f.size, '\0');
    f.cache_at = f.pos;
    int64_t at = 0;
    size_t done = 0;
    pc::Dos& d = *DosPart();
    int err = d.Seek(f.handle, f.pos * static_cast<int64_t>(f.size), pc::Dos::From::Start, at);
    if (!err) err = d.Read(f.handle, f.cache.data(), f.cache.size(), done);
    // Drops a partial record at the end: 250 bytes read with size 100 leave 200. Less than one
    // whole record leaves nothing and gives error 100.
    f.cache.resize(done - done % f.size);
    if (FailDos(err)) return;
    if (f.cache.empty()) {
      Fail(100);
      return;
    }
  }
  std::memcpy(record, f.cache.data() + (f.pos - f.cache_at) * f.size, f.size);
  ++f.pos;
}

void Write(RecordFile& f, const void* record) {
  if (!CheckOpen(f.handle)) return;
  // The cached copy could be out of date after this write.
  f.cache.clear();
  // The batch must stay consecutive: with three records pending from 10, the next has to be 13.
  // After a Seek elsewhere the batch is stored and a new one starts.
  if (!f.pending.empty() &&
      f.pending_at + static_cast<int64_t>(f.pending.size() / f.size) != f.pos) {
    if (Fail(StorePending(f))) return;
  }
  if (f.pending.empty()) f.pending_at = f.pos;
  f.pending.append(static_cast<const char*>(record), f.size);
  ++f.pos;
  if (f.pending.size() >= kBufferSize) Fail(StorePending(f));
}

int64_t FileSize(RecordFile& f) {
  if (!CheckOpen(f.handle) || Fail(StorePending(f))) return 0;
  return Size(f.handle) / static_cast<int64_t>(f.size);
}

int64_t FilePos(RecordFile& f) {
  return CheckOpen(f.handle) ? f.pos : 0;
}

void Seek(RecordFile& f, int64_t record) {
  // Moves the record position alone and makes no DOS seek; Read and StorePending work out the byte
  // offset later. Negative numbers become 0.
  if (CheckOpen(f.handle)) f.pos = std::max<int64_t>(record, 0);
}

bool Eof(RecordFile& f) {
  if (!CheckOpen(f.handle)) return true;
  // FileSize stores the pending records, so they count here. It gives 0 after a failure, which
  // makes this true and ends a reading loop.
  return f.pos >= FileSize(f);
}

void Close(RecordFile& f) {
  if (!CheckOpen(f.handle)) return;
  const int stored = StorePending(f);
  const int err = DosPart()->Close(f.handle);
  f.handle = -1;
  f.cache.clear();
  if (!Fail(stored)) FailDos(err);
}

// ---- directories
// ---------------------------------------------------------------------------------

void Erase(const std::string& name) {
  if (Blocked()) return;
  if (pc::Dos* d = DosOrFail()) FailDos(d->Delete(name));
}

void RenameFile(const std::string& from, const std::string& to) {
  if (Blocked()) return;
  if (pc::Dos* d = DosOrFail()) FailDos(d->Rename(from, to));
}

void ChDir(const std::string& path) {
  if (Blocked()) return;
  pc::Dos* d = DosOrFail();
  if (!d) return;
  // Kept because the drive is switched before the directory is tried; a failed ChDir then goes
  // back to it.
  const int before = d->CurrentDrive();
  if (path.size() >= 2 && path[1] == ':') {
    const int drive = (path[0] | 0x20) - 'a';
    if (!d->DriveValid(drive)) {
      Fail(15);
      return;
    }
    d->SelectDrive(drive);
  }
  const int err = d->ChDir(path);
  if (err) d->SelectDrive(before);
  FailDos(err);
}

void MkDir(const std::string& path) {
  if (Blocked()) return;
  if (pc::Dos* d = DosOrFail()) FailDos(d->MkDir(path));
}

void RmDir(const std::string& path) {
  if (Blocked()) return;
  if (pc::Dos* d = DosOrFail()) FailDos(d->RmDir(path));
}

std::string GetDir(int drive) {
  pc::Dos* d = DosPart();
  // Drive 0 means the current one and 1 is A, so drive 3 gives letter 2, or "C:". Without a DOS
  // part drive 0 falls back to C. GetCurrentDir is given the number counted from 1, hence letter +
  // 1.
  const int letter = drive == 0 ? (d ? d->CurrentDrive() : 2) : drive - 1;
  std::string dir;
  if (d && d->GetCurrentDir(letter + 1, dir) != 0) dir.clear();
  return std::string(1, static_cast<char>('A' + letter)) + ":\\" + dir;
}

IoChecksOff::IoChecksOff() : was_(IoChecks()) {
  SetIoChecks(false);
  // Discards an older error, which would otherwise block the file operations in this scope.
  IOResult();
}

IoChecksOff::~IoChecksOff() {
  SetIoChecks(was_);
}

}  // namespace rtl
