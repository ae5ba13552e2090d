/*
 * Checks how DOS paths are mapped to host files and that the mapping stays inside the drives'
 * directories. Each test gets a fresh machine whose C: and D: are temporary host directories,
 * calls the Dos object with DOS paths, and then compares either the returned host path or the host
 * files themselves. The base directory above both drives holds a file that DOS must not be able to
 * reach. Tests that change the configuration call Start again, which builds a new machine and
 * replaces the dos pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dos_fixture.h"

namespace {

using dostest::DosFixture;
namespace fs = std::filesystem;

// Adds a small tree in mixed case, so that an upper-case DOS path has to be matched against the
// real host spelling. The file in base lies beside the drives, not on one of them.
struct DosPaths : DosFixture {
  void SetUp() override {
    DosFixture::SetUp();
    Put(c / "readme.txt", "root readme");
    Put(c / "Sub" / "Inner.txt", "inner");
    Put(d / "data.txt", "on d");
    Put(base / "secret.txt", "secret");
  }
  // Folds the result and the DOS error code into one string, so a table row can expect either a
  // host path or, for example, "error 3" (path not found).
  std::string Host(const std::string& dos_path) {
    std::string host;
    const int e = dos->HostPathOf(dos_path, host);
    return e ? "error " + std::to_string(e) : host;
  }
};

TEST_F(DosPaths, DosPathsNameHostFiles) {
  const struct {
    const char* cwd;  // current directory of C: first ("" the root)
    const char* path;
    std::string want;  // relative to base, or "error N"
  } cases[] = {
      {"", "C:\\README.TXT", "c/readme.txt"},
      {"", "readme.txt", "c/readme.txt"},
      {"", "\\readme.txt", "c/readme.txt"},
      {"", "SUB\\INNER.TXT", "c/Sub/Inner.txt"},
      {"", "c:/sub/inner.txt", "c/Sub/Inner.txt"},
      {"", "C:\\SUB\\.\\INNER.TXT", "c/Sub/Inner.txt"},
      {"", "C:\\SUB\\..\\README.TXT", "c/readme.txt"},
      {"", "C:\\..\\..\\README.TXT", "c/readme.txt"},
      {"", "C:\\README.TXT      ", "c/readme.txt"},
      {"", "D:DATA.TXT", "d/data.txt"},
      {"", "D:\\DATA.TXT", "d/data.txt"},
      {"\\SUB", "INNER.TXT", "c/Sub/Inner.txt"},
      {"\\SUB", "..\\README.TXT", "c/readme.txt"},
      {"\\SUB", "\\README.TXT", "c/readme.txt"},
      {"\\SUB", "D:DATA.TXT", "d/data.txt"},
      {"", "C:\\NOPE\\X.TXT", "error 3"},
      {"", "C:\\README.TXT\\X", "error 3"},
      {"", "Q:\\X.TXT", "error 3"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.cwd) + " | " + k.path);
    // Runs before every row, so a row does not inherit the directory of the one before it. An
    // empty cwd gives C:\, the root.
    ASSERT_EQ(dos->ChDir(std::string("C:\\") + k.cwd), 0);
    const std::string want = k.want.rfind("error", 0) == 0 ? k.want : (base / k.want).string();
    EXPECT_EQ(Host(k.path), want);
  }
}

TEST_F(DosPaths, OpenIgnoresCaseAndTrailingBlanks) {
  for (const char* path :
       {"C:\\README.TXT", "c:\\ReadMe.TxT", "readme.txt   ", "C:\\SUB\\..\\readme.TXT"}) {
    SCOPED_TRACE(path);
    std::string got;
    ASSERT_EQ(ReadAll(path, got), 0);
    EXPECT_EQ(got, "root readme");
  }
}

// Tries to get out by "..", by absolute host paths and by symbolic links, for reading, writing,
// making directories and deleting. The links out, up and leak.txt lead to base or to the file in
// it; inlink stays within C:.
TEST_F(DosPaths, NoDosPathReachesOutsideTheDrives) {
  fs::create_directory_symlink(base, c / "out");
  fs::create_symlink(base / "secret.txt", c / "leak.txt");
  fs::create_directory_symlink("..", c / "up");
  fs::create_directory_symlink(c / "Sub", c / "inlink");
  const std::string abs_secret = (base / "secret.txt").string();
  const std::vector<std::string> reads = {"..\\..\\..\\..\\..\\..\\etc\\passwd", "/etc/passwd",
                                          "\\etc\\passwd", "C:/../../etc/passwd"};
  // Paths that would name base/secret.txt (or base itself) if they got out of C: or D:.
  const std::vector<std::string> escapes = {
      "..\\secret.txt",         "C:\\..\\secret.txt", "C:\\OUT\\SECRET.TXT",
      "C:\\LEAK.TXT",           "C:\\UP\\SECRET.TXT", "D:..\\secret.txt",
      "C:\\OUT\\C\\README.TXT", abs_secret,           "C:" + abs_secret};
  for (const auto& path : reads) {
    SCOPED_TRACE(path);
    std::string got;
    EXPECT_NE(ReadAll(path, got), 0);
  }
  for (const auto& path : escapes) {
    SCOPED_TRACE(path);
    std::string got;
    // A successful read is no failure in itself: ".." stops at the root, so ..\secret.txt means a
    // file of that name on C:. What counts is that the content is not that of the file in base.
    if (ReadAll(path, got) == 0) {
      EXPECT_NE(got, "secret");
    }
    // The results of these three calls are ignored on purpose. Refusing a path and keeping it
    // within the drive are both fine, and the host directory is examined after the loop.
    WriteAll(path, "overwritten");
    dos->MkDir(path + "D");
    dos->Delete(path);
  }
  EXPECT_EQ(Get(base / "secret.txt"), "secret");
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(base)) outside.push_back(e.path().filename());
  std::sort(outside.begin(), outside.end());
  // The exact list of base catches a stray file or directory as well as a deleted one.
  EXPECT_EQ(outside, (std::vector<std::string>{"c", "d", "secret.txt"}));
  EXPECT_FALSE(fs::exists(base / "Sub"));
  for (const char* dir : {"C:\\OUT", "C:\\UP", "..", "\\..\\.."}) {
    SCOPED_TRACE(dir);
    dos->ChDir(dir);
    std::string cur;
    // GetCurrentDir counts drives from 1, so 3 is C:, and 0 stands for the current drive.
    // CurrentDrive and DriveValid count from 0, where C: is 2 and E: is 4. An empty string is the
    // root.
    ASSERT_EQ(dos->GetCurrentDir(3, cur), 0);
    EXPECT_EQ(cur, "");
  }
  // A link that stays inside the drive works; those leading out are not even listed.
  std::string got;
  EXPECT_EQ(ReadAll("C:\\INLINK\\INNER.TXT", got), 0);
  EXPECT_EQ(got, "inner");
  pc::dos::SearchRec rec;
  std::vector<std::string> names;
  // Attribute 3Fh asks for hidden entries and directories too, so a link that leads out cannot go
  // unnoticed. The exact list also shows that the loop above left nothing behind on C:.
  for (int e = dos->FindFirst("C:\\*.*", 0x3F, rec); e == 0; e = dos->FindNext(rec))
    names.push_back(rec.name);
  EXPECT_EQ(names, (std::vector<std::string>{"INLINK", "README.TXT", "SUB"}));
}

TEST_F(DosPaths, CreatedFilesKeepTheirNameUnlessAnotherCaseExists) {
  ASSERT_EQ(WriteAll("C:\\WAVE.hlp", "new"), 0);
  EXPECT_EQ(Get(c / "WAVE.hlp"), "new");
  ASSERT_EQ(WriteAll("C:\\Readme.Txt", "replaced"), 0);
  EXPECT_EQ(Get(c / "readme.txt"), "replaced");
  // The existing file is overwritten under its host spelling. A second file differing only in case
  // would be a clash that forces an alias on one of them.
  EXPECT_FALSE(fs::exists(c / "Readme.Txt"));
  ASSERT_EQ(WriteAll("C:\\verylongname.text", "cut"), 0);  // DOS cuts the name to 8.3
  EXPECT_EQ(Get(c / "verylong.tex"), "cut");
  EXPECT_EQ(WriteAll("C:\\my file.txt", "x"), 3);
  EXPECT_EQ(WriteAll("C:\\A*.TXT", "x"), 3);
}

TEST_F(DosPaths, StartDirectoryBecomesTheCurrentDirectory) {
  const struct {
    fs::path start;
    int drive;
    const char* dir;
    bool problem;
  } cases[] = {
      {c / "Sub", 2, "SUB", false},
      {d, 3, "", false},
      {base, 2, "", true},  // on no drive: C:\ and a note
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.start.string());
    cfg.start_dir = k.start.string();
    // The start directory is taken from cfg when DOS is attached, so each row needs a new machine.
    Start();
    std::string dir;
    EXPECT_EQ(dos->CurrentDrive(), k.drive);
    ASSERT_EQ(dos->GetCurrentDir(0, dir), 0);
    EXPECT_EQ(dir, k.dir);
    EXPECT_EQ(dos->Problems().empty(), !k.problem);
  }
  // DosPathOf is the way back from host to DOS: it gives the upper-case names with the drive, and
  // an empty string for a host path that lies on no drive.
  EXPECT_EQ(dos->DosPathOf((c / "Sub" / "Inner.txt").string()), "C:\\SUB\\INNER.TXT");
  EXPECT_EQ(dos->DosPathOf(c.string()), "C:\\");
  EXPECT_EQ(dos->DosPathOf((base / "secret.txt").string()), "");
}

TEST_F(DosPaths, MissingDriveDirectoryIsReported) {
  cfg.drives['E'].host_dir = (base / "missing").string();
  Start();
  EXPECT_FALSE(dos->DriveValid(4));
  ASSERT_EQ(dos->Problems().size(), 1u);
  // The note has to contain the host directory, so that the user can tell which setting is wrong.
  EXPECT_NE(dos->Problems()[0].find("missing"), std::string::npos);
}

}  // namespace
