// The suite as cmake --install lays it out under a prefix, run after the whole installed tree
// has moved elsewhere: the programs under their installed names, the help files and the
// example distribution in share/wavecap, found from where the executables are.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/loader_log.h"

namespace {

namespace fs = std::filesystem;

std::string Get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Put(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}
std::string Quoted(const fs::path& p) {
  return '\'' + p.string() + '\'';
}

struct InstalledTree : ::testing::Test {
  fs::path root, prefix, work;
  std::string output;  // what the last Run printed (stdout and stderr)

  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "installed_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = fs::canonical(tmpl);
    const fs::path first = root / "first";
    ASSERT_EQ(Run(root, std::string(WC_CMAKE_COMMAND) + " --install " + Quoted(WC_BINARY_DIR) +
                            " --prefix " + Quoted(first)),
              0)
        << output;
    // The tree moves after the installation: nothing may point back to where it was put.
    prefix = root / "moved";
    fs::rename(first, prefix);
    work = root / "work";
    fs::create_directories(work);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Runs the shell command in `dir`; the exit code, the output in `output`.
  int Run(const fs::path& dir, const std::string& command) {
    const fs::path out = root / "run.out";
    const std::string line =
        "cd " + Quoted(dir) + " && " + command + " >" + Quoted(out) + " 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    output = Get(out);
    fs::remove(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Bin(const std::string& name) const { return prefix / "bin" / name; }
  // wavecap on a script that opens the help with F1, takes a picture of it and quits; the
  // picture's bytes.
  std::string HelpPicture(const fs::path& wavecap) {
    Put(work / "help.txt", "key F1\nsnap help.png\nkey Esc\nkey Esc\nkey Enter\n");
    fs::remove(work / "help.png");
    EXPECT_EQ(Run(work, Quoted(wavecap) + " --script help.txt"), 0) << output;
    return Get(work / "help.png");
  }
};

TEST_F(InstalledTree, HoldsThePrograms_TheirFiles_AndNoInstallOnThePath) {
  const char* const present[] = {
      "bin/wavecap",
      "bin/helpmake",
      "bin/helpc",
      "bin/wavecap-install",
      "bin/wavecap-install-en",
      "share/wavecap/wavecap.hlp",
      "share/wavecap/examples/install/install.dat",
      "share/wavecap/examples/install/ih.hlp",
      "share/doc/wavecap/README.md",
      "share/doc/wavecap/architecture.md",
      "share/doc/wavecap/copyright",
      "share/doc/wavecap/changelog.gz",
      "share/applications/wavecap.desktop",
      "share/icons/hicolor/scalable/apps/wavecap.svg",
  };
  for (const char* p : present) EXPECT_TRUE(fs::is_regular_file(prefix / p)) << p;
  EXPECT_FALSE(fs::exists(prefix / "bin" / "install"));
  EXPECT_FALSE(fs::exists(prefix / "bin" / "install-en"));
  // The compiled help files are the build's.
  EXPECT_EQ(Get(prefix / "share/wavecap/wavecap.hlp"),
            Get(fs::path(WC_BINARY_DIR) / "src/apps/wavecap.hlp"));
  EXPECT_EQ(Get(prefix / "share/wavecap/examples/install/ih.hlp"),
            Get(fs::path(WC_BINARY_DIR) / "examples/install/ih.hlp"));
  EXPECT_NE(Get(prefix / "share/applications/wavecap.desktop").find("Exec=wavecap --window\n"),
            std::string::npos);
}

// Every program's manual page and completion are installed under its installed name, and name
// the program by it: none of them attaches to coreutils' install.
TEST_F(InstalledTree, PagesAndCompletionsNameTheInstalledPrograms) {
  for (const std::string name :
       {"wavecap", "helpmake", "helpc", "wavecap-install", "wavecap-install-en"}) {
    SCOPED_TRACE(name);
    const fs::path page = prefix / "share/man/man1" / (name + ".1.gz");
    ASSERT_TRUE(fs::is_regular_file(page));
    std::string roff_name;  // roff writes a hyphen as \-
    for (char c : name) roff_name += c == '-' ? std::string("\\-") : std::string(1, c);
    std::string upper = roff_name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(Run(work, "gzip -dc " + Quoted(page)), 0);
    const std::string roff = output;
    EXPECT_EQ(roff.rfind(".TH " + upper + " 1 ", 0), 0u) << roff.substr(0, 80);
    EXPECT_NE(roff.find("\n.B " + roff_name + "\n"), std::string::npos);
    EXPECT_NE(roff.find("\n" + roff_name + " \\- "), std::string::npos);
    const std::string completion = Get(prefix / "share/bash-completion/completions" / name);
    const size_t line = completion.rfind("\ncomplete ");
    ASSERT_NE(line, std::string::npos) << completion;
    EXPECT_EQ(completion.substr(completion.rfind(' ') + 1), name + "\n");
  }
  EXPECT_FALSE(fs::exists(prefix / "share/man/man1/install.1.gz"));
  EXPECT_FALSE(fs::exists(prefix / "share/bash-completion/completions/install"));
}

// The installer's builds, started by their installed names, say those names wherever they
// name themselves: --version, the usage line, a message, the page's example that runs them.
TEST_F(InstalledTree, InstallersSayTheirInstalledNames) {
  for (const std::string name : {"wavecap-install", "wavecap-install-en"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run(work, Quoted(Bin(name)) + " --version"), 0) << output;
    EXPECT_EQ(output.substr(0, output.find(' ')), name) << output;
    ASSERT_EQ(Run(work, Quoted(Bin(name)) + " --help"), 0) << output;
    EXPECT_EQ(output.rfind("Usage: " + name + " [", 0), 0u) << output.substr(0, 80);
    EXPECT_EQ(Run(work, Quoted(Bin(name)) + " --no-such-option"), 2) << output;
    EXPECT_EQ(output.rfind(name + ": unknown option", 0), 0u) << output;
    // The page read from the installed file as man shows it.
    ASSERT_EQ(Run(work, "(gzip -dc " + Quoted(prefix / "share/man/man1" / (name + ".1.gz")) +
                            " | LC_ALL=C MANWIDTH=100 man -l -)"),
              0);
    EXPECT_NE(output.find("cd /tmp/demo-dist\n           " + name + "\n"), std::string::npos)
        << output;
  }
}

// F1 in the moved wavecap shows the help the build tree's wavecap shows (its help file beside
// it there); the same executable without the share folder shows another screen.
TEST_F(InstalledTree, MovedWavecapFindsItsHelpInTheShareFolder) {
  const std::string built = HelpPicture(fs::path(WC_BINARY_DIR) / "src/apps/wavecap");
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(HelpPicture(Bin("wavecap")), built);
  const fs::path alone = root / "alone" / "bin" / "wavecap";
  fs::create_directories(alone.parent_path());
  fs::copy_file(Bin("wavecap"), alone);
  const std::string without = HelpPicture(alone);
  ASSERT_FALSE(without.empty());
  EXPECT_NE(without, built);
}

// The moved programs do their work: a batch capture read back, a help source compiled, the
// English installer's menu reached in a copy of the installed example distribution.
TEST_F(InstalledTree, MovedProgramsRun) {
  ASSERT_EQ(Run(work, Quoted(Bin("wavecap")) +
                          " --batch capture --virtual-clock --samples 1000 --out CAP.DAT"),
            0)
      << output;
  ASSERT_EQ(Run(work, Quoted(Bin("wavecap")) + " --batch export CAP.DAT --csv cap.csv"), 0)
      << output;
  const std::string csv = Get(work / "cap.csv");
  EXPECT_EQ(csv.rfind("time_us,CH1,CH2,CH3,CH4\n", 0), 0u) << csv.substr(0, 80);
  EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 800);

  Put(work / "a.hl0", "one\r\ntwo\r\n");
  ASSERT_EQ(Run(work, Quoted(Bin("helpc")) + " a.hl0 A.HLP"), 0) << output;
  const std::string help = Get(work / "A.HLP");
  ASSERT_EQ(help.size(), 2u * 73);
  EXPECT_EQ(help.substr(1, 3), "one");
  EXPECT_EQ(help.substr(74, 3), "two");

  const fs::path dist = root / "dist";
  fs::copy(prefix / "share/wavecap/examples/install", dist, fs::copy_options::recursive);
  Put(dist / "keys.txt", "key F10\nkey Esc\n");
  EXPECT_EQ(Run(dist, Quoted(Bin("wavecap-install-en")) + " --script keys.txt"), 0) << output;
}

// The moved tree's programs open the back ends of the tree itself, from lib/<multiarch>/wavecap
// beside their bin/: a decode and a window (on a display that is not there, as far as SDL's
// refusal) each load their module from there and from nowhere else.
TEST_F(InstalledTree, MovedProgramsOpenTheModulesOfTheTree) {
  ASSERT_EQ(Run(work, Quoted(Bin("wavecap")) +
                          " --batch capture --virtual-clock --samples 4000 --out cap"),
            0)
      << output;
  const struct {
    const char* module;
    std::string command;
    int code;
  } cases[] = {
      {"wavecap-decode.so",
       Quoted(Bin("wavecap")) + " --batch decode cap --decoder uart:rx=CH1:baudrate=9600", 0},
      {"wavecap-window.so",
       "env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DISPLAY=:424242 " + Quoted(Bin("helpmake")) +
           " --window",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    const fs::path log = root / "ld";
    EXPECT_EQ(Run(work, "LD_DEBUG=files LD_DEBUG_OUTPUT=" + Quoted(log) + " " + c.command), c.code)
        << output;
    std::set<std::string> opened;  // every path it was mapped from
    for (const std::string& name : wc_test::LoadedObjects(root))
      if (fs::path(name).filename() == c.module) opened.insert(name);
    ASSERT_EQ(opened.size(), 1u);
    const std::string path = *opened.begin();
    EXPECT_EQ(path.rfind((prefix / "lib").string() + "/", 0), 0u) << path;
    EXPECT_NE(path.find("/wavecap/" + std::string(c.module)), std::string::npos) << path;
  }
}

}  // namespace
