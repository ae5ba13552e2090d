/*
 * Checks how a command tail is split into arguments, and how DOS starts a host program with them.
 * The fixture puts a shell script on drive C that records its working directory and arguments and
 * ends with its first argument as exit code, so the tests can read back what the program received.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_fixture.h"
#include "pc/dos/exec.h"

namespace {

using dostest::DosFixture;
namespace fs = std::filesystem;

TEST(DosCommandTail, SplitsAtBlanksAndKeepsQuotedParts) {
  const struct {
    const char* tail;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"  /Q  ", {"/Q"}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"say\"s it\"", {"says it"}},
      {"\"\"", {""}},
  };
  // Quotes group characters without ending a word, so say"s it" is one argument, and an empty pair
  // still makes one, an empty string.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tail);
    EXPECT_EQ(pc::dos::SplitCommandTail(k.tail), k.want);
  }
}

struct DosExec : DosFixture {
  void SetUp() override {
    DosFixture::SetUp();
    // Writes its working directory and arguments into out.txt there, ends with code $1.
    Put(c / "bin" / "SETUP.SH",
        "#!/bin/sh\npwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\n"
        "exit \"${1:-0}\"\n");
    // Without the execute permission Exec would answer 5, as it does for plain.txt.
    fs::permissions(c / "bin" / "SETUP.SH", fs::perms::owner_all);
    Put(c / "bin" / "plain.txt", "not a program");
    fs::create_directories(c / "prog");
  }
};

TEST_F(DosExec, RunsInTheCurrentDirectoryWithItsParameters) {
  const struct {
    const char* params;
    int want_code;
    const char* want_out;  // after the working directory line
  } cases[] = {
      {"", 0, ""},
      {"  7 /Q  ", 7, "[7]\n[/Q]\n"},
      {"3 \"a b\"", 3, "[3]\n[a b]\n"},
      {"0 $HOME;ls", 0, "[0]\n[$HOME;ls]\n"},  // never through a shell
  };
  // The script lies in BIN, so out.txt appearing in PROG shows that the current directory counts,
  // not the program's own.
  ASSERT_EQ(dos->ChDir("C:\\PROG"), 0);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.params);
    ASSERT_EQ(dos->Exec("C:\\BIN\\SETUP.SH", k.params), 0);
    EXPECT_EQ(dos->LastExitCode(), k.want_code);
    EXPECT_EQ(Get(c / "prog" / "out.txt"), (c / "prog").string() + "\n" + k.want_out);
    fs::remove(c / "prog" / "out.txt");
  }
}

TEST_F(DosExec, ProgramsThatCannotStart) {
  const struct {
    const char* program;
    int want;
  } cases[] = {
      {"C:\\BIN\\MISSING.EXE", 2},
      {"C:\\BIN\\SETUP", 2},  // the extension is needed
      {"SETUP.SH", 2},        // no search along a path
      {"C:\\NODIR\\SETUP.SH", 3},
      {"C:\\BIN\\PLAIN.TXT", 5},  // not executable
      {"C:\\BIN", 5},             // a directory
  };
  // 2 is file not found, 3 path not found, 5 access denied.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.program);
    EXPECT_EQ(dos->Exec(k.program, ""), k.want);
  }
}

}  // namespace
