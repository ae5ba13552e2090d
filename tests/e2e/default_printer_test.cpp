// Where the built program prints without a --printer setting: a Print from a key script lands
// in $HOME/.local/share/wavecap/LPT1.prn, made at the first byte, and nowhere else; the stream
// in it is a whole hardcopy page that the picture printer reads back. A print that fails is
// told on stderr at the end and fails the run; a print command that runs on does not hold it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "devices/png_printer.h"
#include "display/hardcopy.h"

namespace {

namespace fs = std::filesystem;

std::string Get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DefaultPrinter, APrintWithoutSettingGoesToTheFileUnderHome) {
  const fs::path program = fs::path(WC_BINARY_DIR) / "src" / "apps" / "wavecap";
  ASSERT_TRUE(fs::exists(program)) << program << " is not built";
  std::string tmpl = (fs::path(::testing::TempDir()) / "wcprint_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path home = fs::canonical(tmpl), work = home / "work";
  fs::create_directories(work);
  // Print is chosen with the mouse and fired with Enter; Esc and Enter then Quit.
  std::ofstream(work / "keys.txt") << "click 600 240\nkey Enter\nwait 1000\nkey Esc\nkey Enter\n";
  const std::string line = "cd '" + work.string() + "' && env -u DISPLAY HOME='" + home.string() +
                           "' '" + program.string() + "' --script keys.txt >/dev/null 2>err.txt";
  const int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << line;
  EXPECT_EQ(WEXITSTATUS(status), 0) << Get(work / "err.txt");
  const fs::path file = home / ".local/share/wavecap/LPT1.prn";
  const std::string printed = Get(file);
  EXPECT_NE(printed.find(display::kHardcopyTitle), std::string::npos) << file;
  EXPECT_FALSE(fs::exists(work / "LPT1.prn")) << "nothing in the current directory";
  devices::PngPrinter decoder((home / "page.png").string());
  for (char ch : printed) ASSERT_TRUE(decoder.Put(static_cast<uint8_t>(ch)));
  EXPECT_TRUE(decoder.EndPage());
  EXPECT_EQ(decoder.pages_written(), 1) << "one whole page";
  fs::remove_all(home);
}

// A fresh home and start directory, and a run of the built program on a key script in it.
struct ScriptRun {
  fs::path home, work;
  ScriptRun() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "wcprint_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp";
    home = fs::canonical(tmpl);
    work = home / "work";
    fs::create_directories(work);
  }
  ~ScriptRun() { fs::remove_all(home); }
  // Print with the mouse, Enter; then Esc (the highlight to Quit, or away with a printer box),
  // Esc, Enter: the program ends either way. Returns the exit code (-1: it did not exit).
  int Print(const std::string& printer) {
    const fs::path program = fs::path(WC_BINARY_DIR) / "src" / "apps" / "wavecap";
    std::string quoted = "'";  // the setting as one word of the shell, as it is
    for (char ch : "1=" + printer) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    quoted += "'";
    std::ofstream(work / "keys.txt")
        << "click 600 240\nkey Enter\nwait 1000\nkey Esc\nkey Esc\nkey Enter\n";
    const std::string line = "cd '" + work.string() + "' && env -u DISPLAY HOME='" + home.string() +
                             "' '" + program.string() + "' --script keys.txt --printer " + quoted +
                             " >/dev/null 2>err.txt";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Errors() const { return Get(work / "err.txt"); }
};

// The failures of every kind of sink are told on stderr, one line each, and the run ends with 1;
// a print that goes well tells nothing and the run ends with 0.
TEST(FailingPrinters, AFailedPrintIsToldAtTheEndAndFailsTheRun) {
  ScriptRun run;
  // A full device of the test's own when root may make one, so that neither a fault here nor
  // another program can swap the machine's /dev/full for something else under the test.
  std::string full = "/dev/full";
  const fs::path node = run.home / "full";
  if (geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
    full = node.string();
  struct Case {
    std::string printer;
    std::string told;  // the lines on stderr; "": the print goes well
  };
  const std::string failed = "wavecap: the print failed: LPT1: ";
  const Case cases[] = {
      {"file:" + (run.home / "ok.prn").string(), ""},
      {"command:cat > /dev/null", ""},
      {"file:" + full, failed + "cannot write to " + full + ": No space left on device\n"},
      {"command:false", failed + "\"false\" ended with status 1\n"},
      {"png:" + full, failed + "cannot write the picture " + full + ": No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    EXPECT_EQ(run.Print(c.printer), c.told.empty() ? 0 : 1);
    EXPECT_EQ(run.Errors(), c.told);
  }
  struct stat st;
  EXPECT_TRUE(stat(full.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "still a device";
  EXPECT_NE(Get(run.home / "ok.prn").find(display::kHardcopyTitle), std::string::npos);
}

// A print command that runs on after its page does not hold the program: the run ends within a
// bound far below the command's 100 s and says the command still runs.
TEST(FailingPrinters, ACommandThatRunsOnDoesNotHoldTheProgram) {
  ScriptRun run;
  const fs::path pid_file = run.home / "pid";
  const auto start = std::chrono::steady_clock::now();
  const int code = run.Print("command:echo $$ > '" + pid_file.string() + "'; exec sleep 100");
  const auto took = std::chrono::steady_clock::now() - start;
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0) << "the command still runs";
  kill(pid, SIGKILL);
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_EQ(code, 0) << "nothing failed";
  EXPECT_EQ(run.Errors(), "wavecap: LPT1: \"echo $$ > '" + pid_file.string() +
                              "'; exec sleep 100\" still runs; how it ends is not known\n");
}

}  // namespace
