// install: the installer, German build or (INSTALL_ENGLISH) English build, shown in the
// terminal or a window, or run on the headless host with a key script.
#include <cstdio>
#include <string>

#include "hosts/program_options.h"
#include "hosts/script.h"
#include "install/install_options.h"
#include "install/main_flow.h"
#include "install/settings.h"
#include "rtl/cp437.h"
#include "rtl/options.h"

namespace {

#ifdef INSTALL_ENGLISH
// INSTALL_ENGLISH picks the built-in name here and the summary below, so the two agree.
// ProgramName gets this name together with argv[0].
constexpr const char* kBuiltName = "install-en";
#else
constexpr const char* kBuiltName = "install";
#endif

// What the installer takes of the options all programs share: it neither reads the input
// port nor prints.
constexpr hosts::OptionSet kSharedOptions{};

}  // namespace

// The order of the steps matters: the tables are made over the variables they fill, parsing fills
// them, the password setting is changed before InstallMain runs, and the closing message is
// fetched after it has returned.
int main(int argc, char** argv) {
  // Installed, the builds are wavecap-install and wavecap-install-en: they say the name they
  // were started by, so that no message points to install(1).
  const std::string program = hosts::ProgramName(argc > 0 ? argv[0] : nullptr, kBuiltName);
  // Points into program, which must therefore stay unchanged and alive until the last message is
  // printed.
  const char* const kProgram = program.c_str();
  install::InstallOptions own;
  std::string script;
  hosts::ProgramOptions opt;
  const rtl::OptionTable shared = hosts::SharedOptionTable(opt, kSharedOptions);
  const rtl::OptionTable standard = rtl::StandardOptions(opt.asked);
  rtl::OptionTable installer = install::InstallOptionTable(own);
  // The script option joins the installer's own table, so one table serves both for parsing and
  // for the help.
  installer.options.push_back(
      hosts::ScriptOption(script,
                          "run without a screen, typing the keys of the script FILE "
                          "(key NAME, type TEXT, wait MS, expect \"TEXT\", snap FILE.png)"));
  const rtl::ProgramDoc doc = {
      .name = kProgram,
#ifdef INSTALL_ENGLISH
      .summary = "the installer of the wavecap suite, English",
#else
      .summary = "the installer of the wavecap suite, German",
#endif
      .description =
          "The installer runs the installation script install.dat of the directory it\n"
          "starts in: it asks for the target, copies the product's files and writes\n"
          "their settings.",
      .tables = {&shared, &standard, &installer},
      .closing = hosts::kStartDirectoryNote,
      .exit_status = {{"0", "quit from the menu"},
                      {"1", "install.dat missing, or a copy or directory error"},
                      {"2",
                       "a bad command line (an unknown option, a malformed value, a start "
                       "directory on no drive), or ih.hlp missing"},
                      {"3", "Abort in the critical-error box"},
                      {"130", "ended by Ctrl-C in a terminal (SIGINT)"},
                      {"255", "the introductory help left with Esc"},
                      {"120, 121, 122",
                       "with --script: the script cannot be read or has a bad line, a step "
                       "failed, the script ended while the program still waited for keys"}},
      .files = {{"install.dat", "the installation script, in the start directory"},
                {"ih.hlp", "the installer's help file, in the start directory"},
                {"PWD", "the password file, written into the start directory when it is missing"}},
      .examples = {{"cp -r /usr/share/wavecap/examples/install /tmp/demo-dist\n"
                    "cd /tmp/demo-dist\n" +
                        program,
                    "The example distribution, copied first because the installer writes its "
                    "password file into it:"}},
      .see_also = {"helpmake(1)", "wavecap(1)"},
  };
  size_t at = 1;
  opt.error = rtl::ParseOptions({argv, argv + argc}, at, doc.tables);
  // Help, version or a parse error ends the run here with the exit code in end, before the start
  // directory is looked at and before a setting is changed.
  if (const auto end = hosts::EndOfCommandLine(opt, doc, kProgram)) return *end;
  if (!hosts::StartDirectoryOnADrive(opt.config, kProgram)) return hosts::kBadCommandLine;
  // An empty text means that no password was given, and the setting then keeps its value. The
  // assignment has to stand before the run to have an effect on it.
  if (!own.default_password.empty())
    install::Settings().DefaultPassword = install::PasswordSetting(own.default_password);
  // The two ways differ in where the keys come from, the chosen host or the script FILE;
  // InstallMain is the same in both.
  const int code = script.empty() ? hosts::RunOnChosenHost(opt, kProgram, install::InstallMain)
                                  : hosts::RunScriptFile(opt.config, kProgram, script,
                                                         install::InstallMain, true);
  // The message is in code page 437 and is converted for stderr: ü is the byte 81h there but C3h
  // BCh in UTF-8, so without the conversion a UTF-8 terminal would show wrong letters. An empty
  // message prints nothing.
  const std::string message = install::ClosingMessage();
  if (!message.empty())
    std::fprintf(stderr, "%s: %s\n", kProgram, rtl::Cp437ToUtf8(message).c_str());
  return code;
}
