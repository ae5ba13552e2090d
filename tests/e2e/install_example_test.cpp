// The example distribution installed by both builds on the headless host: the built program
// started in the distribution directory with a key script, as a person would type.
#include "install_e2e.h"

namespace e2e {
namespace {

class InstallExampleTest : public InstallE2e {
 protected:
  // Runs the build with the script in the distribution directory, drives C: and D: mapped
  // (or the options `drives`); the exit code, stderr in err_.
  int RunScripted(const InstallBuild& b, const std::string& script, std::string drives = "") {
    if (drives.empty())
      drives = "--drive C='" + C().string() + "' --drive D='" + D().string() + "'";
    WriteFile(root_ / "keys.txt", script);
    const fs::path err = root_ / "stderr.txt";
    const int code = Shell("cd '" + Dist().string() + "' && '" + Binary(b).string() + "' " +
                           drives + " --script '" + (root_ / "keys.txt").string() +
                           "' >/dev/null 2>'" + err.string() + "'");
    err_ = ReadFile(err);
    return code;
  }
  // The keys of a whole installation into C:\WCDEMO with the password "secret".
  static std::string InstallKeys(const InstallBuild& b) {
    return "expect \"Wavecap Demo 1.0\"\n"
           "expect \"" +
           b.version +
           "\"\n"
           "key F10\n"
           "key Enter\n"
           "expect \"" +
           b.drive_prompt +
           "\"\n"
           "key Enter\n"
           "expect \"" +
           b.dir_prompt +
           "\"\n"
           "key Enter\n"
           "expect \"" +
           b.password_title +
           "\"\n"
           "type secret\n"
           "key Enter\n"
           "expect \"" +
           b.repeat +
           "\"\n"
           "type secret\n"
           "key Enter\n"
           "expect \"" +
           b.done +
           "\"\n"
           "key Enter\n"  // nothing: the installation ran already
           "key Esc\n";
  }
  std::string err_;
};

TEST_F(InstallExampleTest, BothBuildsInstallTheExampleDistribution) {
  for (const auto& b : kInstallBuilds) {
    SCOPED_TRACE(b.binary);
    ASSERT_TRUE(fs::exists(Binary(b))) << Binary(b) << " is not built";
    ASSERT_TRUE(fs::exists(Example() / "ih.hlp")) << "the example distribution is not built";
    FreshDrives();
    EXPECT_EQ(RunScripted(b, InstallKeys(b)), 0) << err_;
    EXPECT_EQ(err_, "");
    ExpectInstalledTree();
  }
}

// Mapping C: alone keeps D: the root directory: a distribution outside C:'s directory is found
// on D: and installed into C:, and nothing lands in C:'s root.
TEST_F(InstallExampleTest, MappingDriveCAloneKeepsDriveD) {
  dist_on_c_ = false;
  for (const auto& b : kInstallBuilds) {
    SCOPED_TRACE(b.binary);
    FreshDrives();
    EXPECT_EQ(RunScripted(b, InstallKeys(b), "--drive C='" + C().string() + "'"), 0) << err_;
    EXPECT_EQ(err_, "");
    ExpectInstalledTree();
    EXPECT_FALSE(fs::exists(C() / "PWD"));
  }
}

TEST_F(InstallExampleTest, MissingFilesEndWithTheirExitCodesAndAMessage) {
  struct Case {
    std::string removed, message;
    int code;
  };
  const Case cases[] = {{"install.dat", "Install.dat", 1}, {"ih.hlp", "IH.HLP not found", 2}};
  for (const auto& b : kInstallBuilds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(b.binary + " without " + c.removed);
      FreshDrives();
      fs::remove(Dist() / c.removed);
      EXPECT_EQ(RunScripted(b, "wait 10\n"), c.code);
      EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
      EXPECT_FALSE(fs::exists(Target()));
    }
  }
}

TEST_F(InstallExampleTest, BadOptionsAreRefusedBeforeAnythingRuns) {
  const std::string cases[] = {"--default-password=123456789", "--drive", "--frobnicate",
                               "--script"};
  for (const auto& option : cases) {
    SCOPED_TRACE(option);
    FreshDrives();
    const int code =
        Shell("cd '" + Dist().string() + "' && '" + Binary(kInstallBuilds[0]).string() + "' " +
              option + " >/dev/null 2>'" + (root_ / "err").string() + "'");
    EXPECT_EQ(code, 2);
    EXPECT_NE(ReadFile(root_ / "err").find("install: "), std::string::npos);
    EXPECT_FALSE(fs::exists(Dist() / "PWD"));
  }
}

}  // namespace
}  // namespace e2e
