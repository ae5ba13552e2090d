// Both builds of the installer as a person uses them: the built program in a terminal (tmux,
// 80x25), a home directory holding the example distribution, keys sent one by one and the
// screen read back; then the installed tree is compared with the distribution.
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "install_e2e.h"

namespace e2e {
namespace {

class InstallTmuxTest : public InstallE2e {
 protected:
  void SetUp() override {
    InstallE2e::SetUp();
    if (Shell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    socket_ = "wc_install_" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
    InstallE2e::TearDown();
  }

  std::string Tmux(const std::string& args) {
    std::string out;
    if (FILE* p = popen(("tmux -u -L " + socket_ + " " + args).c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  std::string Screen() { return Tmux("capture-pane -p"); }
  // Polls until the screen shows text; false after about 20 seconds.
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }
  bool Shows(const std::string& text) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }

  std::string socket_;
};

TEST_F(InstallTmuxTest, BothBuildsInstallTheExampleInATerminal) {
  for (const auto& b : kInstallBuilds) {
    SCOPED_TRACE(b.binary);
    ASSERT_TRUE(fs::exists(Binary(b))) << Binary(b) << " is not built";
    FreshDrives();  // C: is the home directory: HOME is C()
    const fs::path exit_file = root_ / "exit_code";
    const std::string program = "env HOME='" + C().string() + "' '" + Binary(b).string() +
                                "'; echo $? > '" + exit_file.string() + "'; sleep 60";
    Tmux("new-session -d -x 80 -y 25 -c '" + Dist().string() + "' \"" + program + "\"");

    ASSERT_TRUE(Shows("< Hilfe >")) << Screen();
    EXPECT_NE(Screen().find("Wavecap Demo 1.0"), std::string::npos);
    EXPECT_NE(Screen().find(b.version), std::string::npos);
    Tmux("send-keys F10");
    ASSERT_TRUE(WaitFor([&] { return Screen().find("< Hilfe >") == std::string::npos; }));
    Tmux("send-keys Enter");
    ASSERT_TRUE(Shows(b.drive_prompt)) << Screen();
    Tmux("send-keys Enter");
    ASSERT_TRUE(Shows(b.dir_prompt)) << Screen();
    EXPECT_NE(Screen().find("WCDEMO"), std::string::npos);
    Tmux("send-keys Enter");
    ASSERT_TRUE(Shows(b.password_title)) << Screen();
    Tmux("send-keys -l secret");
    Tmux("send-keys Enter");
    ASSERT_TRUE(Shows(b.repeat)) << Screen();
    Tmux("send-keys -l secret");
    Tmux("send-keys Enter");
    ASSERT_TRUE(Shows(b.done)) << Screen();
    Tmux("send-keys Escape");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(exit_file) && !ReadFile(exit_file).empty(); }))
        << Screen();
    EXPECT_EQ(ReadFile(exit_file), "0\n");
    ExpectInstalledTree();
    Tmux("kill-server 2>/dev/null");
  }
}

}  // namespace
}  // namespace e2e
