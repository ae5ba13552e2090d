// The installer's main flow: start-up, menu screen, introductory help, the key loop that runs
// install.dat once, and the exit codes.
#include "install/main_flow.h"

#include "install/password.h"
#include "install/settings.h"
#include "install/texts.h"
#include "install_fixture.h"
#include "rtl/text.h"
#include "uilib/help_viewer.h"
#include "uilib/mouse.h"

namespace install::testing {
namespace {

// Runs InstallMain as a complete program on the headless PC and checks it from outside: exit code,
// closing message, screen cells, beeps, vectors and files. A test writes install.dat with Script
// and the help with Help, calls StartInstaller, which returns at the first key wait or at the end,
// and then feeds keys. F10 leaves the introductory help for the menu, where Enter runs the script.
// The installer's state is global to the process, so it is reset at each start and can still be
// read after the program has ended.
class MainFlowTest : public InstallFixture {
 protected:
  // The whole program, as its main runs it, in the distribution directory C:\DIST (or where
  // Config().start_dir says).
  void StartInstaller() {
    // A test may start the installer several times: the former program is ended before its machine
    // is dropped and replaced.
    if (h_) h_->Finish();
    h_.reset();
    h_ = std::make_unique<hosts::Headless>(cfg_);
    pc::Machine& m = h_->machine();
    if (!m.Part<pc::Speaker>()) pc::AttachSpeaker(m, cfg_);
    h_->Start([] {
      // The module state outlasts a machine, so without these resets a second start would still
      // find InstallDone or the password of the first. InstallMain comes last and does its own
      // start-up, which is why the fixture's Run is not used here.
      uilib::ResetWindowStack();
      rtl::ResetHeap();
      rtl::ResetFiles();
      uilib::ResetLib();
      uilib::ResetTextScreen();
      uilib::ResetMouse();
      uilib::ResetHelpViewer();
      ResetInstallState();
      ResetCopyState();
      ResetCriticalError();
      ResetPassword();
      ResetMainFlow();
      ResetSettings();
      InstallMain();
    });
  }
  // install.dat from its lines (CR LF added).
  void Script(const std::vector<std::string>& lines, const fs::path& dir = {}) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    WriteFile((dir.empty() ? Dist() : dir) / "install.dat", s);
  }
  // ih.hlp: one 73-byte record per line.
  void Help(const fs::path& dir = {}) {
    std::string s;
    // The first byte of a record is the length 72 and the text is filled out to that length: 1 +
    // 72 = 73 bytes, for the empty line too.
    for (const std::string l : {"Introduction", "", "Enter installs."})
      s += static_cast<char>(72) + rtl::Fit(l, 72);
    WriteFile((dir.empty() ? Dist() : dir) / "ih.hlp", s);
  }
  // A one-character string is typed as text, a longer one names a key such as F10. All keys are
  // queued before Go lets the program take them.
  void Keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) k.size() == 1 ? H().Type(k) : H().Key(k);
    Go();
  }
  // Row 1 is checked for its colour only, because a closing message may stand there; rows 2 to 25
  // must be blank as well.
  bool ScreenCleared() {
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        if (H().AttrAt(col, row) != 0x07 || (row > 1 && H().CharAt(col, row) != ' ')) return false;
    return true;
  }
};

TEST_F(MainFlowTest, ExitCodes) {
  struct Case {
    std::string name;
    bool script, help;
    std::vector<std::string> lines;  // install.dat after its title
    std::vector<std::string> keys;
    int code;
    std::string shown;  // at the top left of the screen at the end (empty: not checked)
  };
  // In the last two cases F10 leaves the help, the first Enter starts the script and the next two
  // accept the drive and PROG. SUB* matches nothing but the directory SUB1, so the copy fails and
  // the last Enter closes the error box.
  const Case cases[] = {
      {"install.dat missing", false, true, {}, {}, 1, "Install.dat nicht gefunden"},
      {"ih.hlp missing", true, false, {}, {}, 2, "IH.HLP not found"},
      {"help left with Esc", true, true, {}, {"Esc"}, 255, ""},
      {"Esc on the menu", true, true, {}, {"F10", "x", "Space", "F1", "Esc"}, 0, ""},
      {"F10 on the menu", true, true, {}, {"F10", "Enter", "Enter", "F10"}, 0, ""},
      {"copy error in a step",
       true,
       true,
       {"dr C", "di PROG", "ci SUB*"},
       {"F10", "Enter", "Enter", "Enter", "Enter"},
       1,
       ""},
      {"Abort in the critical-error box",
       true,
       true,
       {"dr D", "di PROG", "ci *.*"},
       {"F10", "Enter", "Enter", "Enter", "a"},
       3,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distribution is rebuilt for each case, so that no install.dat, ih.hlp or PWD of the case
    // before hides a missing file.
    fs::remove_all(Dist());
    fs::create_directories(Dist() / "SUB1");
    // Only the Abort case needs a disk that refuses writing. The flag is assigned in every round,
    // so it never carries over to another case.
    Config().drives['D'].write_protected = c.code == 3;
    std::vector<std::string> lines = {"tiDemo"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    if (c.script) Script(lines);
    if (c.help) Help();
    StartInstaller();
    Keys(c.keys);
    EXPECT_EQ(H().ExitCode(), c.code);
    if (!c.shown.empty()) {
      EXPECT_EQ(H().Line(1).substr(0, c.shown.size()), c.shown);
      EXPECT_EQ(ClosingMessage(), c.shown);
    }
    if (c.code == 0 || c.code == 255 || c.code == 2) {
      EXPECT_TRUE(ScreenCleared());
    }
    // Code 1 also ends the copy-error case, which has passed the menu; the script flag keeps that
    // case out of this check.
    if (c.code == 1 && !c.script) {
      EXPECT_NE(H().CharAt(1, 2), 176);  // no menu screen yet
    }
    if (c.code == 255) {
      EXPECT_EQ(Beeps(), 1);
    }
    // The critical-error vector is DOS's again however the program ended.
    EXPECT_TRUE(H().machine().GetVector(0x24) == Install().StartVectors[0x24]);
    H().Finish();
  }
}

TEST_F(MainFlowTest, StartUpLoadsOrCreatesPwdInTheDistribution) {
  Script({"tiDemo"});
  Help();
  StartInstaller();
  EXPECT_EQ(Password().CurrentPassword, kFactoryPassword);
  EXPECT_TRUE(fs::exists(Dist() / "PWD"));
  // While the program waits in the help its own critical-error handler is installed; ExitCodes
  // checks the other half, that the vector is given back at the end.
  EXPECT_FALSE(H().machine().GetVector(0x24) == Install().StartVectors[0x24]);
  H().Key("Esc");
  Go();
  EXPECT_EQ(H().ExitCode(), 255);
  // A second start reads the file that the first one made.
  const std::string made = ReadFile(Dist() / "PWD");
  StartInstaller();
  EXPECT_EQ(Password().CurrentPassword, kFactoryPassword);
  EXPECT_EQ(ReadFile(Dist() / "PWD"), made);
}

TEST_F(MainFlowTest, SourceDirectoryHasNoTrailingBackslash) {
  struct Case {
    fs::path dir;
    std::string source;
  };
  const Case cases[] = {{C(), "C:"}, {Dist(), "C:\\DIST"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Script({"tiDemo"}, c.dir);
    Help(c.dir);
    Config().start_dir = c.dir.string();
    StartInstaller();
    EXPECT_EQ(Install().SourceDirectory, c.source);
    H().Finish();
  }
}

TEST_F(MainFlowTest, MenuScreenLayoutAndColours) {
  struct Case {
    bool mono;
    uint8_t normal, highlight, pattern;
  };
  // The attribute's low half is the foreground, the high half the background: 0x71 is blue on
  // light grey and 0x7F bright white on it. Monochrome keeps to normal 0x07 and bright 0x0F.
  const Case cases[] = {{false, 0x71, 0x7F, 0x03}, {true, 0x07, 0x0F, 0x07}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mono ? "monochrome" : "colour");
    Config().mono = c.mono;
    Script({"xx  Demo Product: with a comment"});
    Help();
    StartInstaller();
    Keys({"F10"});
    // The tag xx, the leading spaces and the comment from the colon on are gone. The 12 characters
    // of the title are followed by 10 blanks.
    EXPECT_EQ(Cells(1, 1, 22), "Demo Product          ");
    EXPECT_EQ(H().AttrAt(1, 1), c.highlight);
    EXPECT_EQ(Cells(52, 1, 7), "Install");
    EXPECT_EQ(H().AttrAt(52, 1), c.normal);
    EXPECT_EQ(Cells(61, 1, 5), "v4.00");
    EXPECT_EQ(H().AttrAt(61, 1), c.normal);
    EXPECT_EQ(Cells(67, 1, 13), Settings().MakerMark);
    EXPECT_EQ(Settings().MakerMark.size(), 13u);
    EXPECT_EQ(H().AttrAt(67, 1), c.highlight);
    // The mark's 13 characters begin in column 67, so column 79 is its last cell.
    EXPECT_EQ(H().AttrAt(79, 1), c.highlight);
    for (const int row : {2, 13, 24}) {
      EXPECT_EQ(Cells(1, row, 80), std::string(80, static_cast<char>(176)));
      EXPECT_EQ(H().AttrAt(80, row), c.pattern);
    }
    EXPECT_EQ(Cells(1, 25, 30), Texts().key_line);
    EXPECT_EQ(H().AttrAt(1, 25), c.highlight);
    H().Finish();
  }
}

TEST_F(MainFlowTest, LongTitleCoversTheTextsOfRowOne) {
  struct Case {
    size_t length;
    bool program, version, mark;  // covered
  };
  // The lengths lie on both sides of each limit. A title covers its own length plus ten columns:
  // 41 ends at column 51 and spares the text at 52, 42 reaches it; 51 reaches column 61 and 57
  // reaches column 67.
  const Case cases[] = {{41, false, false, false}, {42, true, false, false},
                        {50, true, false, false},  {51, true, true, false},
                        {56, true, true, false},   {57, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("title of " + std::to_string(c.length) + " characters");
    Script({"ti" + std::string(c.length, 'T')});
    Help();
    StartInstaller();
    EXPECT_EQ(Cells(52, 1, 1) == "I", !c.program);
    EXPECT_EQ(Cells(61, 1, 1) == "v", !c.version);
    EXPECT_EQ(Cells(67, 1, 1) == Settings().MakerMark.substr(0, 1), !c.mark);
    H().Finish();
  }
}

TEST_F(MainFlowTest, TitleOnlyScriptFinishesOnceAndEnterThenDoesNothing) {
  Script({"tiDemo"});
  Help();
  StartInstaller();
  Keys({"F10"});
  const std::string before = H().ScreenText();
  Keys({"Enter"});
  EXPECT_EQ(Cells(15, 12, 50), Texts().install_done);
  // Only the foreground is compared, 15 being bright white; the background may be any colour.
  EXPECT_EQ(H().AttrAt(15, 12) & 0x0F, 15);
  EXPECT_TRUE(Install().InstallDone);
  EXPECT_EQ(Beeps(), 1);
  const std::string finished = H().ScreenText();
  EXPECT_NE(finished, before);
  // InstallDone makes the second Enter a no-op: no further beep, no changed cell, and the program
  // goes on waiting until Esc ends it with code 0.
  Keys({"Enter"});
  EXPECT_FALSE(H().Finished());
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(H().ScreenText(), finished);
  Keys({"Esc"});
  EXPECT_EQ(H().ExitCode(), 0);
}

TEST_F(MainFlowTest, ScriptLinesRunInOrderAndLongLinesAreCut) {
  WriteFile(Dist() / "A.TXT", "a");
  WriteFile(Dist() / "B.TXT", "b");
  WriteFile(Dist() / "C.TXT", "c");
  // The first copy line is 300 characters: B.TXT lies beyond the 255th and is never seen.
  const std::string long_line = "ci A.TXT" + std::string(280, ' ') + "B.TXT" + std::string(7, ' ');
  // The first dr line yields D, as its colon starts a comment, and the empty line is passed over.
  // C.TXT comes after the long line to show that reading goes on with the next line once the rest
  // has been dropped.
  Script({"tiDemo", "dr D: the drive", "", "DR C", "di PROG", long_line, "ci C.TXT"});
  Help();
  StartInstaller();
  Keys({"F10", "Enter", "Enter", "Enter"});
  EXPECT_TRUE(H().ScreenContains("Installation beendet"));
  Keys({"Esc"});
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(D() / "PROG" / "A.TXT"), "a");
  EXPECT_EQ(ReadFile(D() / "PROG" / "C.TXT"), "c");
  EXPECT_FALSE(fs::exists(D() / "PROG" / "B.TXT"));
  EXPECT_FALSE(fs::exists(C() / "PROG"));  // "DR C" in capitals is no step
}

}  // namespace
}  // namespace install::testing
