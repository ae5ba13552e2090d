#include "apps/wavecap_options.h"

#include <cstddef>

#include "hosts/script.h"
#include "rtl/text.h"

namespace apps {

namespace {

// wavecap's own options, setting own.
rtl::OptionTable OwnOptionTable(OwnOptions& own) {
  OwnOptions* o = &own;
  rtl::Option script =
      hosts::ScriptOption(own.script, "headless, with the key script FILE instead");
  script.take = [o, take = script.take](const std::string& value) {
    o->headless = true;
    return take(value);
  };
  rtl::OptionTable t;
  t.options = {
      {.name = "--headless",
       .help = "no screen: one capture, a PNG of the screen, then Quit",
       .take =
           [o](const std::string&) {
             o->headless = true;
             return std::string();
           }},
      {.name = "--snap",
       .value = "FILE",
       .help = "the PNG of --headless (default wavecap-screen.png)",
       .take =
           [o](const std::string& value) {
             o->snap = value;
             o->headless = true;
             return std::string();
           },
       .missing = "--snap needs a file name"},
      script,
      {.name = "--list-probes",
       .help = "list the probes found here (the simulated probe, parallel ports, every device "
               "libsigrok finds) with the --probe text of each, and end",
       .take =
           [o](const std::string&) {
             o->list_probes = true;
             return std::string();
           }},
      {.name = "--list-decoders",
       .value = "[ID]",
       .help = "list the protocol decoders (libsigrokdecode) with their channels and options, "
               "and end; with a decoder's id, that decoder in full: its required and optional "
               "channels, its options with their defaults and allowed values, its annotation "
               "classes and rows, and what it stacks on",
       .take =
           [o](const std::string&) {
             o->list_decoders = true;
             return std::string();
           },
       .ends_options = true},
      {.name = "--batch",
       .value = "COMMAND ...",
       .help = "run a batch command (below) instead of the screen",
       .take =
           [o](const std::string&) {
             o->batch = true;
             return std::string();
           },
       .ends_options = true,
       .completions = "capture measure import export"},
  };
  return t;
}

}  // namespace

CommandLine::CommandLine()
    : shared(hosts::SharedOptionTable(program, kWavecapSharedOptions)),
      standard(rtl::StandardOptions(program.asked)),
      own_table(OwnOptionTable(own)),
      batch_table(batch::BatchOptionTable(batch_help)),
      doc({
          .name = kWavecapProgram,
          .summary = "a four-channel logic analyser",
          .description =
              "wavecap samples the four channels of its input port (a simulated probe, a\n"
              "parallel port or a logic analyser libsigrok drives), triggers on a pattern or an "
              "edge, and shows the capture as timing\n"
              "traces with cursors and measurements; it saves and loads capture files and "
              "prints\n"
              "the screen. It opens a window unless a host is chosen; without a screen it runs\n"
              "one capture headless, a key script, or a batch command.",
          .tables = {&shared, &standard, &own_table, &batch_table},
          .closing = std::string(hosts::kStartDirectoryNote) +
                     "\n"
                     "Exit codes:\n"
                     "  0  done\n"
                     "  1  a failure at run time: no such device, a device that is busy or not\n"
                     "     permitted, a file that cannot be read or written, a print that failed\n"
                     "  2  a bad command line: an unknown option, a malformed or out-of-range\n"
                     "     value, a decoder, channel, option or annotation class that does not\n"
                     "     exist; a start directory on no drive, a host that is not there\n"
                     "  3  nothing happened within the timeout (batch capture and measure)\n"
                     "  120..122  the key script's own (--script)",
      }) {}

void ParseCommandLine(const std::vector<std::string>& args, CommandLine& line) {
  size_t at = 1;
  // The words after --batch may not give again a shared option that those before it gave.
  rtl::GivenOptions given;
  line.program.error = rtl::ParseOptions(args, at, {&line.shared, &line.standard, &line.own_table},
                                         {.given = &given});
  if (line.program.error.empty() && line.own.list_decoders) {
    // One decoder's id may follow, and the shared options.
    batch::BatchOptions& list = line.own.batch_options;
    list.command = batch::BatchCommand::Decode;
    list.list_decoders = true;
    rtl::ParseRules rules{.given = &given};
    rules.word = [&list](const std::string& word) {
      if (!list.input.empty())
        return "--list-decoders takes one decoder's id, not \"" + rtl::Printable(word) + "\" too";
      list.input = word;
      return std::string();
    };
    line.program.error = rtl::ParseOptions(args, at, {&line.shared, &line.standard}, rules);
  }
  if (line.program.error.empty() && line.own.batch)
    batch::ParseBatchOptions({args.begin() + static_cast<std::ptrdiff_t>(at), args.end()},
                             line.own.batch_options, {&line.shared, &line.standard},
                             line.program.error, line.program.asked != rtl::Asked::Run, &given);
}

}  // namespace apps
