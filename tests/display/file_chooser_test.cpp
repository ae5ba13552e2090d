// The file chooser on the headless host, with temporary directories as drives: the drive
// table, the entry texts, the listing and its title, browsing, the mask, Load and Store.
#include "display/file_chooser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/overview.h"
#include "display/traces.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/heap.h"
#include "uilib/graphics_ui_fixture.h"
#include "uilib/pick_list.h"
#include "uilib/text_helpers.h"
#include "uilib/window_stack.h"

namespace {

namespace fs = std::filesystem;
using analyser::Analyser;

// Runs the chooser's code as a program on a simulated machine and checks what it lists, returns
// and leaves in the shared module state. A test first fills the temporary directory, then Start
// resets that state, runs the library's start-up and the test's body, and returns at the first
// wait for input or at the end. Keys feeds input and lets the program run on to its next wait, so
// list contents are checked between two Keys calls and results after the program has finished.
// Bodies hand results back through captured locals.
struct FileChooserTest : ::testing::Test {
  fs::path dir;  // drive C
  std::unique_ptr<hosts::Headless> host;

  // The modules keep their state in globals that outlive a host. Start calls this too, so anything
  // a test wants preset, such as enabled buttons or a view position, has to be set inside the
  // body; set before Start it would be lost.
  static void ResetAll() {
    wc_test::ResetLibraryState();
    rtl::ResetFiles();
    uilib::ResetPick();
    analyser::ResetAnalyser();
    display::ResetFileChooser();
    display::ResetToolbar();
  }
  void SetUp() override {
    ResetAll();
    std::string tmpl = (fs::path(::testing::TempDir()) / "chooser_XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so tmpl holds the real directory name
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
  }
  void TearDown() override {
    // Some tests end while the list still waits for a key, so the program is finished before its
    // host and the module state go. Tests of the text functions never start a host, hence the null
    // test.
    if (host) host->Finish();
    host.reset();
    ResetAll();
    // With an error_code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // start is relative to the root of drive C and uses host separators, as in "SUB" or
  // "ABCDEFGH/IJKLMNOP"; the empty default starts in the root.
  pc::Config Config(const std::string& start = "") const {
    pc::Config cfg;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = (dir / start).string();
    cfg.printers = {"none", "none", "none"};
    return cfg;
  }
  // Starts the library as wavecap does, the drive table, the graphics screen if asked, then
  // body; runs to the first wait for input.
  void Start(const pc::Config& cfg, bool graphics, std::function<void()> body) {
    // In a loop over cases the previous case's program may still be waiting; it ends before the
    // state it uses is reset.
    if (host) host->Finish();
    host.reset();
    ResetAll();
    host = std::make_unique<hosts::Headless>(cfg);
    ASSERT_TRUE(host->Start([graphics, body] {
      uilib::InitWindows();
      uilib::MouseInit();
      uilib::InitMessages();
      uilib::InitColours();
      // ResetAll has just cleared the chooser's state, so the drive table is built anew for each
      // program before the body can list anything.
      display::DetectDrives();
      if (graphics) {
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
      }
      body();
    }));
  }
  void Keys(const std::vector<std::string>& keys) {
    // A leading '=' marks text to type, so "=*.dat" types *.dat; anything else is the name of one
    // key. The whole sequence is queued before the program runs on, so one call can pass through
    // several boxes.
    for (const std::string& k : keys) k[0] == '=' ? host->Type(k.substr(1)) : host->Key(k);
    ASSERT_TRUE(host->RunUntilIdle());
  }
  // Down n times, then Enter.
  static std::vector<std::string> Pick(int n) {
    // A new list starts on its first entry, so Pick(n) chooses entry n + 1: Pick(0) takes the
    // first and Pick(3) the fourth.
    std::vector<std::string> k(static_cast<size_t>(n), "Down");
    k.push_back("Enter");
    return k;
  }

  void Put(const std::string& rel, const std::string& content) const {
    fs::create_directories((dir / rel).parent_path());
    // Binary mode keeps the file size equal to content.size(), which the size column and the
    // capture length are checked against.
    std::ofstream(dir / rel, std::ios::binary) << content;
  }
  std::string Get(const std::string& rel) const {
    // A file that does not exist reads as an empty string.
    std::ifstream f(dir / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void MkDir(const std::string& rel) const { fs::create_directories(dir / rel); }

  static std::vector<std::string> Items() {
    std::vector<std::string> v;
    // PickItem counts from 1, so entry i of the list is v[i - 1]. The range is the chooser's
    // minimum list length, not PickCount, so blank filler rows are included.
    for (int i = 1; i <= display::kChooserMinEntries; ++i) v.push_back(uilib::PickItem(i));
    return v;
  }
};

TEST_F(FileChooserTest, EntryTexts) {
  struct Case {
    std::string got, want;
  };
  // Files and bracketed entries share one layout: a name field of 12 characters from the second
  // column, then the separator. _cp437 turns the line character into a single byte, so widths in
  // bytes are widths on the screen. 4294967295, the largest 32-bit size, still fits its column.
  const Case cases[] = {
      {display::FileEntry("A.B", 1234), " A.B           │        1234     │"_cp437},
      {display::FileEntry("LONGNAME.DAT", 4294967295u), " LONGNAME.DAT  │  4294967295     │"_cp437},
      {display::FileEntry("X", 0), " X             │           0     │"_cp437},
      {display::DirectoryEntry("SUB"), "[SUB         ] │     < DIR >     │"_cp437},
      {display::DirectoryEntry(".."), "[..          ] │     < DIR >     │"_cp437},
      {display::DriveEntry('C'), "[C           ] │     > DRIVE <   │"_cp437},
      {display::FunctionEntry(), "[Selection   ] │   * Function *  │"_cp437},
      {display::BlankEntry(), "[            ] │                 │"_cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST_F(FileChooserTest, TitleShortensLongPaths) {
  struct Case {
    const char* dir;
    const char* mask;
    int count;
    const char* title;
  };
  // Directory, backslash and mask stay whole up to 25 characters. The third path has 26, so it
  // becomes ".." and its last 23 characters, which is 25 again. The count in brackets is outside
  // this limit.
  const Case cases[] = {
      {"C:", "*.", 10, "< C:\\*. [10] >"},
      {"C:\\ABCDEFGH\\IJKLMNOP", "*.DA", 3, "< C:\\ABCDEFGH\\IJKLMNOP\\*.DA [3] >"},  // 25
      {"C:\\ABCDEFGH\\IJKLMNOP", "*.DAT", 3, "< ..ABCDEFGH\\IJKLMNOP\\*.DAT [3] >"},
      {"C:\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX", "*.", 1, "< ..GH\\IJKLMNOP\\QRSTUVWX\\*. [1] >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(display::ListTitle(c.dir, c.mask, c.count), c.title);
  }
}

TEST_F(FileChooserTest, DriveTableFromDosTheEquipmentWordAndTheBiosData) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, bool>> drives;  // letter, removable
    char start;
    const char* table;
    // Not the number of drives marked 1: the first case marks two drives and expects 5, the second
    // marks five and expects 7, which reaches to G.
    int count;
  };
  const Case cases[] = {
      // No floppy in the equipment word still counts as one: A is listed.
      {"C only", {{'C', false}}, 'C', "A1B0C1D0E0F0G0H0", 5},
      {"two floppies, C, D and G",
       {{'A', true}, {'B', true}, {'C', false}, {'D', false}, {'G', false}},
       'D',
       "A1B1C1D1E0F0G1H0",
       7},
      {"one floppy, C and E",
       {{'A', true}, {'C', false}, {'E', false}},
       'E',
       "A1B0C1D0E1F0G0H0",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Config cfg = Config();
    // Config has put C on the temporary root; each case gets just its own drives, each on a
    // subdirectory named after its letter.
    cfg.drives.clear();
    for (auto [letter, removable] : c.drives) {
      const fs::path d = dir / std::string(1, letter);
      fs::create_directories(d);
      cfg.drives[letter].host_dir = d.string();
      cfg.drives[letter].removable = removable;
      if (letter == c.start) cfg.start_dir = d.string();
    }
    int current = -1;
    Start(cfg, false, [&] { current = pc::M().Part<pc::Dos>()->CurrentDrive(); });
    ASSERT_TRUE(host->Finished());
    const display::FileChooserState& s = display::FileChooser();
    EXPECT_EQ(s.DriveTable.size(), 52u);
    EXPECT_EQ(s.DriveTable.substr(0, 16), c.table);
    EXPECT_EQ(s.DriveTable.substr(16), std::string(display::kNoDrives).substr(16));
    EXPECT_EQ(s.DriveCount, c.count);
    // DOS numbers drives from 0, so C is 2. Starting on D and E in two cases shows that the drive
    // in use is restored, not simply C.
    EXPECT_EQ(current, c.start - 'A') << "the current drive is selected again";
  }
}

TEST_F(FileChooserTest, ListingOfARoot) {
  // The names are created out of order on purpose: directories must come first and sorted, then
  // the sorted files, the drives and the function entry.
  MkDir("BETA");
  MkDir("ALPHA");
  Put("ZED", "1");
  Put("A", "22");
  Put("M", std::string(1234, 'x'));
  Put("CAPTURE1", "WVFM\r\n");
  Put("B", "");
  Put("X.DAT", "not listed: it has an extension");
  std::string result = "?";
  bool escaped = false;
  // The two start values differ, so the comparison at the end fails if the body never ran.
  size_t heap_before = 0, heap_after = 1;
  Start(Config(), true, [&] {
    heap_before = rtl::HeapUsed();
    // This call shows the list, waits for a choice and returns the text of the chosen entry, not a
    // file name.
    result = display::BuildFileList("*.");
    escaped = uilib::Lib().Escaped;
    heap_after = rtl::HeapUsed();
  });
  ASSERT_FALSE(host->Finished());
  // Two directories, five files without extension, drives A and C, and the function entry.
  EXPECT_EQ(uilib::Pick().PickCount, 10);
  const std::vector<std::string> want = {
      "[ALPHA       ] │     < DIR >     │"_cp437, "[BETA        ] │     < DIR >     │"_cp437,
      " A             │           2     │"_cp437, " B             │           0     │"_cp437,
      " CAPTURE1      │           6     │"_cp437, " M             │        1234     │"_cp437,
      " ZED           │           1     │"_cp437, "[A           ] │     > DRIVE <   │"_cp437,
      "[C           ] │     > DRIVE <   │"_cp437, "[Selection   ] │   * Function *  │"_cp437,
  };
  // Read while the list is still open, because BuildFileList has given its heap back by the time
  // it returns.
  const std::vector<std::string> items = Items();
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i + 1);
    // Rows after the tenth are filled with blank entries up to the minimum length.
    EXPECT_EQ(items[i], i < want.size() ? want[i] : display::BlankEntry());
  }
  EXPECT_EQ(display::FileChooser().ChooserDirectory, "C:");
  Keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(host->Finished());
  EXPECT_EQ(result, want[2]);
  EXPECT_FALSE(escaped);
  EXPECT_EQ(heap_after, heap_before);
}

TEST_F(FileChooserTest, DotDotOnlyInASubdirectoryAndFirst) {
  struct Case {
    const char* start;
    std::vector<std::string> dirs;
  };
  const Case cases[] = {
      {"",
       {"[0DIR        ] │     < DIR >     │"_cp437, "[SUB         ] │     < DIR >     │"_cp437}},
      {"SUB",
       {"[..          ] │     < DIR >     │"_cp437, "[0NE         ] │     < DIR >     │"_cp437,
        "[ALPHA       ] │     < DIR >     │"_cp437}},
  };
  MkDir("0DIR");
  MkDir("SUB/ALPHA");
  // A digit sorts before the letters, so 0NE is a strong rival for the first row that .. must
  // keep.
  MkDir("SUB/0NE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Start(Config(c.start), true, [] { display::BuildFileList("*."); });
    ASSERT_FALSE(host->Finished());
    const std::vector<std::string> items = Items();
    for (size_t i = 0; i < c.dirs.size(); ++i) EXPECT_EQ(items[i], c.dirs[i]);
    // Neither directory has files that match, so drive A follows directly; a stray .. in the root
    // would push it down.
    EXPECT_EQ(items[c.dirs.size()], "[A           ] │     > DRIVE <   │"_cp437);
  }
}

TEST_F(FileChooserTest, ChooseFileGivesTheFullNameWithItsPaddingAndComesBack) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string result;
  };
  MkDir("SUB");
  Put("CAPTURE1", "WVFM\r\n");
  Put("SUB/DATA", "WVFM\r\n");
  // In the last case the root lists SUB, CAPTURE1, A, C and the function entry. Two Downs and
  // Enter choose A, which has no host directory, the next Enter closes the error box, and the new
  // list starts at the top again, so one Down reaches CAPTURE1.
  const Case cases[] = {
      {"a file in the root", Pick(1), "C:\\CAPTURE1    "},
      // SUB, then in it: .., DATA
      {"a file in a subdirectory", {"Enter", "Down", "Enter"}, "C:\\SUB\\DATA        "},
      {"up and down again", {"Enter", "Enter", "Down", "Enter"}, "C:\\CAPTURE1    "},
      {"Esc", {"Esc"}, ""},
      {"a drive that is not there",
       {"Down", "Down", "Enter", "Enter", "Down", "Enter"},
       "C:\\CAPTURE1    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string result = "?", after;
    bool escaped = false;
    Start(Config(), true, [&] {
      result = display::ChooseFile("*.");
      escaped = uilib::Lib().Escaped;
      after = rtl::GetDir(0);
    });
    Keys(c.keys);
    ASSERT_TRUE(host->Finished());
    EXPECT_EQ(result, c.result);
    // An empty result and the Escaped flag must go together, since callers can look at either.
    EXPECT_EQ(escaped, c.result.empty());
    // Browsing into SUB changes directory, but the program must be back where it started when the
    // chooser returns.
    EXPECT_EQ(after, "C:\\");
  }
}

TEST_F(FileChooserTest, ADirectoryThatHasGoneIsReportedAndListedAgain) {
  MkDir("GONE");
  Put("KEEP", "");
  std::string result = "?";
  Start(Config(), true, [&] { result = display::ChooseFile("*."); });
  ASSERT_EQ(uilib::PickItem(1), "[GONE        ] │     < DIR >     │"_cp437);
  // The waiting list was built while GONE existed, so its first entry is now stale.
  fs::remove(dir / "GONE");
  Keys({"Enter"});  // chooses GONE: the error box
  ASSERT_FALSE(host->Finished());
  Keys({"Enter"});  // closes the box: the list again
  ASSERT_FALSE(host->Finished());
  EXPECT_EQ(uilib::PickItem(1), " KEEP          │           0     │"_cp437);
  Keys({"Enter"});
  ASSERT_TRUE(host->Finished());
  EXPECT_EQ(result, "C:\\KEEP        ");
}

TEST_F(FileChooserTest, ATypedMaskListsOnlyItsFiles) {
  Put("X.DAT", "12");
  Put("Y.DAT", "3");
  Put("NOEXT", "");
  Put("A.TXT", "");
  std::string result = "?";
  Start(Config(), true, [&] { result = display::ChooseFile("*."); });
  ASSERT_EQ(uilib::Pick().PickCount, 4);  // NOEXT, A, C, the function entry
  // The fourth entry is the function entry, which opens the box for a new mask.
  Keys(Pick(3));
  Keys({"=*.dat", "Enter"});
  ASSERT_FALSE(host->Finished());
  // X.DAT, Y.DAT, drives A and C, and the function entry; the mask is typed in lower case and
  // still matches.
  EXPECT_EQ(uilib::Pick().PickCount, 5);
  EXPECT_EQ(uilib::PickItem(1), " X.DAT         │           2     │"_cp437);
  EXPECT_EQ(uilib::PickItem(2), " Y.DAT         │           1     │"_cp437);
  Keys(Pick(1));
  ASSERT_TRUE(host->Finished());
  EXPECT_EQ(result, "C:\\Y.DAT       ");
}

TEST_F(FileChooserTest, TextModeTitlesAndMaskBox) {
  MkDir("ABCDEFGH/IJKLMNOP/QRSTUVWX");
  Put("ABCDEFGH/IJKLMNOP/QRSTUVWX/F.DAT", "");
  Put("ABCDEFGH/IJKLMNOP/QRSTUVWX/G", "");
  std::string result = "?";
  Start(Config("ABCDEFGH/IJKLMNOP/QRSTUVWX"), false, [&] { result = display::ChooseFile("*."); });
  ASSERT_FALSE(host->Finished());
  // The five entries are .., G, the two drives and the function entry. Text mode is used because
  // ScreenContains can then search the titles.
  EXPECT_TRUE(host->ScreenContains("< ..GH\\IJKLMNOP\\QRSTUVWX\\*. [5] >")) << host->ScreenText();
  Keys({"End", "Enter"});  // the function entry
  EXPECT_TRUE(host->ScreenContains("< Select for >")) << host->ScreenText();
  Keys({"Esc"});  // back to the list, the mask as it was
  EXPECT_TRUE(host->ScreenContains("\\QRSTUVWX\\*. [5] >")) << host->ScreenText();
  Keys({"End", "Enter", "=*.dat", "Enter"});
  // Again five entries, with F.DAT in place of G, so the mask in the title tells the lists apart.
  // *.DAT is three characters longer than *. and pushes "GH\" out of the 25-character path.
  EXPECT_TRUE(host->ScreenContains("< ..IJKLMNOP\\QRSTUVWX\\*.DAT [5] >")) << host->ScreenText();
  Keys({"Down", "Enter"});  // .., F.DAT
  ASSERT_TRUE(host->Finished());
  EXPECT_EQ(result, "C:\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\F.DAT       ");
}

TEST_F(FileChooserTest, EntriesBeyondTheLimitAreLeftOut) {
  // Four-digit numbers make the sorted order the numeric one: the files run from F1000 to F1998,
  // and the last is entry 999.
  for (int i = 0; i < 999; ++i) Put('F' + std::to_string(1000 + i), "");
  Start(Config(), true, [] { display::BuildFileList("*."); });
  ASSERT_FALSE(host->Finished());
  EXPECT_EQ(uilib::Pick().PickCount, 1000);
  EXPECT_EQ(uilib::PickItem(999), " F1998         │           0     │"_cp437);
  // With 999 files only one more entry fits into 1000, so drive C and the function entry are
  // dropped and out_of_memory is set.
  EXPECT_EQ(uilib::PickItem(1000), "[A           ] │     > DRIVE <   │"_cp437);
  EXPECT_TRUE(display::FileChooser().out_of_memory);
}

// ---- Load and Store ----------------------------------------------------------------------------

std::string Capture(int samples) {
  // The header is 18 bytes, 6 for the signature line and 12 for the time base line. Both sample
  // values have three digits, so each sample adds 5 bytes and 500 samples make 2518.
  std::string s = "WVFM\r\n     1.250\r\n";
  for (int i = 0; i < samples; ++i) s += (i % 2 ? "120\r\n" : "104\r\n");
  return s;
}

TEST_F(FileChooserTest, LoadShowsAValidCaptureAndDisablesTheViewOnAnyOther) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    bool enabled_before;
    std::string name;  // CaptureFileName afterwards
    bool enabled;
  };
  Put("BADCAP", "wvfm\r\n     1.250\r\n120\r\n");
  Put("CAPTURE1", Capture(500));
  const Case cases[] = {
      {"no signature", Pick(0), true, "C:\\BADCAP      ", false},
      {"a capture", Pick(1), false, "C:\\CAPTURE1    ", true},
      {"cancelled", {"Esc"}, true, "log_data", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(Config(), true, [&] {
      // For the two loads the buttons start in the opposite state to the expected one, so a Load
      // that leaves them alone is noticed.
      for (int n = 3; n <= 7; ++n) display::Toolbar().ButtonEnabled[n] = c.enabled_before;
      // A position other than 0 shows that loading moves the view back to the start.
      Analyser().view.ViewPosition = 300;
      display::LoadCommand();
    });
    Keys(c.keys);
    ASSERT_TRUE(host->Finished());
    const analyser::ViewState& v = Analyser().view;
    EXPECT_EQ(v.CaptureFileName, c.name);
    for (int n = 3; n <= 7; ++n) EXPECT_EQ(display::Toolbar().ButtonEnabled[n], c.enabled) << n;
    // log_data is the name that stands when nothing was loaded. A file without the signature still
    // becomes the current capture, so position and length are checked for it too.
    if (c.name != "log_data") {
      EXPECT_EQ(v.ViewPosition, 0);
      // Drops "C:\" and the padding to get the name on the host.
      const std::string host_name = uilib::TrimRight(v.CaptureFileName.substr(3));
      // The length follows from the file size: BADCAP has 23 bytes, and (23 - 18) / 5 gives 1
      // although its signature is wrong.
      EXPECT_EQ(v.CaptureLength, (fs::file_size(dir / host_name) - 18) / 5);
      for (int n = 3; n <= 7; ++n) EXPECT_EQ(display::Toolbar().ButtonShown[n], 1) << n;
    }
  }
}

TEST_F(FileChooserTest, StoreCopiesTheShownCaptureByteForByte) {
  std::string content;
  // As 7 is odd, each full run of 256 bytes holds every byte value once, control characters
  // included, and i / 256 shifts each run, so a lost, repeated or swapped block shows up.
  for (int i = 0; i < 10000; ++i) content += static_cast<char>((i * 7 + i / 256) & 0xFF);
  Put("CAPTURE1", content);
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    bool copied;
  };
  const Case cases[] = {
      {"a name", {"=copy1", "Enter"}, true},
      {"cancelled", {"=copy1", "Esc"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Either spelling may exist on the host. A copy left by the first case would make the
    // cancelled one look as if it had stored.
    fs::remove(dir / "COPY1");
    fs::remove(dir / "copy1");
    Start(Config(), true, [] {
      Analyser().view.CaptureFileName = "C:\\CAPTURE1    ";  // as the chooser gives it
      display::StoreCommand();
    });
    // Start has returned with the name box open, before a key is typed.
    EXPECT_EQ(uilib::TrimRight(uilib::Lib().InputText), "");  // a blank field
    Keys(c.keys);
    ASSERT_TRUE(host->Finished());
    const bool exists = fs::exists(dir / "copy1") || fs::exists(dir / "COPY1");
    EXPECT_EQ(exists, c.copied);
    if (c.copied) {
      EXPECT_EQ(Get(fs::exists(dir / "copy1") ? "copy1" : "COPY1"), content);
    }
  }
}

}  // namespace

namespace {

// A capture loaded while the view is zoomed out opens at zoom 2 from its start; a Load given
// up keeps the zoomed-out view.
TEST_F(FileChooserTest, LoadOpensAtZoomTwoAfterTheZoomedOutView) {
  Put("CAPTURE1", Capture(5000));
  const struct {
    const char* what;
    std::vector<std::string> keys;
    // The expected level afterwards: 0 is the detailed view, 3 the zoomed-out level set in the
    // body.
    int level;
  } cases[] = {{"loaded", Pick(0), 0}, {"cancelled", {"Esc"}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(Config(), true, [&] {
      for (int n = 3; n <= 7; ++n) display::Toolbar().ButtonEnabled[n] = 1;
      display::Overview().level = 3;
      display::LoadCommand();
    });
    Keys(c.keys);
    ASSERT_TRUE(host->Finished());
    EXPECT_EQ(display::Overview().level, c.level);
    if (c.level == 0) {
      EXPECT_EQ(Analyser().view.ZoomFactor, 2);
      EXPECT_EQ(Analyser().view.ViewPosition, 0);
      // The capture has far more samples than the 227 drawn, so its length does not limit the
      // number.
      EXPECT_EQ(display::TraceView().samples_drawn, 227) << "not drawn at zoom 2";
    }
  }
}

}  // namespace
