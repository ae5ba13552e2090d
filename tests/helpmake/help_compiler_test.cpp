#include "helpmake/help_compiler.h"

#include <algorithm>

#include "helpmake_fixture.h"

namespace helpmake::testing {
namespace {

using HelpCompilerTest = HelpmakeTest;

// The records a help file holds for these source lines.
std::string Records(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += Record(l);
  return out;
}

TEST_F(HelpCompilerTest, SourceLinesBecomeRecordsOf72Characters) {
  const std::string l72(72, 'x'), l100 = std::string(72, 'y') + std::string(28, 'z');
  const std::string l300 = std::string(250, 'a') + std::string(50, 'b');
  struct Case {
    const char* what;
    std::string source;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty source", "", {}},
      {"three lines, the second empty", "one\r\n\r\nthree\r\n", {"one", "", "three"}},
      {"72 and 100 characters", l72 + "\r\n" + l100 + "\r\n", {l72, l100.substr(0, 72)}},
      {"no line end after the last line", "first\r\nlast", {"first", "last"}},
      {"LF line ends", "a\nb\n\nc", {"a", "b", "", "c"}},
      {"a line over 255 characters", l300 + "\r\nnext\r\n", {l300, "next"}},
      {"German characters", "Ger\x84t \x94 \x81\r\n", {"Ger\x84t \x94 \x81"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(C() / "SOURCE.HL0", c.source);
    int result = -1;
    Run([&] { result = ConvertHelpSource("C:\\SOURCE.HL0"); });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_EQ(result, 0);
    const std::string help = ReadFile(C() / "SOURCE.hlp");
    EXPECT_EQ(help.size(), 73 * c.lines.size());
    EXPECT_EQ(help, Records(c.lines));
    fs::remove(C() / "SOURCE.hlp");
  }
}

TEST_F(HelpCompilerTest, TheHelpFileIsNamedAfterTheSource) {
  struct Case {
    std::string source_host, source_dos, help_host;
  } cases[] = {
      {"WAVE.HL0", "C:\\WAVE.HL0", "WAVE.hlp"},
      {"README", "C:\\README", "README.hlp"},
      {"SUB.D/GUIDE", "C:\\SUB.D\\GUIDE", "SUB.D/GUIDE.hlp"},
      {"SUB.D/X.H", "C:\\SUB.D\\X.H", "SUB.D/X.hlp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source_dos);
    WriteFile(C() / c.source_host, "line\r\n");
    Run([&] { ConvertHelpSource(c.source_dos); });
    EXPECT_EQ(ReadFile(C() / c.help_host), Record("line"));
    fs::remove_all(C());
    fs::create_directories(C());
  }
}

TEST_F(HelpCompilerTest, AnOlderHelpFileIsReplacedCompletely) {
  WriteFile(C() / "WAVE.hlp", Records({"old 1", "old 2", "old 3", "old 4", "old 5"}));
  WriteFile(C() / "WAVE.HL0", "new\r\n");
  Run([] { ConvertHelpSource("C:\\WAVE.HL0"); });
  EXPECT_EQ(ReadFile(C() / "WAVE.hlp"), Record("new"));
  EXPECT_EQ(Names(C()), (std::vector<std::string>{"WAVE.HL0", "WAVE.hlp"}));
}

// A help file that would be its own source (a source named NAME.HLP in any case, an alias,
// a hard link) is refused before anything is written: the source keeps its text, no other
// file appears.
TEST_F(HelpCompilerTest, AHelpFileThatIsItsOwnSourceIsRefused) {
  const std::string text = "first\r\nsecond\r\n";
  struct Case {
    const char* what;
    std::string host;  // the source's host name
    std::string hard;  // a hard link to it, if set
    std::string source, output;
  } cases[] = {
      {"the help name of the source", "SAME.HLP", "", "C:\\SAME.HLP", ""},
      {"a source in lower case", "same.hlp", "", "C:\\SAME.HLP", ""},
      {"a relative name", "SAME.HLP", "", "same.hlp", ""},
      {"an alias of a long host name", "long name.hlp", "", "C:\\LONGNA~1.HLP", ""},
      {"a hard link as the help file", "A.HL0", "LINK.HLP", "C:\\A.HL0", "C:\\LINK.HLP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(C());
    WriteFile(C() / c.host, text);
    if (!c.hard.empty()) fs::create_hard_link(C() / c.host, C() / c.hard);
    int result = 0;
    Run([&] {
      result = c.output.empty() ? ConvertHelpSource(c.source) : ConvertHelpFile(c.source, c.output);
    });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(result, kSameFileResult);
    EXPECT_TRUE(HelpCompiler().same_file);
    EXPECT_EQ(ReadFile(C() / c.host), text);
    std::vector<std::string> names{c.host};
    if (!c.hard.empty()) names.push_back(c.hard);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(C()), names);
  }
}

// The dialog's way there: a typed NAME.HLP is refused, and the program ends with exit code 1
// and the message on the error output.
TEST_F(HelpCompilerTest, HelpmakeRefusesASourceThatIsItsHelpFile) {
  WriteFile(C() / "SAME.HLP", "text\r\n");
  RunHelpmake();
  Keys({"Right", "Down", "Down", "Enter"});
  TypeText("same.hlp");
  Keys({"Enter"});
  ASSERT_TRUE(H().Finished());
  EXPECT_EQ(H().ExitCode(), 1);
  EXPECT_TRUE(HelpCompiler().same_file);
  EXPECT_EQ(ReadFile(C() / "SAME.HLP"), "text\r\n");
  EXPECT_EQ(Names(C()), (std::vector<std::string>{"SAME.HLP"}));
}

TEST_F(HelpCompilerTest, ASourceThatCannotBeOpenedWritesNothing) {
  int result = 0;
  Run([&] { result = ConvertHelpSource("C:\\MISSING.HL0"); });
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(result, 2);  // file not found
  EXPECT_EQ(HelpCompiler().result, 2);
  EXPECT_TRUE(Names(C()).empty());
}

// A disk that fills up while the help file is written: the program ends with the run-time
// error, the old help file is untouched and the temporary file is gone.
TEST_F(HelpCompilerTest, AFailedWriteLeavesTheOldHelpFileAndNoTemporaryFile) {
  const std::string old = Records({"old help"});
  for (int64_t room : {0, 100, 73 * 500}) {
    SCOPED_TRACE(::testing::Message() << "room on the disk: " << room);
    WriteFile(C() / "WAVE.hlp", old);
    std::string source;
    for (int i = 0; i < 2000; ++i) source += "line " + std::to_string(i) + "\r\n";
    WriteFile(C() / "WAVE.HL0", source);
    bool returned = false;
    Run(
        [&] {
          ConvertHelpSource("C:\\WAVE.HL0");
          returned = true;
        },
        [room](pc::Machine& m) { m.Part<pc::Dos>()->SetDiskFullAfter('C', room); });
    EXPECT_FALSE(returned);
    EXPECT_EQ(H().ExitCode(), 101);  // disk write error
    EXPECT_EQ(errors_, (std::vector<std::string>{"Runtime error 101"}));
    EXPECT_EQ(ReadFile(C() / "WAVE.hlp"), old);
    EXPECT_EQ(Names(C()), (std::vector<std::string>{"WAVE.HL0", "WAVE.hlp"}));
  }
}

// A help file named like a device goes to the device and makes no file: NUL and CON take the
// records, AUX is not ready, which ends the program with the run-time error.
TEST_F(HelpCompilerTest, AHelpFileNamedLikeADeviceMakesNoFile) {
  const struct {
    const char* output;
    int code;
    const char* error;
  } cases[] = {
      {"C:\\NUL.HLP", 0, nullptr},
      {"con.hlp", 0, nullptr},
      {"C:\\SUB\\Nul", 0, nullptr},
      {"C:\\AUX.HLP", 152, "Runtime error 152"},
      {"COM2.hlp", 152, "Runtime error 152"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    fs::remove_all(C());
    WriteFile(C() / "A.HL0", "line\r\n");
    fs::create_directories(C() / "SUB");
    Run([&] { ConvertHelpFile("C:\\A.HL0", c.output); });
    EXPECT_EQ(H().ExitCode(), c.code);
    EXPECT_EQ(errors_, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    EXPECT_EQ(Names(C()), (std::vector<std::string>{"A.HL0", "SUB"}));
    EXPECT_TRUE(Names(C() / "SUB").empty());
  }
}

}  // namespace
}  // namespace helpmake::testing
