// helpmake: the help compiler, shown in the terminal or a window, or run on the headless host
// with a key script.
#include <cstdio>
#include <string>
#include <vector>

#include "helpmake/help_compiler.h"
#include "helpmake/helpmake_main.h"
#include "hosts/program_options.h"
#include "hosts/script.h"

namespace {

constexpr const char* kProgram = "helpmake";
// The help compiler neither reads the input port nor prints.
constexpr hosts::OptionSet kSharedOptions{};

// --script FILE (or --script=FILE), taken out before the shared options are parsed; every
// other argument stays in rest, argv[0] first.
bool TakeScriptOption(int argc, char** argv, std::string& script, std::vector<const char*>& rest,
                      std::string& error) {
  rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--script") {
      if (i + 1 >= argc) {
        error = "--script needs a file name";
        return false;
      }
      script = argv[++i];
    } else if (arg.rfind("--script=", 0) == 0) {
      script = arg.substr(9);
    } else {
      rest.push_back(argv[i]);
      continue;
    }
    if (script.empty()) {
      error = "--script needs a file name";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, error;
  std::vector<const char*> rest;
  hosts::ProgramOptions opt;
  if (!TakeScriptOption(argc, argv, script, rest, error) ||
      !hosts::ParseProgramOptions(static_cast<int>(rest.size()), rest.data(), opt,
                                  kSharedOptions)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.empty() ? opt.error.c_str() : error.c_str());
    return hosts::kBadCommandLine;
  }
  if (opt.help) {
    std::fputs(
        (hosts::ProgramUsage(kProgram, kSharedOptions) +
         "  --script FILE   run without a screen, typing the keys of the script FILE\n"
         "                  (key NAME, type TEXT, wait MS, expect \"TEXT\", snap FILE.png)\n" +
         hosts::ScriptExitCodesUsage())
            .c_str(),
        stdout);
    return 0;
  }
  if (!hosts::StartDirectoryOnADrive(opt.config, kProgram)) return hosts::kBadCommandLine;
  const int code = script.empty() ? hosts::RunOnChosenHost(opt, kProgram, helpmake::HelpmakeMain)
                                  : hosts::RunScriptFile(opt.config, kProgram, script,
                                                         helpmake::HelpmakeMain, true);
  const auto& done = helpmake::HelpCompiler();
  if (done.same_file)
    std::fprintf(stderr, "%s: %s is the source itself; nothing written\n", kProgram,
                 done.output.c_str());
  else if (done.result != 0)
    std::fprintf(stderr, "%s: %s could not be read (I/O error %d); nothing written\n", kProgram,
                 done.source.c_str(), done.result);
  return code;
}
