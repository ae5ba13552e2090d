/*
 * Lets the user pick a file from a list of directories, files, drives and a mask entry, and runs
 * the load and store commands. ChooseFile loops over BuildFileList, which fills the shared pick
 * list from DOS searches and returns the text of the chosen entry. That text alone tells
 * ChooseFile whether to change directory or drive, edit the mask or finish. DetectDrives has to
 * run before drives can be listed, because BuildFileList reads its table and count from the same
 * shared state. The library's Escaped flag carries a cancel through all of these functions.
 */
#include "display/file_chooser.h"

#include <algorithm>
#include <memory>

#include "analyser/capture_file.h"
#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/overview.h"
#include "display/traces.h"
#include "pc/bios_data.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/heap.h"
#include "rtl/numbers.h"
#include "rtl/text.h"
#include "uilib/editor_graphic.h"
#include "uilib/editors.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/pick_list.h"
#include "uilib/services.h"
#include "uilib/text_helpers.h"
#include "uilib/window_stack.h"

namespace display {

namespace {

FileChooserState g_chooser;

// Room for an 8.3 name: 8 + 1 + 3 characters. The entry builders write this field from the second
// character on and NameField reads it back from there, so both sides depend on the same width.
constexpr size_t kNameField = 12;
constexpr size_t kTitlePath = 25;
constexpr size_t kMaskMax = 255;
const std::string kBar = "\xB3";  // the box-drawing vertical line
// ChooseFile recognises the kind of an entry by searching for these marks, so they must stay
// identical to the texts inside the entry builders. DOS file names cannot contain <, > or *, so a
// file entry does not match.
constexpr const char* kDirMark = "< DIR >";
constexpr const char* kDriveMark = "> DRIVE <";
constexpr const char* kFunctionMark = "* Function *";

enum class Group { Directory, File, Other };

// The entries of one listing: stored in PickItems, each directory and file moved to its
// place among the earlier ones of its group.
struct Listing {
  // The next free slot, counted from 1; slot 0 of groups stays unused, hence the extra element.
  int next = 1;
  Group groups[uilib::kPickMax + 1] = {};

  void Add(const std::string& text, Group group) {
    // A failed entry is dropped without advancing next, so the list stays usable with what was
    // stored before it.
    if (rtl::MemAvail() < kEntryMinHeap || next > uilib::kPickMax ||
        !uilib::SetPickItem(next, text)) {
      g_chooser.out_of_memory = true;
      uilib::Beep(10);
      return;
    }
    uilib::PickState& p = uilib::Pick();
    int i = next;
    groups[i] = group;
    // Byte-wise comparison, as the texts are code page 437.
    const auto greater = [](const std::string& a, const std::string& b) {
      // Compares b with a, so true means a sorts after b. The unsigned cast puts cp437 letters
      // above 127 behind ASCII: 0x84 counts as 132 and follows 'z' (122), where a signed char
      // would put it first.
      return std::lexicographical_compare(
          b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    };
    // An insertion sort that stops at the first neighbour of another group, so directories stay
    // ahead of files. This relies on the caller adding each group in one run. Swaps stay inside
    // one group, so groups needs no swapping, and Other entries keep the order they were added in.
    while (group != Group::Other && i > 1 && groups[i - 1] == group &&
           greater(p.PickItems[i - 1], p.PickItems[i])) {
      std::swap(p.PickItems[i - 1], p.PickItems[i]);
      --i;
    }
    ++next;
  }
};

bool Contains(const std::string& s, const char* what) {
  return s.find(what) != std::string::npos;
}

// The name field of an entry (characters 2..13).
std::string NameField(const std::string& entry) {
  // The entry must not be empty: substr(1) throws on an empty string.
  return rtl::Fit(entry.substr(1), kNameField);
}

// ChDir without ending the program on an error; the DOS error code, 0 when done.
int TryChDir(const std::string& path) {
  const rtl::IoChecksOff checks_off;
  rtl::ChDir(path);
  return rtl::IOResult();
}

std::string ListingDirectory() {
  std::string dir = rtl::GetDir(0);
  // Callers append a backslash themselves, so a root kept as "C:\" would give a doubled one.
  if (dir.size() == 3) dir.pop_back();  // "C:\" shows as "C:"
  return rtl::Cut(dir, kChooserDirectoryMax);
}

// Buttons 3..7 work only while a capture is shown.
void SetViewButtons(bool enabled) {
  for (int n = 3; n <= 7; ++n) {
    Toolbar().ButtonEnabled[n] = enabled ? 1 : 0;
    DrawButton(n);
  }
}

// The mask editor of the function entry. Esc in the graphics box leaves Escaped set, which
// cancels the whole chooser; in text mode it only returns to the list.
void EditMask(std::string& mask) {
  uilib::LibState& lib = uilib::Lib();
  std::string field = rtl::PadRight(mask, kNameField);
  if (uilib::IsGraphicsMode()) {
    uilib::InputBox(field, "< Select for >");
    if (!lib.Escaped) mask = rtl::Cut(uilib::StripSpaces(field), kMaskMax);
    return;
  }
  const uilib::BoxColours& c = uilib::WindowStack().box;
  uilib::OpenBox(30, 10, 50, 15, 1, "< Select for >");
  do {
    // Each pass that ends without Esc stores the field, so a later Esc keeps the mask from the
    // last such pass.
    uilib::EditLine(field, 2, 2, static_cast<int>(kNameField), c.normal_bg, c.normal_fg,
                    c.highlight_bg, c.highlight_fg);
    if (!lib.Escaped) mask = rtl::Cut(uilib::StripSpaces(field), kMaskMax);
  } while (!lib.Escaped && !lib.Confirmed);
  lib.Escaped = false;  // Esc here only returns to the list
  uilib::CloseBox();
}

}  // namespace

FileChooserState& FileChooser() {
  return g_chooser;
}
void ResetFileChooser() {
  g_chooser = FileChooserState{};
}

// ---- drives -----------------------------------------------------------------------------------

void DetectDrives() {
  FileChooserState& s = g_chooser;
  pc::Machine& m = pc::M();
  s.DriveTable = kNoDrives;
  // Each drive takes two characters of the table and the second is its flag: drive 1 (A) is at
  // index 1, drive 3 (C) at index 5.
  const auto mark = [&](int k) { s.DriveTable[static_cast<size_t>(2 * k - 1)] = '1'; };

  pc::Regs r;
  r.ax = 0x1900;
  m.Int(0x21, r);
  const uint8_t current = r.al();
  // Selecting the drive that is already current changes nothing, but DOS function 0Eh returns the
  // number of logical drives in AL. With carry set the count becomes 0, and BuildFileList then
  // lists no drives.
  r = {};
  r.ax = 0x0E00;
  r.set_dl(current);
  m.Int(0x21, r);
  s.DriveCount = r.cf ? 0 : r.al();

  r = {};
  m.Int(0x11, r);
  // Bits 6 and 7 of the equipment word hold the number of floppy drives less one: 0x40 gives 1 + 1
  // = 2, which marks A and B.
  const int floppies = r.cf ? 0 : ((r.ax & 0xC0) >> 6) + 1;
  for (int k = 1; k <= floppies; ++k) mark(k);
  const int fixed = m.Peek8(pc::Machine::Bda(pc::bda::kFixedDisks));
  for (int k = 3; k <= 2 + fixed && k <= 26; ++k) mark(k);

  // Drives beyond the fixed disks are probed by selecting each and asking which one is current;
  // only an accepted drive reads back as itself. With one fixed disk and a count of 5, this tries
  // D (DL = 3) and E (DL = 4).
  for (int d = fixed + 3; d <= s.DriveCount && d <= 26; ++d) {
    r = {};
    r.ax = 0x0E00;
    r.set_dl(static_cast<uint8_t>(d - 1));
    m.Int(0x21, r);
    r = {};
    r.ax = 0x1900;
    m.Int(0x21, r);
    if (r.al() == d - 1) mark(d);
  }
  // The probing leaves the last accepted drive current, so the drive found at the start is
  // selected again.
  r = {};
  r.ax = 0x0E00;
  r.set_dl(current);
  m.Int(0x21, r);
}

bool DrivePresent(int k) {
  return k >= 1 && k <= 26 && g_chooser.DriveTable[static_cast<size_t>(2 * k - 1)] == '1';
}

// ---- entries ----------------------------------------------------------------------------------

std::string DirectoryEntry(const std::string& name) {
  // The text between the bars is 17 columns wide here, as in the drive, function and blank
  // entries, which keeps the bars aligned.
  return '[' + rtl::Fit(name, kNameField) + "] " + kBar + "     < DIR >     " + kBar;
}

std::string FileEntry(const std::string& name, uint32_t size) {
  return ' ' + rtl::Fit(name, kNameField) + "  " + kBar + "  " + rtl::FormatInt(size, 10) +
         "     " + kBar;
}

std::string DriveEntry(char letter) {
  return '[' + rtl::Fit(std::string(1, letter), kNameField) + "] " + kBar + "     > DRIVE <   " +
         kBar;
}

std::string FunctionEntry() {
  return '[' + rtl::Fit("Selection", kNameField) + "] " + kBar + "   * Function *  " + kBar;
}

std::string BlankEntry() {
  return '[' + std::string(kNameField, ' ') + "] " + kBar + std::string(17, ' ') + kBar;
}

std::string ListTitle(const std::string& directory, const std::string& mask, int count) {
  std::string path = directory + "\\" + mask;
  // Keeps the end of a long path: of 30 characters the first 7 go, and ".." plus the remaining 23
  // makes 25.
  if (path.size() > kTitlePath) path = ".." + path.substr(path.size() - (kTitlePath - 2));
  return "< " + path + " [" + rtl::FormatInt(count) + "] >";
}

// ---- the chooser ------------------------------------------------------------------------------

std::string BuildFileList(const std::string& mask_in) {
  FileChooserState& s = g_chooser;
  const std::string mask = uilib::UpCaseGerman(mask_in);
  // Heap use of the listing is given back on both ways out; the chosen text is copied into a
  // string of its own before the release.
  const rtl::HeapMark heap = rtl::Mark();
  s.out_of_memory = false;
  s.ChooserDirectory = ListingDirectory();
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  auto listing = std::make_unique<Listing>();
  pc::dos::SearchRec rec;

  // 18 is the DOS error for no more files. It also stands in for an absent DOS part, so the early
  // return below guards every later use of the pointer.
  int err = dos ? dos->FindFirst("*.*", pc::dos::kAnyFile, rec) : 18;
  if (err != 0) {
    uilib::ErrorBox(1);
    rtl::Release(heap);
    return "";
  }
  // Directories are searched with *.* so that the mask hides none of them. Only "." is left out;
  // ".." remains as the way up.
  for (; err == 0; err = dos->FindNext(rec))
    if (rec.attr == pc::dos::kDirectory && uilib::StripSpaces(rec.name) != ".")
      listing->Add(DirectoryEntry(rec.name), Group::Directory);
  for (err = dos->FindFirst(mask, pc::dos::kAnyFile, rec); err == 0; err = dos->FindNext(rec))
    if (rec.attr != pc::dos::kDirectory) listing->Add(FileEntry(rec.name, rec.size), Group::File);
  for (int k = 1; k <= s.DriveCount && k <= 26; ++k)
    if (DrivePresent(k)) listing->Add(DriveEntry(static_cast<char>('A' + k - 1)), Group::Other);
  listing->Add(FunctionEntry(), Group::Other);

  uilib::PickState& p = uilib::Pick();
  // Set before the blank entries are added, so the padding up to kChooserMinEntries is not
  // counted. With next at 8 the count is 7 and the blanks start at slot 8.
  p.PickCount = static_cast<uint16_t>(listing->next - 1);
  for (int i = p.PickCount + 1; i <= kChooserMinEntries; ++i) uilib::SetPickItem(i, BlankEntry());

  const std::string title = ListTitle(s.ChooserDirectory, mask, p.PickCount);
  const int r = uilib::IsGraphicsMode() ? uilib::PickList(title) : uilib::PickListText(title);
  // The list functions return a position from 0, while the items are numbered from 1.
  const std::string chosen = uilib::PickItem(r + 1);
  rtl::Release(heap);
  return chosen;
}

std::string ChooseFile(const std::string& mask_in) {
  uilib::LibState& lib = uilib::Lib();
  const bool text_mode = !uilib::IsGraphicsMode();
  std::string mask = rtl::Cut(mask_in, kMaskMax);
  uilib::CursorOff();
  if (text_mode) uilib::ShowWait();
  // Browsing really changes the current directory, so the starting one is kept and restored at the
  // end, after a cancel too.
  const std::string start = rtl::GetDir(0);
  uilib::Pick().PickFirst = 0;
  bool done = false;
  std::string entry;
  do {
    entry = BuildFileList(mask);
    if (lib.Escaped) break;
    if (Contains(entry, kDirMark)) {
      // The listing is moments old: a directory that has gone since is reported, then the
      // same directory is listed again.
      if (TryChDir(uilib::StripSpaces(NameField(entry))) != 0) {
        uilib::ErrorBox(1);
        // ChooseFile's loop ends on Escaped, so it is cleared after the error box to let the list
        // open again.
        lib.Escaped = false;
      }
    } else if (Contains(entry, kDriveMark)) {
      const std::string here = rtl::GetDir(0);
      if (entry.size() < 2 || TryChDir(entry.substr(1, 1) + ":") != 0) {
        // Returns to the previous directory in case the failed change had already switched the
        // drive.
        TryChDir(here);
        uilib::ErrorBox(1);
        lib.Escaped = false;
      }
    } else if (Contains(entry, kFunctionMark)) {
      EditMask(mask);
    } else {
      done = true;
    }
  } while (!done && !lib.Escaped);
  // Built from the directory of the last listing, so the path still holds after the return to the
  // starting directory. After a cancel the entry is not looked at.
  const std::string result =
      lib.Escaped ? "" : g_chooser.ChooserDirectory + "\\" + NameField(entry);
  TryChDir(start);
  if (text_mode) uilib::CloseWait();
  return result;
}

// ---- commands ---------------------------------------------------------------------------------

void LoadCommand() {
  uilib::LibState& lib = uilib::Lib();
  analyser::ViewState& v = analyser::Analyser().view;
  const std::string name = ChooseFile(kLoadMask);
  // Stored before the Escaped test, so a cancel leaves InputText empty but CaptureFileName and the
  // drawn traces untouched.
  lib.InputText = rtl::Cut(name, 100);
  if (lib.Escaped) return;
  v.CaptureFileName = name;
  ResetOverview();  // a loaded capture opens at the default zoom
  if (analyser::CheckCaptureFile(v.CaptureFileName)) {
    DrawTraces(v.CaptureFileName, static_cast<uint16_t>(v.ViewPosition), v.ZoomFactor);
    SetViewButtons(true);
  } else {
    SetViewButtons(false);
  }
}

void StoreCommand() {
  uilib::LibState& lib = uilib::Lib();
  // A cancelled LoadCommand returns with this flag still set, and the test after the input box
  // reads the same flag.
  lib.Escaped = false;
  lib.InputText = std::string(30, ' ');
  uilib::InputBox(lib.InputText, "< Filename >");
  if (!lib.Escaped)
    analyser::StoreCaptureAs(analyser::Analyser().view.CaptureFileName, lib.InputText);
}

}  // namespace display
