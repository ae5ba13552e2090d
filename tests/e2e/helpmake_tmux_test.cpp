// helpmake as a person uses it: the built program in a terminal (tmux, 80x25), a home
// directory with help sources, arrow keys and Enter to choose one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  // A missing file reads as an empty string, so a comparison fails instead of throwing.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a shell command printed.
std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The test talks to a tmux server of its own, on a socket named after the process id, so that it
// neither sees nor stops the user's other sessions. TearDown stops that server before it deletes
// the directory the program runs in.
class HelpmakeTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    binary_ = fs::path(WC_BINARY_DIR) / "src" / "apps" / "helpmake";
    ASSERT_TRUE(fs::exists(binary_)) << binary_ << " is not built";
    std::string tmpl = (fs::path(::testing::TempDir()) / "helpmake_e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = fs::canonical(tmpl);
    home_ = base_ / "home";
    fs::create_directories(home_);
    // Set last: after a skip or a failed check above it stays empty, and TearDown, which runs even
    // then, has no server to stop.
    socket_ = "wc_helpmake_" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

  std::string Tmux(const std::string& args) { return Output("tmux -u -L " + socket_ + " " + args); }
  std::string Screen() { return Tmux("capture-pane -p"); }
  // Polls until the condition holds; false after about 20 seconds.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  fs::path binary_, base_, home_;
  std::string socket_;
};

TEST_F(HelpmakeTmuxTest, ChoosingASourceWithTheArrowKeysWritesItsHelpFile) {
  std::ofstream(home_ / "A.HL0", std::ios::binary) << "first source\r\n";
  // The last line has no line end and must still become a record.
  std::ofstream(home_ / "guide.hl0", std::ios::binary) << "Hello help\r\n\r\nLast line";
  const fs::path exit_file = base_ / "exit_code";
  // exit_file appears once helpmake has ended. The sleep keeps the pane open after that; otherwise
  // the session would close and Screen would have nothing to read.
  const std::string program = "env HOME='" + home_.string() + "' '" + binary_.string() +
                              "'; echo $? > '" + exit_file.string() + "'; sleep 60";
  Tmux("new-session -d -x 80 -y 25 -c '" + home_.string() + "' \"" + program + "\"");

  ASSERT_TRUE(WaitFor([&] { return Screen().find("Datei wählen") != std::string::npos; }))
      << Screen();
  const std::string screen = Screen();
  EXPECT_NE(screen.find(" C:\\*.hl0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("A.HL0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("GUIDE.HL0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("<Esc>    = ABBRUCH"), std::string::npos) << screen;

  Tmux("send-keys Down");
  Tmux("send-keys Enter");
  // The shell creates the file before echo writes to it, so existence alone would be too early.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(exit_file) && !ReadFile(exit_file).empty(); }))
      << Screen();
  EXPECT_EQ(ReadFile(exit_file), "0\n");
  std::string expected;
  for (const char* line : {"Hello help", "", "Last line"}) {
    // A record is the byte 72, the text and spaces up to 73 bytes in all: "Hello help" has 10
    // characters and gets 62 spaces, the empty line gets 72.
    std::string record(1, static_cast<char>(72));
    record += line;
    record.resize(73, ' ');
    expected += record;
  }
  EXPECT_EQ(ReadFile(home_ / "GUIDE.hlp"), expected);
  // The list starts on A.HL0, so a lost Down key would have written A.hlp.
  EXPECT_FALSE(fs::exists(home_ / "A.hlp"));
  EXPECT_FALSE(fs::exists(home_ / "temp.dat"));
}

}  // namespace
