// helpmake: the help compiler, shown in the terminal or a window, or run on the headless host
// with a key script.
#include <cstdio>
#include <string>

#include "helpmake/help_compiler.h"
#include "helpmake/helpmake_main.h"
#include "hosts/program_options.h"
#include "hosts/script.h"
#include "rtl/options.h"

namespace {

constexpr const char* kProgram = "helpmake";
// The help compiler neither reads the input port nor prints.
constexpr hosts::OptionSet kSharedOptions{};

}  // namespace

// The option tables are made over the variables they fill, parsing writes through them, and then
// the help compiler runs on the chosen host or under the script. What it did is read from
// helpmake::HelpCompiler() afterwards, for the messages on stderr.
int main(int argc, char** argv) {
  // Stays empty unless --script is given, and that decides below how the program is run. The
  // script option stores into it, so it is declared before the tables.
  std::string script;
  hosts::ProgramOptions opt;
  const rtl::OptionTable shared = hosts::SharedOptionTable(opt, kSharedOptions);
  const rtl::OptionTable standard = rtl::StandardOptions(opt.asked);
  rtl::OptionTable own;
  own.options = {
      hosts::ScriptOption(script,
                          "run without a screen, typing the keys of the script FILE "
                          "(key NAME, type TEXT, wait MS, expect \"TEXT\", snap FILE.png)")};
  const rtl::ProgramDoc doc = {
      .name = kProgram,
      .summary = "the help compiler of the wavecap suite",
      .description =
          "helpmake turns help sources (.hl0) into the help files (.hlp) that the\n"
          "suite's programs show. It lists the sources of its directory; the one\n"
          "chosen is compiled beside it.",
      .tables = {&shared, &standard, &own},
      .closing = hosts::kStartDirectoryNote,
      .exit_status = {{"0", "a source was chosen and compiled (also when it could not be read)"},
                      {"1",
                       "the dialog left with Esc, or a source that would be its own help file"},
                      {"2",
                       "a bad command line (an unknown option, a malformed value, a start "
                       "directory on no drive)"},
                      {"130", "ended by Ctrl-C in a terminal (SIGINT)"},
                      {"120, 121, 122",
                       "with --script: the script cannot be read or has a bad line, a step "
                       "failed, the script ended while the program still waited for keys"}},
      .files = {{"*.hl0", "the help sources of the start directory"},
                {"NAME.hlp", "the help file, written beside its source"}},
      .examples = {{"cd help\nhelpmake --window",
                    "The sources of the directory help in a window; the one chosen with Enter "
                    "is compiled:"}},
      .see_also = {"helpc(1)", "wavecap(1)"},
  };
  size_t at = 1;
  opt.error = rtl::ParseOptions({argv, argv + argc}, at, doc.tables);
  // A value here is the exit code of a run that ends with its command line, as after an error or
  // --help. The start directory is checked only after that, so --help does not depend on it.
  if (const auto end = hosts::EndOfCommandLine(opt, doc, kProgram)) return *end;
  if (!hosts::StartDirectoryOnADrive(opt.config, kProgram)) return hosts::kBadCommandLine;
  // Both branches run the same HelpmakeMain, so the state read below is filled in the same way
  // with or without a script.
  const int code = script.empty() ? hosts::RunOnChosenHost(opt, kProgram, helpmake::HelpmakeMain)
                                  : hosts::RunScriptFile(opt.config, kProgram, script,
                                                         helpmake::HelpmakeMain, true);
  const auto& done = helpmake::HelpCompiler();
  // At most one message is printed, and same_file goes before result.
  if (done.same_file)
    std::fprintf(stderr, "%s: %s is the source itself; nothing written\n", kProgram,
                 done.output.c_str());
  else if (done.result != 0)
    std::fprintf(stderr, "%s: %s could not be read (I/O error %d); nothing written\n", kProgram,
                 done.source.c_str(), done.result);
  // The messages do not alter the code: a source that could not be read is told on stderr, while
  // the host's code is returned as it is.
  return code;
}
