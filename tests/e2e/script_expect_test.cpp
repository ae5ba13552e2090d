// A key script's expect through the built programs (PROGRAM --script): on wavecap's graphics
// screens it finds the texts the program drew and still shows, and a failed expect names the
// screen it read and what that shows, on the graphics screen as on the text screen.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>
#include <string>

#include "support/built_program.h"

namespace {

constexpr const char* kQuit = "key Esc\nkey Enter\n";  // the highlight to Quit, and Quit

struct ScriptRun {
  int code = -1;
  std::string err;
};

struct ScriptExpect : support::BuiltProgramTest {
  explicit ScriptExpect(std::string program = "wavecap") : BuiltProgramTest(std::move(program)) {}

  ScriptRun Run(const std::string& script) {
    std::ofstream(dir / "keys.txt", std::ios::binary) << script;
    const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY '" + Program().string() +
                             "' --script keys.txt >/dev/null 2>err.txt </dev/null";
    const int status = std::system(line.c_str());
    ScriptRun r;
    r.err = Get(dir / "err.txt");
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
};

TEST_F(ScriptExpect, ExpectFindsWhatWavecapShowsOnItsGraphicsScreens) {
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"the main screen",
       "expect Timebase\nexpect \"Zoom +\"\nexpect CH1\nexpect \"4 channel logic analyser\"\n" +
           std::string(kQuit)},
      {"a highlighted toolbar button", "key Esc\nexpect Quit\nkey Enter\n"},
      {"the frequency dialog",
       "key F2\nwait 1200\nexpect \"< Frequence >\"\nexpect \"Hz\"\n"
       "key Esc\n" +
           std::string(kQuit)},
      {"the time dialog",
       "key Right\nkey Enter\nexpect \"< Time in \xC2\xB5s >\"\n"
       "key Esc\n" +
           std::string(kQuit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptRun r = Run(c.script);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// The lines of a failed expect's message after its first, and the first.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The dialog, closed, is no longer found: the message lists the main screen's texts, each as
// "x,y: TEXT", and the dialog's no more.
TEST_F(ScriptExpect, ADialogClosedIsNoLongerFoundAndTheMessageListsTheGraphicsScreen) {
  const ScriptRun r = Run("key F2\nwait 1200\nexpect Frequence\nkey Esc\nexpect Frequence\n");
  EXPECT_EQ(r.code, 121) << r.err;
  const auto lines = Lines(r.err);
  ASSERT_GE(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0],
            "wavecap: keys.txt: line 5: \"Frequence\" is not on the graphics screen, which shows:");
  const std::regex entry("  [0-9]+,[0-9]+( \\(up\\))?: .+");
  bool timebase = false, quit = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], entry)) << lines[i];
    EXPECT_EQ(lines[i].find("Frequence"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("Hz"), std::string::npos) << lines[i];
    timebase = timebase || lines[i] == "  576,58: Timebase";
    quit = quit || lines[i] == "  590,466: Quit";
  }
  EXPECT_TRUE(timebase) << r.err;
  EXPECT_TRUE(quit) << r.err;
}

struct InstallScriptExpect : ScriptExpect {
  InstallScriptExpect() : ScriptExpect("install") {}
};

// On the text screen the message shows the lines that are not blank, after their row numbers,
// once.
TEST_F(InstallScriptExpect, AFailedExpectOnTheTextScreenShowsItsLinesOnce) {
  const ScriptRun r = Run("expect \"nothing here\"\n");
  EXPECT_EQ(r.code, 121) << r.err;
  const auto lines = Lines(r.err);
  ASSERT_GE(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0],
            "install: keys.txt: line 1: \"nothing here\" is not on the text screen, which shows:");
  const std::regex row(" {2,3}([0-9]+): (.*[^ ])");
  int last_row = 0;
  size_t i = 1;
  for (std::smatch m; i < lines.size() && std::regex_match(lines[i], m, row); ++i) {
    EXPECT_GT(std::stoi(m[1]), last_row) << lines[i];
    EXPECT_LE(std::stoi(m[1]), 25) << lines[i];
    last_row = std::stoi(m[1]);
  }
  EXPECT_GT(last_row, 0) << r.err;
  // What follows is the program's own closing line, not the screen a second time.
  for (; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("install: ", 0), 0u) << lines[i];
}

}  // namespace
