// helpmake: the help compiler, shown in the terminal or a window.
#include "helpmake/helpmake_main.h"

#include <cstdio>

#include "helpmake/help_compiler.h"
#include "hosts/program_options.h"

int main(int argc, char** argv) {
  hosts::ProgramOptions opt;
  // On false the reason is in opt.error and no host has been started.
  if (!hosts::ParseProgramOptions(argc, argv, opt)) {
    std::fprintf(stderr, "helpmake: %s\n", opt.error.c_str());
    return 2;
  }
  // Help was asked for, so it goes to stdout with code 0, unlike the error above.
  if (opt.help) {
    std::fputs(hosts::ProgramUsage("helpmake").c_str(), stdout);
    return 0;
  }
  const int code = hosts::RunOnChosenHost(opt, "helpmake", helpmake::HelpmakeMain);
  // The compiler's state outlasts the run, so its outcome can be read here, after the host has
  // returned.
  const auto& done = helpmake::HelpCompiler();
  if (done.same_file)
    std::fprintf(stderr, "helpmake: %s is the source itself; nothing written\n",
                 done.output.c_str());
  else if (done.result != 0)
    std::fprintf(stderr, "helpmake: %s could not be read (I/O error %d); nothing written\n",
                 done.source.c_str(), done.result);
  return code;
}
