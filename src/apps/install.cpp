// install: the installer, German build or (INSTALL_ENGLISH) English build, shown in the
// terminal or a window, or run on the headless host with a key script.
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/program_options.h"
#include "hosts/script.h"
#include "install/install_options.h"
#include "install/main_flow.h"
#include "install/settings.h"
#include "rtl/cp437.h"

namespace {

#ifdef INSTALL_ENGLISH
constexpr const char* kProgram = "install-en";
#else
constexpr const char* kProgram = "install";
#endif

// What the installer takes of the options all programs share: it neither reads the input
// port nor prints.
constexpr hosts::OptionSet kSharedOptions{};

}  // namespace

int main(int argc, char** argv) {
  install::InstallOptions own;
  hosts::ProgramOptions opt;
  if (!install::TakeInstallOptions(argc, argv, own)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, own.error.c_str());
    return hosts::kBadCommandLine;
  }
  std::vector<const char*> rest;
  for (const std::string& a : own.rest) rest.push_back(a.c_str());
  if (!hosts::ParseProgramOptions(static_cast<int>(rest.size()), rest.data(), opt,
                                  kSharedOptions)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, opt.error.c_str());
    return hosts::kBadCommandLine;
  }
  if (opt.help) {
    std::fputs((hosts::ProgramUsage(kProgram, kSharedOptions) + install::InstallOptionsUsage() +
                hosts::ScriptExitCodesUsage())
                   .c_str(),
               stdout);
    return 0;
  }
  if (!hosts::StartDirectoryOnADrive(opt.config, kProgram)) return hosts::kBadCommandLine;
  if (!own.default_password.empty())
    install::Settings().DefaultPassword = install::PasswordSetting(own.default_password);
  const int code = own.script.empty() ? hosts::RunOnChosenHost(opt, kProgram, install::InstallMain)
                                      : hosts::RunScriptFile(opt.config, kProgram, own.script,
                                                             install::InstallMain, true);
  const std::string message = install::ClosingMessage();
  if (!message.empty())
    std::fprintf(stderr, "%s: %s\n", kProgram, rtl::Cp437ToUtf8(message).c_str());
  return code;
}
