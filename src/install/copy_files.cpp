#include "install/copy_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "install/dos_calls.h"
#include "install/steps.h"
#include "install/texts.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/halt.h"
#include "rtl/temp_file.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace install {

namespace {

CopyState g_copy;

constexpr const char* kCopyTempStem = "INSTALL";  // INSTALL.$$$ or the first free INSTALL.$nn

constexpr size_t kStepsAtOnce = 64;  // 2.5 MiB moved by the kernel in one go

constexpr uint32_t kEquipmentByte = 0x410;     // 40h:10h
constexpr uint32_t kSingleFloppyByte = 0x504;  // 50h:04h

void NormalColours() {
  uilib::SetTextColour(Install().InstallTextColour);
  uilib::SetTextBackground(Install().InstallBackColour);
}

// A DOS file handle that is closed however the copy ends (an Abort in the critical-error box
// unwinds through here).
class OpenHandle {
 public:
  OpenHandle() = default;
  ~OpenHandle() { Close(); }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  int& handle() { return h_; }
  void Close() {
    if (h_ >= 0) DosPart().Close(h_);
    h_ = -1;
  }

 private:
  int h_ = -1;
};

// Fills the bar up to `cells` (columns 24 to 23 + cells of row 3); `shown` cells are there
// already and are not written again.
void ShowProgress(int cells, int& shown) {
  if (cells <= shown) return;
  std::string more;
  for (int i = shown; i < cells; ++i) more += Texts().progress_cell;
  uilib::WriteAt(24 + shown, 3, more);
  shown = cells;
}

// The target names the source file itself (a target directory that is the source directory):
// creating it would empty the source.
bool SameFile(const std::string& source, const std::string& target) {
  std::string a, b;
  struct stat sa, sb;
  pc::Dos& dos = DosPart();
  return dos.HostPathOf(source, a) == 0 && dos.HostPathOf(target, b) == 0 &&
         stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Copies one found entry; `ran_out` tells that the search had no entry left when it was
// reached (a pattern that matches only directories). `step_files` are the names the step
// copies: the temporary file takes none of them.
void CopyEntry(const std::string& source_dir, const pc::dos::FoundEntry& entry,
               const std::string& target_dir, bool ran_out,
               const std::vector<std::string>& step_files) {
  pc::Dos& dos = DosPart();
  uilib::WriteAt(24, 2, entry.name + "  " + std::to_string(entry.size) + std::string(13, ' '));
  uilib::WriteAt(23, 3, Texts().progress_frame);
  uilib::WriteAt(24, 3, Texts().progress_empty);

  OpenHandle source, target;
  int shown = 0;
  // Source files are opened for reading only, so that read-only files copy too.
  if (ran_out || dos.Open(source_dir + entry.name, pc::Dos::Access::Read, source.handle()) != 0)
    InstallErrorScreen(1);
  const std::string target_name = target_dir + entry.name;
  Copy().CellsShown.clear();
  if (SameFile(source_dir + entry.name, target_name)) {
    ShowProgress(20, shown);  // already in place
    Copy().CellsShown.push_back(20);
    return;
  }
  // The copy goes to a temporary file that replaces the target only once it is complete, so
  // that a failed copy leaves an older file of that name as it was. The source still holds
  // the contents, so every failure removes the temporary file; an end of the program in the
  // middle of the copy (Abort in the critical-error box) removes it in an exit procedure.
  rtl::TempFile temp(target_name, kCopyTempStem, step_files);
  if (!temp.ok() || dos.Create(temp.name(), target.handle()) != 0) InstallErrorScreen(1);
  temp.Created();
  const auto give_up = [&] {
    target.Close();
    temp.Remove();
    InstallErrorScreen(1);
  };

  uint8_t* buffer = Copy().CopyBuffer.data();
  uint64_t copied = 0;
  for (;;) {
    // Up to kStepsAtOnce steps of 40960 bytes at once where the kernel moves the bytes, one
    // step (a read of up to 40960 bytes and the write of what was read) otherwise; the bar
    // goes on by each step made.
    size_t n = 0, w = 0;
    int read_error = 0, write_error = 0;
    dos.Copy(source.handle(), target.handle(), buffer, kCopyBufferSize,
             kCopyBufferSize * kStepsAtOnce, n, w, read_error, write_error);
    size_t left = n;
    do {
      const size_t step = std::min(left, kCopyBufferSize);
      copied += step;
      left -= step;
      const int cells = ProgressCells(copied, entry.size);
      ShowProgress(cells, shown);
      Copy().CellsShown.push_back(cells);
    } while (left > 0);
    if (read_error || write_error) give_up();
    // The target disk is full: an incomplete file must not pass for an installed one.
    if (w != n) give_up();
    if (n == 0) break;
  }
  target.Close();
  source.Close();
  // No temporary file: its creation was answered Ignore in the critical-error box and the
  // copy went nowhere, as it would have without one; the older target stays.
  pc::dos::SearchRec found;
  if (dos.FindFirst(temp.name(), 0, found) != 0) return;
  const int gone = dos.Delete(target_name);
  if (gone != 0 && gone != 2) give_up();  // an older target that cannot be replaced
  // A target DOS cannot write (a link that leads out of the drive) refuses the rename.
  if (dos.Rename(temp.name(), target_name) != 0) give_up();
  temp.Keep();
}

// The names of the files a pattern copies, in the order of the search.
std::vector<std::string> StepFiles(const std::string& mask) {
  pc::Dos& dos = DosPart();
  std::vector<std::string> names;
  pc::dos::SearchRec rec;
  for (int e = dos.FindFirst(mask, pc::dos::kAnyFile, rec); e == 0; e = dos.FindNext(rec))
    if (rec.attr != pc::dos::kDirectory) names.push_back(rec.name);
  return names;
}

}  // namespace

CopyState& Copy() {
  return g_copy;
}
void ResetCopyState() {
  g_copy.CopyBuffer.fill(0);
  g_copy.CellsShown.clear();
}

int ProgressCells(uint64_t copied, uint64_t size) {
  if (size == 0) return 20;
  // copied / size * 20, halves rounded up; never more than the bar holds.
  const uint64_t cells = (copied * 40 + size) / (2 * size);
  return static_cast<int>(std::min<uint64_t>(cells, 20));
}

bool DriveAvailable(char letter) {
  int d = -1;
  if (letter >= 'A' && letter <= 'Z') d = letter - 'A';
  if (letter >= 'a' && letter <= 'z') d = letter - 'a';
  if (d < 0) return false;
  pc::Machine& m = pc::M();
  const int floppies = ((m.Peek8(kEquipmentByte) >> 6) & 3) + 1;
  const uint8_t stands_for = m.Peek8(kSingleFloppyByte);
  if (floppies == 1 && ((d == 1 && stands_for == 0) || (d == 0 && stands_for == 1))) return false;
  pc::Regs r;
  r.ax = 0x3600;  // disk size
  r.set_dl(static_cast<uint8_t>(d + 1));
  m.Int(0x21, r);
  return r.ax != 0xFFFF;
}

void MakePath(const std::string& path_in) {
  uilib::CursorOff();
  const std::string remembered = CurrentPath();
  std::string path = path_in;
  const size_t first = path.find('\\');
  bool failed = first == std::string::npos;
  if (!failed) {
    const long n = std::count(path.begin(), path.end(), '\\') - 1;
    failed = ChangeDir(path.substr(0, first + 1)) != 0;
    path.erase(0, first + 1);
    // Stops at the first directory that cannot be made, so nothing is created elsewhere.
    for (long i = 0; i < n && !failed; ++i) {
      const size_t cut = path.find('\\');
      const std::string name = path.substr(0, cut);
      if (ChangeDir(name) != 0) failed = MakeDir(name) != 0 || ChangeDir(name) != 0;
      path.erase(0, cut + 1);
    }
  }
  if (ChangeDir(remembered) != 0) failed = true;
  if (failed) InstallErrorScreen(2);
  uilib::CursorOn();
}

void CopyFiles(const std::string& source_dir, const std::string& pattern_in,
               const std::string& target_dir) {
  uilib::CursorOff();
  std::string source = source_dir;
  if (source.empty() || source.back() != '\\') source += '\\';
  std::string pattern = pattern_in;
  if (!pattern.empty() && pattern[0] == '\\') pattern.erase(0, 1);
  for (size_t cut; (cut = pattern.find('\\')) != std::string::npos;) {
    source += pattern.substr(0, cut + 1);
    pattern.erase(0, cut + 1);
  }

  pc::Dos& dos = DosPart();
  pc::dos::SearchRec rec;
  if (dos.FindFirst(source + pattern, pc::dos::kAnyFile, rec) != 0) return;
  bool more = true;
  if (rec.name == ".") more = dos.FindNext(rec) == 0;
  if (more && rec.name == "..") more = dos.FindNext(rec) == 0;
  while (more && rec.attr == pc::dos::kDirectory) more = dos.FindNext(rec) == 0;
  const std::vector<std::string> step_files = StepFiles(source + pattern);
  CopyEntry(source, rec, target_dir, !more, step_files);
  for (;;) {
    do {
      if (dos.FindNext(rec) != 0) return;
    } while (rec.attr == pc::dos::kDirectory);
    CopyEntry(source, rec, target_dir, false, step_files);
  }
}

void InstallErrorScreen(int kind) {
  const InstallTexts& t = Texts();
  uilib::CursorOn();
  uilib::OpenWindow(15, 10, 65, 16, 1, "");
  NormalColours();
  uilib::ClearWindow();
  uilib::WriteAt(2, 2, t.error_heading);
  uilib::WriteAt(2, 3, kind == 1 ? t.copy_error : t.dir_error);
  uilib::WriteAt(2, 4, t.key_prompt);
  if (uilib::ReadKey() == 0) uilib::ReadKey();  // the second half of an extended key
  uilib::CloseWindow();
  rtl::Halt(1);
}

}  // namespace install
