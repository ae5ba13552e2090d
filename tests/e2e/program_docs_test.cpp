// Each built program's --version, and its manual page and bash completion as the build wrote
// them: the page (rendered by man) and the completion list the same options as --help.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "rtl/options.h"

namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {"wavecap", "install", "install-en", "helpmake", "helpc"};

struct Ran {
  int code = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary directory of the running test's own (ctest runs the tests side by side).
fs::path TestDir() {
  const fs::path dir =
      fs::path(::testing::TempDir()) /
      ("program_docs_" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fs::create_directories(dir);
  return dir;
}

// Runs a shell command in the test's directory; stdout and stderr apart.
Ran Shell(const std::string& command) {
  const fs::path dir = TestDir();
  const fs::path out = dir / "out", err = dir / "err";
  const std::string line = "cd '" + dir.string() + "' && (" + command + ") </dev/null >'" +
                           out.string() + "' 2>'" + err.string() + "'";
  Ran r;
  const int status = std::system(line.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

std::string App(const std::string& name) {
  return (fs::path(WC_BINARY_DIR) / "src" / "apps" / name).string();
}

// Every "--option" a text names.
std::set<std::string> OptionsIn(const std::string& text) {
  static const std::regex option("--[a-z][a-z-]*");
  std::set<std::string> found;
  for (std::sregex_iterator m(text.begin(), text.end(), option), end; m != end; ++m)
    found.insert(m->str());
  return found;
}

TEST(ProgramDocs, VersionIsTheSuitesOnEveryProgram) {
  const std::regex version("[0-9]+\\.[0-9]+\\.[0-9]+");
  ASSERT_TRUE(std::regex_match(std::string(rtl::SuiteVersion()), version));
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const Ran r = Shell('\'' + App(program) + "' --version");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, program + " " + rtl::SuiteVersion() + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// The page renders without a warning of the formatter, under the program's name, and names
// exactly the options that --help lists.
TEST(ProgramDocs, ManualPageListsTheOptionsOfTheHelp) {
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const Ran help = Shell('\'' + App(program) + "' --help");
    ASSERT_EQ(help.code, 0) << help.err;
    const std::set<std::string> listed = OptionsIn(help.out);
    ASSERT_GE(listed.size(), 2u) << help.out;
    const fs::path page = fs::path(WC_BINARY_DIR) / "man" / (program + ".1");
    ASSERT_TRUE(fs::exists(page)) << page;
    const Ran man = Shell("LC_ALL=C MANWIDTH=100 man --warnings -l '" + page.string() + "'");
    ASSERT_EQ(man.code, 0) << man.err;
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("NAME\n       " + program + " - "), std::string::npos) << man.out;
    EXPECT_NE(man.out.find(std::string("wavecap suite ") + rtl::SuiteVersion()), std::string::npos);
    EXPECT_EQ(OptionsIn(man.out), listed) << man.out;
  }
}

// What the completion offers: after "--" every option of --help, after an option some values.
TEST(ProgramDocs, CompletionOffersTheOptionsOfTheHelp) {
  std::ofstream(TestDir() / "keys.txt") << "key Esc\n";
  auto complete = [](const std::string& program, const std::string& words) {
    const fs::path script = fs::path(WC_BINARY_DIR) / "completion" / program;
    std::string fn = "_" + program + "_complete";
    for (char& c : fn)
      if (c == '-') c = '_';
    const Ran r = Shell("bash -c '. \"" + script.string() + "\"; COMP_WORDS=(" + program + " " +
                        words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); " + fn +
                        "; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<std::string> offered;
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);)
      if (!l.empty()) offered.insert(l);
    return offered;
  };
  for (const std::string program : kPrograms) {
    SCOPED_TRACE(program);
    const Ran help = Shell('\'' + App(program) + "' --help");
    ASSERT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(complete(program, "--"), OptionsIn(help.out));
    EXPECT_EQ(complete(program, "--vers"), std::set<std::string>{"--version"});
  }
  const struct {
    std::string program, words;
    std::set<std::string> offered;
  } cases[] = {
      {"helpmake", "--script ke", {"keys.txt"}},
      {"install-en", "--default-password ke", {}},
      {"wavecap", "--probe p", {"parport:"}},
      {"wavecap", "--batch ", {"capture", "measure", "import", "export"}},
      {"wavecap", "--batch capture --trigger ", {"any", "pattern:", "channel:"}},
      {"wavecap", "--batch capture --out ke", {"keys.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.words);
    std::string words = c.words;
    if (!words.empty() && words.back() == ' ') words += "\"\"";
    EXPECT_EQ(complete(c.program, words), c.offered);
  }
}

}  // namespace
