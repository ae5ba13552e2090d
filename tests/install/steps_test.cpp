// The installation steps on a virtual PC: drive and directory prompts, the target directory,
// subdirectories, copying, running a program and deleting a file.
#include "install/steps.h"

#include "install/texts.h"
#include "install_fixture.h"

namespace install::testing {
namespace {

// Calls single steps through RunStep on the virtual PC, without a script or menu, and checks the
// shared state in Install() and the files on the host. Each step ends with a common rule: once
// TargetDrive and TargetDir are both known and no target exists yet, the directory is created with
// a beep and TargetDirectory is fixed. Run returns when a step first waits for a key, so answers
// are typed after it. Step bodies capture locals of the test by reference, and these must live
// until the program has ended.
class StepsTest : public InstallFixture {
 protected:
  // Sets the target as the "dr" and "di" steps would and creates it.
  static void TargetIs(const std::string& drive, const std::string& dir) {
    // Both values need their closing backslash, as the prompts would leave them. The tag xx names
    // no step, so RunStep goes straight to the end-of-step rule and asks nothing. The call belongs
    // inside a Run body and costs one beep, which the beep counts below include.
    Install().TargetDrive = drive;
    Install().TargetDir = dir;
    RunStep("xx", "");
  }
};

TEST_F(StepsTest, DriveAnswerKeepsTheTypedCase) {
  struct Case {
    std::string argument, typed, drive;
  };
  const Case cases[] = {
      {"C", "", "C:\\"},   // the proposal accepted
      {"C", "c", "c:\\"},  // a lowercase answer stays lowercase
      {"D", "C", "C:\\"},
      {"", "", "C:\\"},  // no proposal in the line: C is proposed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("dr \"" + c.argument + "\", typed \"" + c.typed + "\"");
    Run([&] { RunStep("dr", c.argument); });
    // Typed text replaces the proposal, and typing nothing leaves it for Enter to accept. No
    // directory is known here, so the end-of-step rule creates nothing.
    H().Type(c.typed);
    H().Key("Enter");
    Go();
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_EQ(Install().TargetDrive, c.drive);
    H().Finish();
  }
}

TEST_F(StepsTest, RefusedDriveReturnsToThePrompt) {
  // One floppy drive, standing for A: answering B would ask for a diskette change.
  fs::create_directories(root_ / "a");
  Config().drives['A'] = {(root_ / "a").string(), true};
  Config().drives['B'].host_dir = (root_ / "a").string();
  Run([&] { RunStep("dr", "C"); });
  H().Type("b");
  H().Key("Enter");
  Go();
  // The refusal stores nothing: the step still waits, with TargetDrive empty, and the next answer
  // is taken as if it were the first.
  EXPECT_FALSE(H().Finished());
  EXPECT_TRUE(Install().TargetDrive.empty());
  EXPECT_EQ(H().CharAt(10 + 15, 12), 'C');  // the proposal is shown again
  EXPECT_TRUE(H().ScreenContains(Texts().drive_prompt));
  H().Type("a");
  H().Key("Enter");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(Install().TargetDrive, "a:\\");
}

TEST_F(StepsTest, DirectoryAnswerBecomesOnePathBelowTheRoot) {
  // Outer spaces and backslashes are removed and one backslash is put at the end, so that drive,
  // directory and file name can simply be joined.
  const std::string cases[] = {"PROG", "\\PROG", "PROG\\", "\\PROG\\", "  PROG  "};
  for (const auto& argument : cases) {
    SCOPED_TRACE("di \"" + argument + "\"");
    Run([&] { RunStep("di", argument); });
    H().Key("Enter");
    Go();
    EXPECT_EQ(Install().TargetDir, "PROG\\");
    H().Finish();
  }
  // Spaces inside the name go too: MY PROG becomes MYPROG\.
  Run([&] { RunStep("di", "MY PROG"); });
  H().Key("Enter");
  Go();
  EXPECT_EQ(Install().TargetDir, "MYPROG\\");
}

TEST_F(StepsTest, EmptyDirectoryAnswerAsksAgain) {
  Run([&] { RunStep("di", ""); });
  H().Key("Enter");
  Go();
  EXPECT_FALSE(H().Finished());
  H().Type("\\");  // a lone backslash names the root: asked again too
  H().Key("Enter");
  Go();
  EXPECT_FALSE(H().Finished());
  H().Type("APP");
  H().Key("Enter");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(Install().TargetDir, "APP\\");
}

TEST_F(StepsTest, TargetIsCreatedWhenDriveAndDirectoryAreBothKnown) {
  // "di" first: nothing is created before "dr" has run.
  Run([&] {
    RunStep("di", "PROG\\SUB");
    EXPECT_FALSE(Install().TargetCreated);
    RunStep("dr", "D");
  });
  H().Key("Enter");
  Go();
  // The first Enter has answered "di" and the program now waits in "dr", so the directory is known
  // but the drive is not.
  EXPECT_FALSE(fs::exists(D() / "PROG"));
  H().Key("Enter");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_TRUE(Install().TargetCreated);
  EXPECT_EQ(Install().TargetDirectory, "D:\\PROG\\SUB\\");
  EXPECT_TRUE(fs::is_directory(D() / "PROG" / "SUB"));
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(StepsTest, LaterDriveOrDirectoryNoLongerMovesTheTarget) {
  Run([&] {
    TargetIs("C:\\", "ONE\\");
    // Creating the target leaves the source as the current directory.
    EXPECT_EQ(rtl::GetDir(0), "C:\\DIST");
    RunStep("di", "TWO");
  });
  H().Key("Enter");
  Go();
  // TargetDir takes the new answer, but TargetDirectory was fixed when C:\ONE was created and the
  // steps go on using it.
  EXPECT_EQ(Install().TargetDir, "TWO\\");
  EXPECT_EQ(Install().TargetDirectory, "C:\\ONE\\");
  EXPECT_FALSE(fs::exists(C() / "TWO"));
}

TEST_F(StepsTest, EscLeavesThePromptWithoutTheEndOfStepRule) {
  Run([&] {
    // With the directory known beforehand, accepting C would create C:\PROG at once. Esc must
    // leave the drive empty, create nothing and still close its window.
    Install().TargetDir = "PROG\\";
    RunStep("dr", "C");
  });
  H().Key("Esc");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_TRUE(Install().TargetDrive.empty());
  EXPECT_FALSE(Install().TargetCreated);
  EXPECT_EQ(uilib::OpenWindowCount(), 0);
}

TEST_F(StepsTest, StepsNeedingTheTargetDoNothingBeforeItIsKnown) {
  WriteFile(Dist() / "A.EXE", "program");
  WriteFile(Dist() / "SETUP.EXE", "setup");
  // The two arrays run in parallel: each tag gets the argument of the same index, chosen so that
  // the step would have something to do if the target were known.
  const std::string tags[] = {"pw", "d1", "ci", "c1", "ei", "li"};
  const std::string args[] = {"", "SUB", "*.*", "*.*", "SETUP.EXE", "A.EXE"};
  for (size_t i = 0; i < std::size(tags); ++i) {
    SCOPED_TRACE("step " + tags[i]);
    bool ran = false;
    Run([&] {
      // The hook is set inside the body because Run resets the installer's state before calling
      // it.
      Install().ExecHook = [&](const std::string&, const std::string&) { ran = true; };
      RunStep(tags[i], args[i]);
    });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_FALSE(ran);
    // With no target created, the one beep comes from the step itself, which ends without a prompt
    // or an error box.
    EXPECT_EQ(Beeps(), 1);
    EXPECT_TRUE(fs::exists(Dist() / "A.EXE"));
    EXPECT_FALSE(fs::exists(Dist() / "SUB"));
    EXPECT_FALSE(fs::exists(Dist() / "PWD"));
    // A.EXE and SETUP.EXE are still the only entries, so nothing was copied or created beside
    // them.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dist()), fs::directory_iterator()), 2);
    H().Finish();
  }
}

TEST_F(StepsTest, SubdirectorySlotsAreCreatedOnce) {
  Run([&] {
    TargetIs("C:\\", "PROG\\");
    RunStep("d1", "\\HELP DOC");
    // A slot name is cleaned like the target directory: the leading backslash and the inner space
    // go, a closing backslash is added.
    EXPECT_EQ(Install().SubDirectories[1], "HELPDOC\\");
    RunStep("d2", "A\\B");
    RunStep("d1", "OTHER");  // renames the slot, creates nothing
    EXPECT_EQ(Install().SubDirectories[1], "OTHER\\");
    EXPECT_EQ(rtl::GetDir(0), "C:\\DIST");
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_TRUE(fs::is_directory(C() / "PROG" / "HELPDOC"));
  EXPECT_TRUE(fs::is_directory(C() / "PROG" / "A" / "B"));
  EXPECT_FALSE(fs::exists(C() / "PROG" / "OTHER"));
}

TEST_F(StepsTest, CopyStepsCopyIntoTheTargetOrACreatedSlot) {
  WriteFile(Dist() / "A.EXE", "aaa");
  WriteFile(Dist() / "HELP" / "X.HLP", "xx");
  Run([&] {
    TargetIs("D:\\", "PROG\\");
    RunStep("ci", " *.EXE ");
    RunStep("c3", "HELP\\*.HLP");  // no "d3" before: nothing is copied
    RunStep("d2", "DOC");
    // The space is removed before the search. Of HELP\X.HLP only the file name is kept, so the
    // file lands directly in DOC.
    RunStep("c2", "HELP\\ *.HLP");
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(D() / "PROG" / "A.EXE"), "aaa");
  EXPECT_EQ(ReadFile(D() / "PROG" / "DOC" / "X.HLP"), "xx");
  EXPECT_FALSE(fs::exists(D() / "PROG" / "X.HLP"));
  // The four entries are PROG, PROG\A.EXE, PROG\DOC and PROG\DOC\X.HLP; a copy made by "c3" would
  // add to them.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(D()), {}), 4);
}

TEST_F(StepsTest, ExecutePassesNameAndParametersWithTheStartVectors) {
  struct Seen {
    std::string program, params, dir;
    bool start_vector = false;
  } seen;
  pc::Vector before, after;
  Run([&] {
    TargetIs("D:\\", "PROG\\");
    before = pc::M().GetVector(0x24);
    Install().ExecHook = [&](const std::string& program, const std::string& params) {
      // These values are taken while the program would be running: the current directory is the
      // target and vector 0x24 is the one from before the installer's handler.
      seen = {program, params, rtl::GetDir(0),
              pc::M().GetVector(0x24) == Install().StartVectors[0x24]};
    };
    // The semicolon divides name and parameters. The name loses all its spaces; the parameters
    // keep the leading ones and lose the trailing ones.
    RunStep("ei", " SET UP.EXE;  /Q  ");
    after = pc::M().GetVector(0x24);
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(seen.program, "SETUP.EXE");
  EXPECT_EQ(seen.params, "  /Q");
  EXPECT_EQ(seen.dir, "D:\\PROG");
  EXPECT_TRUE(seen.start_vector);
  EXPECT_TRUE(before == after);  // the handler is back afterwards
  // Without this check the comparison above would also hold if the handler had never been
  // installed.
  EXPECT_FALSE(before == Install().StartVectors[0x24]);
}

TEST_F(StepsTest, ExecuteRunsTheProgramInTheTargetDirectory) {
  // The script writes to a relative path, so the place where ran.txt appears shows the directory
  // it was started in, and its text shows the parameters.
  WriteFile(D() / "PROG" / "SETUP.SH", "#!/bin/sh\necho \"$@\" > ran.txt\n");
  fs::permissions(D() / "PROG" / "SETUP.SH", fs::perms::owner_all);
  Run([&] {
    TargetIs("D:\\", "PROG\\");
    RunStep("ei", "SETUP.SH;/Q two");
    RunStep("ei", "MISSING.EXE");  // a program that cannot start is not reported
    EXPECT_EQ(rtl::GetDir(0), "C:\\DIST");
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(D() / "PROG" / "ran.txt"), "/Q two\n");
  EXPECT_EQ(uilib::OpenWindowCount(), 0);
}

TEST_F(StepsTest, DeleteRemovesOnlyAPlainNameInTheTarget) {
  // KEEP.TXT exists in the source and in the target with different contents, so each refused path
  // names a real file that a deletion would remove.
  WriteFile(Dist() / "KEEP.TXT", "source");
  WriteFile(C() / "PROG" / "OLD.TXT", "old");
  WriteFile(C() / "PROG" / "KEEP.TXT", "target");
  Run([&] {
    TargetIs("C:\\", "PROG\\");
    RunStep("li", "OLD. TXT");
    RunStep("li", "..\\DIST\\KEEP.TXT");  // refused: a path
    RunStep("li", "\\KEEP.TXT");          // refused: a path from the root
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_FALSE(fs::exists(C() / "PROG" / "OLD.TXT"));
  EXPECT_TRUE(fs::exists(C() / "PROG" / "KEEP.TXT"));
  EXPECT_TRUE(fs::exists(Dist() / "KEEP.TXT"));
  EXPECT_EQ(Beeps(), 3);  // the target's creation and the two refusals
}

TEST_F(StepsTest, DeleteRefusesATargetThatIsTheDistributionItself) {
  WriteFile(Dist() / "KEEP.TXT", "source");
  Run([&] {
    TargetIs("C:\\", "DIST\\");  // the directory typed is the distribution directory
    RunStep("li", "KEEP.TXT");
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(Dist() / "KEEP.TXT"), "source");
  EXPECT_EQ(Beeps(), 2);  // the target's creation and the refusal
}

TEST_F(StepsTest, FailingDeletionEndsWithTheDirectoryError) {
  Run([&] {
    TargetIs("C:\\", "PROG\\");
    // The name is plain and passes the refusals, so the deletion is tried and fails. Unlike a
    // program that cannot start, this is reported in a box, and the key that closes it ends the
    // installer with code 1.
    RunStep("li", "NOTHERE.TXT");
  });
  EXPECT_TRUE(H().ScreenContains(Texts().dir_error));
  H().Key("Enter");
  Go();
  EXPECT_EQ(H().ExitCode(), 1);
}

TEST_F(StepsTest, TargetThatIsTheSourceKeepsTheSourceFiles) {
  WriteFile(Dist() / "A.EXE", "program");
  Run([&] {
    TargetIs("C:\\", "DIST\\");
    // Each file found would be copied onto itself; opening it for writing first would empty the
    // only copy.
    RunStep("ci", "*.*");
  });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(Dist() / "A.EXE"), "program");
}

TEST_F(StepsTest, SourceAtADriveRootIsThatRootAgainAfterEachStep) {
  WriteFile(D() / "PROG" / "OLD.TXT", "old");
  Config().start_dir = D().string();
  std::string after_li, after_pw;
  Run([&] {
    // To DOS, D: alone means the current directory of that drive, not its root. The target is on
    // D: as well, so a step returning to plain D: would stay in D:\PROG; the root needs its
    // backslash.
    Install().SourceDirectory = "D:";  // a root, as the main flow keeps it
    TargetIs("D:\\", "PROG\\");
    RunStep("li", "OLD.TXT");
    after_li = rtl::GetDir(0);
    RunStep("pw", "");
    after_pw = rtl::GetDir(0);
  });
  H().Type("\r\r");  // the password dialog: an empty password, twice
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(after_li, "D:\\");
  EXPECT_EQ(after_pw, "D:\\");
  EXPECT_FALSE(fs::exists(D() / "PROG" / "OLD.TXT"));
}

TEST_F(StepsTest, OtherTagsOnlyApplyTheEndOfStepRule) {
  // Tags are compared whole and in lowercase: DR is not dr, pwx is not pw, and 0 is no slot
  // number.
  const std::string tags[] = {"DR", "d0", "c0", "x", "", "pwx"};
  for (const auto& tag : tags) {
    SCOPED_TRACE("tag \"" + tag + "\"");
    Run([&] {
      Install().TargetDrive = "C:\\";
      Install().TargetDir = "NEW\\";
      RunStep(tag, "C");
    });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_TRUE(Install().TargetCreated);
    // The argument C was not taken as a drive answer, and the value set before the step is
    // unchanged.
    EXPECT_EQ(Install().TargetDrive, "C:\\");
    EXPECT_TRUE(fs::is_directory(C() / "NEW"));
    EXPECT_EQ(uilib::OpenWindowCount(), 0);
    H().Finish();
    // The directory is removed so that the next tag has to create it itself.
    fs::remove_all(C() / "NEW");
  }
}

}  // namespace
}  // namespace install::testing
