// The installer's disk routines: drive test, directory paths, file copying, error screen.
#include "install/copy_files.h"

#include <algorithm>

#include "install/texts.h"
#include "install_fixture.h"

namespace install::testing {
namespace {

using CopyFilesTest = InstallFixture;

TEST_F(CopyFilesTest, DriveAvailableRefusesTheLetterASingleFloppyDoesNotStandFor) {
  struct Case {
    uint8_t stands_for;  // 50h:04h
    char letter;
    bool available;
  };
  const Case cases[] = {
      {0, 'A', true},  {0, 'B', false}, {0, 'b', false}, {1, 'A', false},
      {1, 'a', false}, {1, 'B', true},  {0, 'c', true},  {0, 'D', true},
      {0, 'Z', false}, {0, '1', false}, {0, '[', false}, {0, ' ', false},
  };
  fs::create_directories(root_ / "a");
  Config().drives['A'] = {(root_ / "a").string(), true};
  Config().drives['B'].host_dir = (root_ / "a").string();  // a fixed disk: one floppy in all
  Run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("drive ") + c.letter +
                   ", 50h:04h = " + std::to_string(c.stands_for));
      pc::M().Poke8(0x504, c.stands_for);
      EXPECT_EQ(DriveAvailable(c.letter), c.available);
    }
  });
  EXPECT_EQ(H().ExitCode(), 0);
}

TEST_F(CopyFilesTest, DriveAvailableTakesBothFloppiesOfATwoDriveMachine) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b");
  Config().drives['A'] = {(root_ / "a").string(), true};
  Config().drives['B'] = {(root_ / "b").string(), true};
  Run([&] {
    EXPECT_TRUE(DriveAvailable('A'));
    EXPECT_TRUE(DriveAvailable('B'));
  });
  EXPECT_EQ(H().ExitCode(), 0);
}

TEST_F(CopyFilesTest, MakePathEntersOrCreatesEachDirectory) {
  struct Case {
    std::string existing;  // below C:, made before
    std::string path;
    fs::path made;
  };
  const Case cases[] = {
      {"", "C:\\A\\B\\", "A/B"},    {"A", "C:\\A\\B\\", "A/B"}, {"A/B", "C:\\A\\B\\", "A/B"},
      {"", "c:\\lower\\", "lower"}, {"", "C:\\A\\LAST", "A"},  // nothing after the last backslash
                                                               // is created
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("MakePath \"" + c.path + "\" with \"" + c.existing + "\" there");
    fs::remove_all(C() / "A");
    fs::remove_all(C() / "lower");
    if (!c.existing.empty()) fs::create_directories(C() / c.existing);
    std::string after;
    Run([&] {
      MakePath(c.path);
      after = rtl::GetDir(0);
    });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_EQ(after, "C:\\DIST");
    EXPECT_TRUE(fs::is_directory(C() / c.made));
    EXPECT_FALSE(fs::exists(C() / "A" / "LAST"));
  }
}

TEST_F(CopyFilesTest, MakePathOnAnotherDriveKeepsTheCurrentDrive) {
  std::string after;
  Run([&] {
    MakePath("D:\\X\\Y\\");
    after = rtl::GetDir(0);
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(after, "C:\\DIST");
  EXPECT_TRUE(fs::is_directory(D() / "X" / "Y"));
}

TEST_F(CopyFilesTest, MakePathThatCannotBeMadeEndsWithTheDirectoryError) {
  const std::string cases[] = {"C:\\BLOCK\\SUB\\", "Q:\\X\\", "C:\\BAD*\\"};
  WriteFile(C() / "BLOCK", "a file where a directory should be");
  for (const auto& path : cases) {
    SCOPED_TRACE("MakePath \"" + path + "\"");
    Run([&] { MakePath(path); });
    EXPECT_TRUE(H().ScreenContains(Texts().dir_error));
    EXPECT_TRUE(H().ScreenContains(Texts().error_heading));
    EXPECT_FALSE(H().Finished());  // waits for a key
    H().Key("x");
    Go();
    EXPECT_EQ(H().ExitCode(), 1);
    EXPECT_FALSE(fs::exists(Dist() / "SUB"));
    EXPECT_FALSE(fs::exists(Dist() / "X"));
  }
}

TEST_F(CopyFilesTest, PatternDirectoriesMoveIntoTheSource) {
  WriteFile(Dist() / "A.EXE", "dist");
  WriteFile(Dist() / "B.TXT", "text");
  WriteFile(C() / "ROOT.EXE", "root");
  WriteFile(Dist() / "HELP" / "H.HLP", "help");
  fs::create_directories(D() / "T");
  Run([&] {
    CopyFiles("C:\\DIST", "\\*.EXE", "D:\\T\\");  // relative to the source, not the root
    CopyFiles("C:\\DIST\\", "HELP\\*.HLP", "D:\\T\\");
    CopyFiles("C:\\DIST", "NONE*.*", "D:\\T\\");  // matches nothing: nothing happens
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(D() / "T" / "A.EXE"), "dist");
  EXPECT_EQ(ReadFile(D() / "T" / "H.HLP"), "help");
  EXPECT_EQ(std::distance(fs::directory_iterator(D() / "T"), {}), 2);
}

TEST_F(CopyFilesTest, CopiesReadOnlyFilesAndReplacesTargets) {
  WriteFile(Dist() / "RO.DAT", "read only");
  fs::permissions(Dist() / "RO.DAT", fs::perms::owner_read);
  WriteFile(D() / "RO.DAT", "an older and longer version");
  Run([&] { CopyFiles("C:\\DIST", "*.DAT", "D:\\"); });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(D() / "RO.DAT"), "read only");
}

TEST_F(CopyFilesTest, BlocksAndProgressCells) {
  struct Case {
    size_t size;
    std::vector<int> cells;  // after each read; the last read gives 0 bytes
  };
  const Case cases[] = {
      {0, {20}},
      {1, {20, 20}},
      {40960, {20, 20}},
      {40961, {20, 20, 20}},
      {3 * 40960, {7, 13, 20, 20}},
      {10 * 40960, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("a file of " + std::to_string(c.size) + " bytes");
    const std::string data = Pattern(c.size);
    WriteFile(Dist() / "F.BIN", data);
    Run([&] { CopyFiles("C:\\DIST", "F.BIN", "D:\\"); });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_EQ(Copy().CellsShown, c.cells);
    EXPECT_TRUE(ReadFile(D() / "F.BIN") == data);
    // The line of the box: name, size, and the bar in its frame.
    std::string bar;
    for (int i = 0; i < 20; ++i) bar += "█";
    EXPECT_TRUE(H().ScreenContains("F.BIN  " + std::to_string(c.size)));
    EXPECT_TRUE(H().ScreenContains(">" + bar + "<"));
  }
}

TEST_F(CopyFilesTest, PatternMatchingOnlyDirectoriesIsACopyError) {
  fs::create_directories(Dist() / "SUBA");
  fs::create_directories(Dist() / "SUBB");
  fs::create_directories(Dist() / "EMPTY");
  const std::string cases[] = {"SUB*", "EMPTY\\*.*"};
  for (const auto& pattern : cases) {
    SCOPED_TRACE("pattern " + pattern);
    Run([&] { CopyFiles("C:\\DIST", pattern, "D:\\"); });
    EXPECT_TRUE(H().ScreenContains(Texts().copy_error));
    H().Key("Enter");
    Go();
    EXPECT_EQ(H().ExitCode(), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(D()), {}), 0);
  }
}

TEST_F(CopyFilesTest, FullDiskIsACopyErrorAndLeavesNoPartialFile) {
  WriteFile(Dist() / "A.BIN", Pattern(30000));
  WriteFile(Dist() / "B.BIN", Pattern(30000));
  Run([&] {
    Dos().SetDiskFullAfter('D', 50000);
    CopyFiles("C:\\DIST", "*.BIN", "D:\\");
  });
  EXPECT_TRUE(H().ScreenContains(Texts().copy_error));
  H().Key("Enter");
  Go();
  EXPECT_EQ(H().ExitCode(), 1);
  EXPECT_EQ(ReadFile(D() / "A.BIN"), Pattern(30000));  // copied before: stays
  EXPECT_FALSE(fs::exists(D() / "B.BIN"));
}

TEST_F(CopyFilesTest, ErrorScreenWaitsForAKeyAndEndsWithCodeOne) {
  Run([&] {
    uilib::WriteAt(1, 1, "below");
    InstallErrorScreen(1);
  });
  // Framed window 15..65 x 10..16: texts from column 2, row 2 of its inside.
  const InstallTexts& t = Texts();
  EXPECT_EQ(Cells(17, 12, static_cast<int>(t.error_heading.size())), t.error_heading);
  EXPECT_EQ(Cells(17, 13, static_cast<int>(t.copy_error.size())), t.copy_error);
  EXPECT_EQ(Cells(17, 14, static_cast<int>(t.key_prompt.size())), t.key_prompt);
  H().Key("F1");  // any key, extended ones too
  Go();
  EXPECT_EQ(H().ExitCode(), 1);
  EXPECT_TRUE(H().ScreenContains("below"));
  EXPECT_FALSE(H().ScreenContains(Texts().copy_error));
}

// The names of a host directory's entries, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary file of a copy takes a name that is neither in the target nor among the
// files the step copies: a product file INSTALL.$$$ installs, and the user's own files of
// such names in the target stay as they were.
TEST_F(CopyFilesTest, TheTemporaryFileTakesNoNameOfTheTargetOrTheStep) {
  struct Case {
    const char* what;
    std::vector<std::string> product;  // besides A.BIN
    std::vector<std::string> users;    // in the target before
  } cases[] = {
      {"a product file INSTALL.$$$", {"INSTALL.$$$"}, {}},
      {"product files INSTALL.$$$ and INSTALL.$01", {"INSTALL.$$$", "INSTALL.$01"}, {}},
      {"the user's INSTALL.$$$ in the target", {}, {"INSTALL.$$$"}},
      {"both", {"INSTALL.$$$"}, {"INSTALL.$01", "INSTALL.$02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dist());
    fs::remove_all(D() / "T");
    WriteFile(Dist() / "A.BIN", Pattern(50000));
    for (const auto& n : c.product) WriteFile(Dist() / n, "product " + n);
    for (const auto& n : c.users) WriteFile(D() / "T" / n, "the user's " + n);
    fs::create_directories(D() / "T");
    Run([&] { CopyFiles("C:\\DIST", "*.*", "D:\\T\\"); });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_FALSE(H().ScreenContains(Texts().copy_error));
    EXPECT_TRUE(ReadFile(D() / "T" / "A.BIN") == Pattern(50000));
    for (const auto& n : c.product) EXPECT_EQ(ReadFile(D() / "T" / n), "product " + n);
    for (const auto& n : c.users) EXPECT_EQ(ReadFile(D() / "T" / n), "the user's " + n);
    std::vector<std::string> names = c.product;
    names.insert(names.end(), c.users.begin(), c.users.end());
    names.push_back("A.BIN");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(D() / "T"), names);
  }
}

// Every way a copy fails removes its temporary file: a target that is a link out of the
// drive (the rename is refused), and an Abort in the critical-error box in the middle of the
// copy, which ends the program at once.
TEST_F(CopyFilesTest, AFailedCopyLeavesNoTemporaryFile) {
  WriteFile(Dist() / "A.BIN", Pattern(3 * 40960));
  WriteFile(root_ / "outside" / "A.BIN", "outside the drive");
  fs::create_directories(D() / "T");
  fs::create_symlink(root_ / "outside" / "A.BIN", D() / "T" / "A.BIN");
  Run([&] { CopyFiles("C:\\DIST", "A.BIN", "D:\\T\\"); });
  EXPECT_TRUE(H().ScreenContains(Texts().copy_error));
  H().Key("Enter");
  Go();
  EXPECT_EQ(H().ExitCode(), 1);
  EXPECT_EQ(ReadFile(root_ / "outside" / "A.BIN"), "outside the drive");
  EXPECT_EQ(Names(D() / "T"), (std::vector<std::string>{"A.BIN"}));

  // The target drive is not ready when the temporary file is made: Retry once it is, and the
  // source drive fails in the next read: Abort.
  fs::remove_all(D() / "T");
  fs::create_directories(D() / "T");
  Run([&] {
    Dos().SetNotReady('D', true);
    CopyFiles("C:\\DIST", "A.BIN", "D:\\T\\");
  });
  EXPECT_TRUE(H().ScreenContains("Laufwerk nicht bereit"));
  Dos().SetNotReady('D', false);
  Dos().SetNotReady('C', true);
  H().Key("w");
  Go();
  EXPECT_FALSE(H().Finished());
  EXPECT_EQ(Names(D() / "T"), (std::vector<std::string>{"INSTALL.$$$"}));  // being written
  H().Key("a");
  Go();
  EXPECT_EQ(H().ExitCode(), 3);
  Dos().SetNotReady('C', false);
  EXPECT_TRUE(Names(D() / "T").empty());
}

}  // namespace
}  // namespace install::testing
