// helpc SOURCE.hl0 OUTPUT.hlp: the help compiler's conversion without its dialog, for builds
// (helpc --help and --version as every program). The conversion runs on a virtual PC whose drive C:
// is the source's directory and D: the output's.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "helpmake/help_compiler.h"
#include "pc/dos/dos.h"
#include "pc/dos/names.h"
#include "pc/pc.h"
#include "rtl/halt.h"
#include "rtl/options.h"

namespace fs = std::filesystem;

// The two paths are checked on the host first, and the virtual PC is created only once they pass.
// Exit code 2 is kept for a bad command line, so a build can tell wrong usage from a failed
// conversion.
int main(int argc, char** argv) {
  rtl::Asked asked = rtl::Asked::Run;
  const rtl::OptionTable standard = rtl::StandardOptions(asked);
  const rtl::ProgramDoc doc = {
      .name = "helpc",
      .summary = "compile a help source of the wavecap suite into a help file",
      .synopsis = "SOURCE.hl0 OUTPUT.hlp",
      .description =
          "helpc converts the help source SOURCE.hl0 into the help file OUTPUT.hlp as\n"
          "helpmake does, without its dialog, for builds. The output's name is a DOS\n"
          "8.3 name.",
      .tables = {&standard},
      .exit_status = {{"0", "the help file was written"},
                      {"1",
                       "it was not: the source cannot be read, the output cannot be written or "
                       "is the source, its name is no DOS 8.3 name or a device's"},
                      {"2", "a bad command line (an unknown option, not the two files)"}},
      .examples = {{"helpc wavecap.hl0 wavecap.hlp", "A help source compiled for the build:"}},
      .see_also = {"helpmake(1)", "wavecap(1)"},
  };
  std::vector<std::string> files;
  rtl::ParseRules rules;
  // Words that are no option are gathered in order, the source first and the output second. The
  // empty string returned means that the word is accepted; how many there were is checked after
  // parsing.
  rules.word = [&files](const std::string& word) {
    files.push_back(word);
    return std::string();
  };
  size_t at = 1;
  const std::string error = rtl::ParseOptions({argv, argv + argc}, at, doc.tables, rules);
  if (!error.empty()) {
    std::fprintf(stderr, "helpc: %s\n", error.c_str());
    return 2;
  }
  // Answered before the files are counted, so helpc --help succeeds without them.
  if (asked != rtl::Asked::Run) {
    rtl::PrintAsked(asked, doc);
    return 0;
  }
  if (files.size() != 2) {
    std::fputs("Usage: helpc SOURCE.hl0 OUTPUT.hlp\n", stderr);
    return 2;
  }
  const char* const source_arg = files[0].c_str();
  const char* const output_arg = files[1].c_str();
  std::error_code ec;
  // weakly_canonical resolves links and also takes a path whose last part does not exist yet, as
  // with a new output. The later checks then see the resolved directory and name, not the spelling
  // given.
  const fs::path source = fs::weakly_canonical(fs::absolute(source_arg), ec);
  const fs::path output = fs::weakly_canonical(fs::absolute(output_arg), ec);
  if (!fs::is_regular_file(source, ec)) {
    std::fprintf(stderr, "helpc: %s: no such file\n", source_arg);
    return 1;
  }
  if (!fs::is_directory(output.parent_path(), ec)) {
    std::fprintf(stderr, "helpc: %s: the directory does not exist\n", output_arg);
    return 1;
  }
  // An output that is the source (another spelling, a link) would be replaced by its records.
  struct stat src_st, out_st;
  // A new output makes the second stat fail, which skips the comparison. Device and inode are
  // compared together because inode numbers repeat between file systems.
  if (stat(source.c_str(), &src_st) == 0 && stat(output.c_str(), &out_st) == 0 &&
      src_st.st_dev == out_st.st_dev && src_st.st_ino == out_st.st_ino) {
    std::fprintf(stderr, "helpc: %s is the source file itself; nothing written\n", output_arg);
    return 1;
  }
  const std::string out_name = output.filename().string();
  // At most eight characters before the dot and three after it: wavecap.hlp fits with 7 and 3,
  // wavecapture.hlp does not with 11.
  if (!pc::dos::FitsEightDotThree(out_name)) {
    std::fprintf(stderr, "helpc: %s: the output's name must be a DOS 8.3 name\n", output_arg);
    return 1;
  }
  if (pc::dos::DeviceOfName(out_name) != pc::dos::kNoDevice) {
    std::fprintf(stderr, "helpc: %s: the output's name is a DOS device's (CON, AUX, NUL ...)\n",
                 output_arg);
    return 1;
  }
  pc::Config cfg;
  cfg.drives['C'].host_dir = source.parent_path().string();
  cfg.drives['D'].host_dir = output.parent_path().string();
  cfg.start_dir = source.parent_path().string();
  const auto machine = pc::CreateMachine(cfg);
  pc::Dos& dos = *machine->Part<pc::Dos>();
  // The conversion takes DOS paths. The source's is asked of the virtual PC and is empty when no
  // drive shows the file; an output out/wavecap.hlp becomes D:\wavecap.hlp, since D: is its
  // directory.
  const std::string dos_source = dos.DosPathOf(source.string());
  const std::string dos_output = "D:\\" + out_name;
  if (dos_source.empty()) {
    std::fprintf(stderr, "helpc: %s: DOS cannot see this file\n", source_arg);
    return 1;
  }
  int result = 0;
  // Two outcomes come back separately: code is the run-time error that ended the program, result
  // the converter's own I/O error, set through the captured reference. A run-time error in the
  // conversion leaves result at 0, so code must be tested too.
  const int code =
      rtl::RunProgram([&] { result = helpmake::ConvertHelpFile(dos_source, dos_output); });
  if (code != 0) {
    std::fprintf(stderr, "helpc: writing %s failed (run-time error %d)\n", output_arg, code);
    return 1;
  }
  if (helpmake::HelpCompiler().same_file) {
    std::fprintf(stderr, "helpc: %s is the source file itself; nothing written\n", output_arg);
    return 1;
  }
  if (result != 0) {
    std::fprintf(stderr, "helpc: %s could not be read (I/O error %d)\n", source_arg, result);
    return 1;
  }
  return 0;
}
