// Disk faults at every write the three programs make: a write-protected disk, a drive that is
// not ready, and a disk that fills up after some bytes. Each write is reached as a person
// would reach it (the same keys), the fault is set just before, and the program must end as
// designed while every file that was on the drives before is still there, unchanged, with no
// temporary file left beside it. Every drive also holds files of the user's under the names
// the temporary files would take first; they must survive too. docs/reliability.md lists the
// same cases.
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace e2e {
namespace {

enum class Fault { None, WriteProtected, NotReady, DiskFull };

// What a file that the case changes must hold afterwards.
struct After {
  std::string what;
  std::function<bool(const std::string&)> ok;
};
After Is(const std::string& content) {
  return {"the new contents", [content](const std::string& s) { return s == content; }};
}
After HasSize(size_t n) {
  return {std::to_string(n) + " bytes", [n](const std::string& s) { return s.size() == n; }};
}
// The file is gone.
After Gone() {
  return {"nothing", nullptr};
}
After StartsWith(const std::string& head, size_t n) {
  return {std::to_string(n) + " bytes from \"" + head + "\"",
          [head, n](const std::string& s) { return s.size() == n && s.rfind(head, 0) == 0; }};
}

// The entry of a path in any case of its letters.
template <class Map>
typename Map::const_iterator Find(const Map& files, const std::string& path) {
  const auto same = [&](const std::string& other) {
    return other.size() == path.size() &&
           std::equal(other.begin(), other.end(), path.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (auto it = files.begin(); it != files.end(); ++it)
    if (same(it->first)) return it;
  return files.end();
}

struct Case {
  std::string name;
  Program program;
  std::vector<std::string> before;  // keys that bring the program up to the write
  Fault fault;
  char drive;
  int64_t room;                          // DiskFull: bytes the drive still takes
  bool at_start;                         // the fault is there before the program starts
  std::vector<std::string> keys;         // keys that make the write
  std::string shown;                     // then on the text screen (empty: not looked at)
  bool lift;                             // then the fault is lifted
  std::vector<std::string> answer;       // keys that answer what was shown
  int code;                              // exit code; -1: the program goes on
  std::string error;                     // the run-time's error line (empty: none)
  std::map<std::string, After> changed;  // files that may differ from before, by path
};

const std::string kOldCapture = CaptureText(1000, 200);
const std::string kStored = "an older stored capture\r\n";
const std::string kOldReport = "an older speed report\r\n";
const std::string kOldHelp = std::string(1, 72) + std::string(72, 'o');
const std::string kOldMemo = "C:\\SOMEWHERE\r\n";
// A user's own file under a name the programs' temporary files once had.
const std::string kUsersOwn = "the user's own file\r\n";

// The installer's distribution in C:\DIST (script, help, PWD, two files to copy) and an older
// installation in D:\PROG.
std::string DistFile(char c) {
  return std::string(3000, c);
}

class FaultInjection : public ProgramFixture {
 protected:
  void Files(Program p, bool dist_pwd) {
    switch (p) {
      case Program::Wavecap:
        Put(C() / "log_data", kOldCapture);
        Put(C() / "STORED", kStored);
        Put(C() / "speed.dat", kOldReport);
        Put(C() / "log_data.$$$", kUsersOwn);
        Put(C() / "STORE.$$$", kUsersOwn);
        break;
      case Program::Helpmake:
        Put(C() / "temp.dat", kOldMemo);
        Put(D() / "WAVE.HL0", "line one\r\nline two\r\n");
        Put(D() / "WAVE.hlp", kOldHelp);
        Put(D() / "WAVE.$$$", kUsersOwn);
        break;
      case Program::Install: {
        std::string script;
        for (const char* l : {"ti Fault test", "dr D", "di PROG", "ci *.BIN", "pw"})
          script += std::string(l) + "\r\n";
        Put(C() / "DIST" / "install.dat", script);
        Put(C() / "DIST" / "ih.hlp", HelpRecords({"Introduction"}));
        if (dist_pwd) Put(C() / "DIST" / "PWD", OldPwd());
        Put(C() / "DIST" / "A.BIN", DistFile('a'));
        Put(C() / "DIST" / "B.BIN", DistFile('b'));
        Put(D() / "PROG" / "A.BIN", "older a");
        Put(D() / "PROG" / "B.BIN", "older b");
        Put(D() / "PROG" / "PWD", OldPwd());
        Put(D() / "PROG" / "INSTALL.$$$", kUsersOwn);
        Put(D() / "PROG" / "PWD.$$$", kUsersOwn);
        Put(C() / "DIST" / "PWD.$$$", kUsersOwn);
        cfg_.start_dir = (C() / "DIST").string();
        break;
      }
    }
  }
  static std::string OldPwd() {
    std::string s;
    for (int r = 0; r < 150; ++r) s += std::string(30, static_cast<char>('A' + r % 26)) + "\r\n";
    return s;
  }
  void SetFault(const Case& c) {
    pc::Dos& dos = Dos();
    switch (c.fault) {
      case Fault::None:
        break;
      case Fault::WriteProtected:
        dos.SetWriteProtected(c.drive, true);
        break;
      case Fault::NotReady:
        dos.SetNotReady(c.drive, true);
        break;
      case Fault::DiskFull:
        dos.SetDiskFullAfter(c.drive, c.room);
        break;
    }
  }
  void LiftFault(char drive) {
    Dos().SetWriteProtected(drive, false);
    Dos().SetNotReady(drive, false);
    Dos().SetDiskFullAfter(drive, -1);
  }
};

// Keys of wavecap's toolbar: Start is below Trigger; Store, Speed Info up from Quit (End).
const std::vector<std::string> kStart = {"Down", "Enter"};
const std::vector<std::string> kStore = {"End", "Up",    "Up",      "Up",
                                         "Up",  "Enter", "=stored", "Enter"};
const std::vector<std::string> kSpeedInfo = {"End", "Up", "Enter"};
// helpmake: the drive list of the side panel, D:, then the listing of D:\*.hl0.
const std::vector<std::string> kToDriveD = {"Right", "Enter", "Down", "Enter"};
// The installer: the help left with F10, Enter starts the script, D proposed, PROG proposed.
const std::vector<std::string> kToDirPrompt = {"F10", "Enter", "Enter"};
const std::vector<std::string> kToPassword = {"F10", "Enter", "Enter", "Enter"};
const std::vector<std::string> kPasswords = {"=secret", "Enter", "=secret", "Enter"};

const std::string kProtected = "Gerät ist schreibgeschützt";  // the screen reads as UTF-8
const std::string kNotReady = "Laufwerk nicht bereit";
const std::string kCopyError = "Kopierfehler";
const std::string kPwdError = "Fehler beim Schreiben der Datei PWD";

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Case> Cases() {
  using P = Program;
  using F = Fault;
  const std::string new_a = DistFile('a'), new_b = DistFile('b');
  const std::map<std::string, After> copied = {{"d/PROG/A.BIN", Is(new_a)},
                                               {"d/PROG/B.BIN", Is(new_b)}};
  auto with_pwd = copied;
  // The memo of the dialog is the program's own scratch file: rewritten at its start, deleted
  // at its end.
  const std::pair<const std::string, After> kMemoGone{"c/temp.dat", Gone()};
  with_pwd.emplace("d/PROG/PWD", HasSize(150 * 32));
  // clang-format off
  return {
      // ---- wavecap: "log_data" after a capture ----------------------------------------------
      {"log_data, write-protected", P::Wavecap, {}, F::WriteProtected, 'C', 0, false,
       kStart, "", false, {}, 150, "Runtime error 150", {}},
      {"log_data, not ready", P::Wavecap, {}, F::NotReady, 'C', 0, false,
       kStart, "", false, {}, 152, "Runtime error 152", {}},
      {"log_data, disk full", P::Wavecap, {}, F::DiskFull, 'C', 100, false,
       kStart, "", false, {}, 101, "Runtime error 101", {}},
      // ---- wavecap: Store copies the capture shown -------------------------------------------
      {"Store, no fault", P::Wavecap, {}, F::None, 'C', 0, false,
       kStore, "", false, {}, -1, "", {{"c/STORED", Is(kOldCapture)}}},
      {"Store, write-protected", P::Wavecap, {}, F::WriteProtected, 'C', 0, false,
       kStore, "", false, {}, -1, "", {}},
      {"Store, not ready", P::Wavecap, {}, F::NotReady, 'C', 0, false,
       kStore, "", false, {}, -1, "", {}},
      {"Store, disk full", P::Wavecap, {}, F::DiskFull, 'C', 1000, false,
       kStore, "", false, {}, -1, "", {}},
      // ---- wavecap: "speed.dat" by Speed Info (rewritten in place, see the table) -----------
      {"speed.dat, write-protected", P::Wavecap, {}, F::WriteProtected, 'C', 0, false,
       kSpeedInfo, "", false, {}, 150, "Runtime error 150", {}},
      {"speed.dat, not ready", P::Wavecap, {}, F::NotReady, 'C', 0, false,
       kSpeedInfo, "", false, {}, 152, "Runtime error 152", {}},
      {"speed.dat, disk full", P::Wavecap, {}, F::DiskFull, 'C', 20, false,
       kSpeedInfo, "", false, {"Enter"}, 101, "Runtime error 101",
       {{"c/speed.dat", StartsWith("Count \xe6s f\x81r PORT-IN", 20)}}},
      // ---- helpmake: the help file beside its source on D: -----------------------------------
      {"help file, no fault", P::Helpmake, kToDriveD, F::None, 'D', 0, false,
       {"Enter"}, "", false, {}, 0, "",
       {kMemoGone, {"d/WAVE.hlp", Is(HelpRecords({"line one", "line two"}))}}},
      {"help file, write-protected", P::Helpmake, kToDriveD, F::WriteProtected, 'D', 0, false,
       {"Enter"}, "", false, {}, 150, "Runtime error 150", {kMemoGone}},
      {"help file, not ready: the dialog lists again, Esc", P::Helpmake, kToDriveD, F::NotReady,
       'D', 0, false, {"Enter"}, "D:\\*.hl0", false, {"Left", "Esc"}, 1, "", {kMemoGone}},
      {"help file, disk full", P::Helpmake, kToDriveD, F::DiskFull, 'D', 100, false,
       {"Enter"}, "", false, {}, 101, "Runtime error 101", {kMemoGone}},
      // ---- helpmake: the start-directory memo "temp.dat" (rewritten in place) ---------------
      {"temp.dat, write-protected", P::Helpmake, {}, F::WriteProtected, 'C', 0, true,
       {}, "", false, {}, 150, "Runtime error 150", {}},
      {"temp.dat, not ready", P::Helpmake, {}, F::NotReady, 'C', 0, true,
       {}, "", false, {}, 152, "Runtime error 152", {}},
      {"temp.dat, disk full", P::Helpmake, {}, F::DiskFull, 'C', 3, true,
       {}, "", false, {}, 101, "Runtime error 101", {{"c/temp.dat", StartsWith("C:\\", 3)}}},
      // ---- install: the files it copies into D:\PROG -----------------------------------------
      {"copies, write-protected, Abort", P::Install, kToDirPrompt, F::WriteProtected, 'D', 0,
       false, {"Enter"}, kProtected, false, {"a"}, 3, "", {}},
      {"copies, write-protected, Retry once writable", P::Install, kToDirPrompt,
       F::WriteProtected, 'D', 0, false, {"Enter"}, kProtected, true,
       Then({"w"}, Then(kPasswords, {"Esc"})), 0, "", with_pwd},
      {"copies, not ready, Abort", P::Install, kToDirPrompt, F::NotReady, 'D', 0, false,
       {"Enter"}, kNotReady, false, {"a"}, 3, "", {}},
      {"copies, disk full in the second file", P::Install, kToDirPrompt, F::DiskFull, 'D', 4000,
       false, {"Enter"}, kCopyError, false, {"Enter"}, 1, "", {{"d/PROG/A.BIN", Is(new_a)}}},
      // ---- install: PWD of the "pw" step in D:\PROG ------------------------------------------
      {"PWD, write-protected, Abort", P::Install, kToPassword, F::WriteProtected, 'D', 0, false,
       kPasswords, kProtected, false, {"a"}, 3, "", copied},
      {"PWD, write-protected, Ignore", P::Install, kToPassword, F::WriteProtected, 'D', 0, false,
       kPasswords, kProtected, false, {"i", "Esc"}, 0, "", copied},
      {"PWD, not ready, Abort", P::Install, kToPassword, F::NotReady, 'D', 0, false,
       kPasswords, kNotReady, false, {"a"}, 3, "", copied},
      {"PWD, disk full", P::Install, kToPassword, F::DiskFull, 'D', 100, false,
       kPasswords, kPwdError, false, {"Enter"}, 1, "", copied},
      // ---- install: PWD made at the start in the distribution when it is missing -------------
      {"PWD at the start, write-protected, Abort", P::Install, {}, F::WriteProtected, 'C', 0,
       true, {}, kProtected, false, {"a"}, 3, "", {}},
      {"PWD at the start, not ready, Abort", P::Install, {}, F::NotReady, 'C', 0, true,
       {}, kNotReady, false, {"a"}, 3, "", {}},
      {"PWD at the start, disk full", P::Install, {}, F::DiskFull, 'C', 100, true,
       {}, kPwdError, false, {"Enter"}, 1, "", {}},
  };
  // clang-format on
}

TEST_F(FaultInjection, EveryWriteEndsAsDesignedAndLosesNoEarlierFile) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(NameOf(c.program)) + ": " + c.name);
    FreshDrives();
    const bool start_pwd = c.name.rfind("PWD at the start", 0) == 0;
    Files(c.program, !start_pwd);
    const std::map<std::string, std::string> before = ProgramFixture::Files();
    Start(c.program, [&] {
      if (c.at_start) SetFault(c);
    });
    if (!c.before.empty()) Keys(c.before);
    if (!c.keys.empty() || !c.answer.empty()) {
      ASSERT_FALSE(H().Finished()) << H().ScreenText();
    }
    if (!c.at_start) SetFault(c);
    if (!c.keys.empty()) Keys(c.keys);
    if (!c.shown.empty()) {
      EXPECT_TRUE(H().ScreenContains(c.shown)) << H().ScreenText();
    }
    if (c.lift) LiftFault(c.drive);
    if (!c.answer.empty()) Keys(c.answer);
    if (c.code < 0) {
      EXPECT_FALSE(H().Finished()) << "exit code " << H().ExitCode();
    } else {
      ASSERT_TRUE(H().Finished()) << H().ScreenText();
      EXPECT_EQ(H().ExitCode(), c.code);
    }
    EXPECT_EQ(errors_,
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    Stop();

    // Every earlier file as it was, nothing new beside it, and the changes the case names
    // (paths compared as DOS compares names: in any case).
    const std::map<std::string, std::string> now = ProgramFixture::Files();
    for (const auto& [path, content] : before) {
      SCOPED_TRACE(path);
      if (Find(c.changed, path) != c.changed.end()) continue;
      auto found = Find(now, path);
      if (found == now.end()) {
        ADD_FAILURE() << "lost";
        continue;
      }
      EXPECT_EQ(found->second.size(), content.size());
      EXPECT_TRUE(found->second == content) << "changed";
    }
    for (const auto& [path, after] : c.changed) {
      SCOPED_TRACE(path);
      auto found = Find(now, path);
      if (!after.ok) {
        EXPECT_EQ(found, now.end()) << "still there";
      } else {
        EXPECT_NE(found, now.end()) << "not written";
        if (found != now.end()) {
          EXPECT_TRUE(after.ok(found->second)) << "should hold " << after.what;
        }
      }
    }
    for (const auto& [path, content] : now) {
      EXPECT_TRUE(Find(before, path) != before.end() || Find(c.changed, path) != c.changed.end())
          << "a new file: " << path;
    }
  }
}

}  // namespace
}  // namespace e2e
