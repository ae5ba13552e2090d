#include "hosts/program_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hosts {
namespace {

bool Parse(std::vector<std::string> args, ProgramOptions& opt) {
  std::vector<const char*> argv = {"prog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseProgramOptions(static_cast<int>(argv.size()), argv.data(), opt);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

TEST(ProgramOptionsTest, OptionsSetTheHostAndTheMachine) {
  const std::string tmp = std::filesystem::canonical(::testing::TempDir()).string();
  struct Case {
    std::vector<std::string> args;
    HostChoice host;
    bool mono, mouse, help;
    std::map<char, std::string> drives;
  } cases[] = {
      {{}, HostChoice::Auto, false, true, false, {}},
      {{"--window"}, HostChoice::Window, false, true, false, {}},
      {{"--window", "--terminal"}, HostChoice::Terminal, false, true, false, {}},
      {{"--mono", "--no-mouse"}, HostChoice::Auto, true, false, false, {}},
      {{"--help"}, HostChoice::Auto, false, true, true, {}},
      {{"--drive", "c=" + tmp, "--drive=E=" + tmp + "/"},
       HostChoice::Auto,
       false,
       true,
       false,
       {{'C', tmp}, {'E', tmp}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    ProgramOptions opt;
    ASSERT_TRUE(Parse(c.args, opt)) << opt.error;
    EXPECT_EQ(opt.host, c.host);
    EXPECT_EQ(opt.config.mono, c.mono);
    EXPECT_EQ(opt.config.mouse, c.mouse);
    EXPECT_EQ(opt.help, c.help);
    EXPECT_FALSE(opt.config.virtual_clock);
    std::map<char, std::string> drives;
    for (const auto& [letter, d] : opt.config.drives) drives[letter] = d.host_dir;
    EXPECT_EQ(drives, c.drives);
  }
}

TEST(ProgramOptionsTest, BadOptionsAreRefusedWithAMessage) {
  const std::string tmp = std::filesystem::canonical(::testing::TempDir()).string();
  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  } cases[] = {
      {{"--colour"}, "unknown option \"--colour\""},
      {{"--drive"}, "--drive needs a value"},
      {{"--drive", tmp}, "--drive wants X=DIR"},
      {{"--drive", "CD=" + tmp}, "--drive wants X=DIR"},
      {{"--drive", "1=" + tmp}, "--drive wants X=DIR"},
      {{"--drive", "C=" + tmp + "/no/such/dir"}, "is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    ProgramOptions opt;
    EXPECT_FALSE(Parse(c.args, opt));
    EXPECT_NE(opt.error.find(c.message_part), std::string::npos) << opt.error;
  }
}

}  // namespace
}  // namespace hosts
