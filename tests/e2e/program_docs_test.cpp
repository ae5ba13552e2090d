// Each built program's --version, and its manual page and bash completion as the build wrote
// them: the page (rendered by man) and the completion list the same options as --help.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/wavecap_options.h"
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
    // The sections a page has, in their order; FILES where the program has files of its own.
    size_t at = 0;
    for (const std::string section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                      "FILES", "EXAMPLES", "SEE ALSO"}) {
      if (section == "FILES" && program == "helpc") continue;
      const size_t found = man.out.find("\n" + section + "\n", at);
      EXPECT_NE(found, std::string::npos) << section;
      if (found != std::string::npos) at = found;
    }
    // The help's own words ("this text") are no sentence of a page.
    EXPECT_EQ(man.out.find("this text"), std::string::npos);
  }
  const Ran wavecap =
      Shell("LC_ALL=C MANWIDTH=200 man -l '" + std::string(WC_BINARY_DIR) + "/man/wavecap.1'");
  for (const char* peer : {"sigrok-cli(1)", "pulseview(1)", "gtkwave(1)"})
    EXPECT_NE(wavecap.out.find(peer), std::string::npos) << peer;
}

// The completion of a program in bash, as bash calls it on these words (the last one the word
// completed, "" for a new one); the first word is the program's path, as a user may type it.
std::set<std::string> Complete(const std::string& program, const std::vector<std::string>& words) {
  const fs::path script = fs::path(WC_BINARY_DIR) / "completion" / program;
  std::string fn = "_" + program + "_complete";
  for (char& c : fn)
    if (c == '-') c = '_';
  std::string array = "'" + App(program) + "'";
  for (const std::string& w : words) array += " '" + w + "'";
  const fs::path file = TestDir() / "complete.sh";
  std::ofstream(file) << ". '" << script.string() << "'\nCOMP_WORDS=(" << array
                      << ")\nCOMP_CWORD=" << words.size() << "\n"
                      << fn << "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const Ran r = Shell("bash '" + file.string() + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) offered.insert(l);
  return offered;
}

std::set<std::string> Words(const std::string& list) {
  std::set<std::string> out;
  std::istringstream in(list);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// What the completion offers: after "--" every option of --help, after an option some values.
TEST(ProgramDocs, CompletionOffersTheOptionsOfTheHelp) {
  std::ofstream(TestDir() / "keys.txt") << "key Esc\n";
  for (const std::string program : {"install", "install-en", "helpmake", "helpc"}) {
    SCOPED_TRACE(program);
    const Ran help = Shell('\'' + App(program) + "' --help");
    ASSERT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(Complete(program, {"--"}), OptionsIn(help.out));
    EXPECT_EQ(Complete(program, {"--vers"}), std::set<std::string>{"--version"});
  }
  const struct {
    std::string program;
    std::vector<std::string> words;
    std::set<std::string> offered;
  } cases[] = {
      {"helpmake", {"--script", "ke"}, {"keys.txt"}},
      {"install-en", {"--default-password", "ke"}, {}},
      // A program without operands offers its options for a word; helpc, files.
      {"install", {"--mono", "--dr"}, {"--drive"}},
      {"helpmake", {"-"}, OptionsIn(Shell("'" + App("helpmake") + "' --help").out)},
      {"helpc", {"ke"}, {"keys.txt"}},
      {"helpc", {"keys.txt", "--v"}, {"--version"}},
      {"wavecap", {"--probe", "p"}, {"parport:"}},
      {"wavecap", {"--batch", "capture", "--trigger", ""}, {"any", "pattern:", "channel:"}},
      {"wavecap", {"--batch", "capture", "--out", "ke"}, {"keys.txt"}},
      {"wavecap", {"--batch", "decode", "--format", "=", "j"}, {"json"}},
  };
  for (const auto& c : cases) {
    std::string shown = c.program;
    for (const std::string& w : c.words) shown += " [" + w + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Complete(c.program, c.words), c.offered);
  }
}

// wavecap's completion against its tables: before --batch the options that stand there, after
// it the five commands, after each command its operand and its own options with the shared
// ones, and for each option the values its table gives (the decoders those installed here).
TEST(ProgramDocs, WavecapCompletionFollowsItsTables) {
  std::ofstream(TestDir() / "keys.txt") << "key Esc\n";
  apps::CommandLine line;
  std::set<std::string> before;
  const rtl::Option* batch = nullptr;
  for (const rtl::OptionTable* t : line.doc.tables)
    for (const rtl::Option& o : t->options) {
      if (o.hidden) continue;
      if (t->place != rtl::Place::InCommand) before.insert(o.name);
      if (o.ends_options) batch = &o;
    }
  EXPECT_EQ(Complete("wavecap", {"--"}), before);
  EXPECT_EQ(Complete("wavecap", {""}), before);
  ASSERT_NE(batch, nullptr);
  std::set<std::string> commands;
  for (const rtl::Command& c : batch->commands) commands.insert(c.name);
  EXPECT_EQ(commands, Words("capture measure import export decode"));
  EXPECT_EQ(Complete("wavecap", {"--batch", ""}), commands);
  EXPECT_EQ(Complete("wavecap", {"--probe", "sim", "--batch", "de"}),
            std::set<std::string>{"decode"});
  for (const rtl::Command& c : batch->commands) {
    SCOPED_TRACE(c.name);
    std::set<std::string> own;
    for (const rtl::OptionTable* t : line.doc.tables)
      for (const rtl::Option& o : t->options) {
        const bool of_it =
            o.of_commands.empty() ||
            std::find(o.of_commands.begin(), o.of_commands.end(), c.name) != o.of_commands.end();
        if (!o.hidden && t->place != rtl::Place::BeforeCommand && of_it) own.insert(o.name);
      }
    EXPECT_TRUE(own.count("--probe") && !own.count("--batch") && !own.count("--headless"));
    EXPECT_EQ(Complete("wavecap", {"--batch", c.name, "--"}), own);
    if (c.operand.empty()) {
      EXPECT_EQ(Complete("wavecap", {"--batch", c.name, ""}), own);
    } else {
      const std::set<std::string> operand =
          c.completions.empty() ? std::set<std::string>{"keys.txt"} : Words(c.completions);
      EXPECT_EQ(Complete("wavecap", {"--batch", c.name, c.completions.empty() ? "ke" : ""}),
                operand);
      // Once it has its operand, its options.
      EXPECT_EQ(Complete("wavecap", {"--batch", c.name, *operand.begin(), ""}), own);
    }
  }
  EXPECT_EQ(Complete("wavecap", {"--batch", "measure", ""}), Words("frequency pulses duty"));
  // Every option's values, after it and after "=".
  for (const rtl::OptionTable* t : line.doc.tables)
    for (const rtl::Option& o : t->options) {
      if (o.hidden || o.value.empty() || o.ends_options) continue;
      SCOPED_TRACE(o.name);
      std::set<std::string> values = Words(o.completions);
      std::vector<std::string> words = {o.name, ""};
      if (o.values) {
        const std::vector<std::string> known = o.values();
        values = {known.begin(), known.end()};
      } else if (o.completions.empty() && (o.value.find("FILE") != std::string::npos)) {
        values = {"keys.txt"};
        words.back() = "ke";
      }
      if (t->place == rtl::Place::InCommand)
        words.insert(words.begin(), {"--batch", o.of_commands.at(0)});
      EXPECT_EQ(Complete("wavecap", words), values);
      // "--name=" is the words "--name" and "=" (the one completed); "--name=ke" three words.
      const bool empty = words.back().empty();
      if (empty)
        words.back() = "=";
      else
        words.insert(words.end() - 1, "=");
      std::set<std::string> after_equals;
      for (const std::string& v : values) after_equals.insert(empty ? "=" + v : v);
      EXPECT_EQ(Complete("wavecap", words), after_equals);
    }
  // The decoders are those libsigrokdecode has here.
  const std::set<std::string> u = Complete("wavecap", {"--batch", "decode", "--decoder", "ua"});
  EXPECT_TRUE(u.count("uart")) << u.size();
  for (const std::string& id : u) EXPECT_EQ(id.rfind("ua", 0), 0u) << id;
}
}  // namespace
