// The built helpc program: the help compiler's conversion from the command line, and its
// refusal to write a help file over its own source.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/built_program.h"

namespace {

namespace fs = std::filesystem;

struct Helpc : support::BuiltProgramTest {
  Helpc() : BuiltProgramTest("helpc") {}
  static void Put(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
  }
  // helpc with two arguments (relative to the temporary directory); the exit code, and what
  // it wrote on the error output in `err`.
  int Run(const std::string& source, const std::string& output, std::string& err) {
    const std::string line = "cd '" + dir.string() + "' && '" + Program().string() + "' '" +
                             source + "' '" + output + "' 2>'" + (dir / "run.err").string() +
                             "' </dev/null";
    const int status = std::system(line.c_str());
    err = Get(dir / "run.err");
    fs::remove(dir / "run.err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(Helpc, ConvertsTheSourceIntoRecords) {
  Put(dir / "a.hl0", "one\r\ntwo\r\n");
  fs::create_directories(dir / "out");
  std::string err;
  ASSERT_EQ(Run("a.hl0", "out/A.HLP", err), 0) << err;
  const std::string help = Get(dir / "out" / "A.HLP");
  ASSERT_EQ(help.size(), 2u * 73);
  EXPECT_EQ(help.substr(0, 4), "\x48one");
  EXPECT_EQ(help.substr(73, 4), "\x48two");
  EXPECT_EQ(Get(dir / "a.hl0"), "one\r\ntwo\r\n");
}

// Every spelling of the source as the output is refused before anything is written: the
// source keeps its text and no other file appears.
TEST_F(Helpc, AnOutputThatIsTheSourceIsRefused) {
  const std::string text = "line 1\r\nline 2\r\n";
  const struct {
    const char* what;
    const char* output;
    const char* link;  // made as a symbolic link to the source first, if set
    const char* hard;  // made as a hard link to the source first, if set
  } cases[] = {
      {"the same name", "a.hl0", nullptr, nullptr},
      {"through a dot directory", "./sub/../a.hl0", nullptr, nullptr},
      {"a symbolic link", "link.hl0", "link.hl0", nullptr},
      {"a hard link", "hard.hlp", nullptr, "hard.hlp"},
      {"another case of the name (DOS folds it)", "A.HL0", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    Put(dir / "a.hl0", text);
    if (c.link) fs::create_symlink("a.hl0", dir / c.link);
    if (c.hard) fs::create_hard_link(dir / "a.hl0", dir / c.hard);
    std::string err;
    EXPECT_EQ(Run("a.hl0", c.output, err), 1);
    EXPECT_NE(err.find("is the source file itself; nothing written"), std::string::npos) << err;
    EXPECT_EQ(Get(dir / "a.hl0"), text);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 2u + (c.link ? 1 : 0) + (c.hard ? 1 : 0));  // a.hl0, sub, the link
  }
}

// DOS cannot name a file after a device: such an output is refused, nothing is written.
TEST_F(Helpc, AnOutputNamedLikeADeviceIsRefused) {
  Put(dir / "a.hl0", "text\r\n");
  for (const char* output : {"con.hlp", "AUX", "nul.hlp", "lpt1.x", "com3.hlp"}) {
    SCOPED_TRACE(output);
    std::string err;
    EXPECT_EQ(Run("a.hl0", output, err), 1);
    EXPECT_NE(err.find("the output's name is a DOS device's"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / output));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  }
}

}  // namespace
