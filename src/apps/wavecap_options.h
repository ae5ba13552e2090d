// wavecap's command line: its own options, the shared and standard ones, the batch words after
// --batch, and the program's doc made from those tables (help, manual page, completion).
#pragma once

#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "hosts/program_options.h"
#include "rtl/options.h"

namespace apps {

inline constexpr const char* kWavecapProgram = "wavecap";
// wavecap reads the input port and prints: it takes every option all programs share. Its
// screen is graphics: a window unless a host is chosen.
inline constexpr hosts::OptionSet kWavecapSharedOptions{
    .probe = true, .printers = true, .window_default = true};

struct OwnOptions {
  bool headless = false;
  std::string snap = "wavecap-screen.png";
  std::string script;
  bool list_probes = false;
  bool list_decoders = false;  // --list-decoders [ID]: batch_options holds the listing asked for
  bool batch = false;          // --batch: the words after it are a batch command
  batch::BatchOptions batch_options;
};

// The whole command line's settings and tables; the tables point into it, so it stays where it
// was made.
struct CommandLine {
  hosts::ProgramOptions program;
  OwnOptions own;
  rtl::OptionTable shared, standard, own_table, batch_table;
  batch::BatchOptions batch_help;  // set by the batch table, which is there for the help only
  rtl::ProgramDoc doc;
  CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
};

// Parses args (args[0] the program) into line: program.error says why it is bad. The words
// after --batch are the batch command's, and may not give again an option given before it;
// --list-decoders may be followed by one decoder's id and the shared options.
void ParseCommandLine(const std::vector<std::string>& args, CommandLine& line);

}  // namespace apps
