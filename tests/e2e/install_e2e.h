// The built installers and the example distribution, for tests that run them as a person
// would: the distribution copied into a temporary drive C:, the program started there, and the
// installed tree compared file by file with the distribution.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace e2e {

namespace fs = std::filesystem;

// One build of the installer and the texts it shows.
struct InstallBuild {
  std::string binary;  // in the build tree's src/apps
  std::string version, drive_prompt, dir_prompt, password_title, repeat, done;
};

inline const InstallBuild kInstallBuilds[] = {
    {"install", "v4.00", "Laufwerk :", "Direktory:", "Erstes Passwort", "Bitte noch einmal",
     "Installation beendet"},
    {"install-en", "v4.01E", "Drive    :", "Directory:", "First Password", "Once more please",
     "Installation finished"},
};

class InstallE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("wc_e2e_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static fs::path Binary(const InstallBuild& b) {
    return fs::path(WC_BINARY_DIR) / "src" / "apps" / b.binary;
  }
  static fs::path Example() { return fs::path(WC_BINARY_DIR) / "examples" / "install"; }

  // A fresh drive C: (and D:) with the example distribution in C:\DIST, or with dist_on_c_
  // cleared beside them, outside both.
  void FreshDrives() {
    fs::remove_all(root_);
    fs::create_directories(D());
    fs::create_directories(C());
    fs::copy(Example(), Dist(), fs::copy_options::recursive);
  }
  fs::path C() const { return root_ / "c"; }
  fs::path D() const { return root_ / "d"; }
  fs::path Dist() const { return dist_on_c_ ? C() / "DIST" : root_ / "dist"; }
  fs::path Target() const { return C() / "WCDEMO"; }

  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
  }

  // Runs a shell command; its exit code (-1 when it did not end normally).
  static int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The example's install.dat puts these files into C:\WCDEMO (target path <- source path);
  // SETUP.SH is copied, run and deleted again, PWD is written by the "pw" step.
  static std::map<std::string, std::string> ExpectedCopies() {
    return {{"README.TXT", "README.TXT"},
            {"WCDEMO.CFG", "WCDEMO.CFG"},
            {"DATA/SAMPLE1.DAT", "DATA/SAMPLE1.DAT"},
            {"DATA/SAMPLE2.DAT", "DATA/SAMPLE2.DAT"},
            {"DATA/LOGO.BIN", "DATA/LOGO.BIN"},
            {"HELP/DE/WCDEMO.HLP", "HELP/WCDEMO.HLP"}};
  }

  // The installed tree against the distribution: every copy byte for byte, nothing else but
  // PWD (150 lines of 30 characters), and the distribution itself untouched but for its PWD.
  void ExpectInstalledTree() {
    const auto copies = ExpectedCopies();
    for (const auto& [target, source] : copies) {
      SCOPED_TRACE(target);
      ASSERT_TRUE(fs::is_regular_file(Target() / target));
      EXPECT_EQ(ReadFile(Target() / target), ReadFile(Dist() / source));
    }
    for (const auto& e : fs::recursive_directory_iterator(Target())) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), Target()).generic_string();
      EXPECT_TRUE(copies.count(rel) || rel == "PWD") << "unexpected file " << rel;
    }
    const std::string pwd = ReadFile(Target() / "PWD");
    EXPECT_EQ(pwd.size(), 150u * 32u);
    for (size_t at = 30; at < pwd.size(); at += 32) EXPECT_EQ(pwd.substr(at, 2), "\r\n");
    for (const auto& e : fs::recursive_directory_iterator(Example())) {
      if (!e.is_regular_file()) continue;
      const fs::path rel = fs::relative(e.path(), Example());
      EXPECT_EQ(ReadFile(Dist() / rel), ReadFile(e.path())) << rel;
    }
    EXPECT_TRUE(fs::exists(Dist() / "PWD"));  // made at start in the distribution
  }

  fs::path root_;
  bool dist_on_c_ = true;
};

}  // namespace e2e
