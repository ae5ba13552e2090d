/*
 * Builds wavecap's command line as tables of options whose actions store what they read, and
 * parses the arguments through them. The constructor of CommandLine makes the tables over its own
 * settings and then the doc over the tables, so help and parsing work from the same entries.
 * ParseCommandLine reads the arguments in up to two passes that share a position and a record of
 * the options given: the first stops after --list-decoders or --batch, the second reads what
 * follows by other rules. An error lands in program.error, and the second pass runs only while
 * that is empty.
 */
#include "apps/wavecap_options.h"

#include <cstddef>

#include "hosts/script.h"
#include "rtl/text.h"

namespace apps {

namespace {

// wavecap's own options, setting own.
rtl::OptionTable OwnOptionTable(OwnOptions& own) {
  // The actions below copy this pointer and are called after this function has returned, so own
  // must stay at its address while the table is in use.
  OwnOptions* o = &own;
  rtl::Option script =
      hosts::ScriptOption(own.script, "headless, with the key script FILE instead");
  // The capture copies the old action before the assignment replaces it, so the new one calls the
  // old and not itself. It marks the run as headless, then lets the shared action deal with the
  // file name and passes its answer on.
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
             // An empty string tells the parser that the option was accepted; a text would be its
             // error message.
             o->headless = true;
             return std::string();
           }},
      {.name = "--snap",
       .value = "FILE",
       .help = "the PNG of --headless (default wavecap-screen.png)",
       .take =
           [o](const std::string& value) {
             // Naming a picture is enough to ask for the headless run: --snap a.png works without
             // --headless.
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
             // The optional ID is not taken here. ends_options stops the first pass, and
             // ParseCommandLine reads the ID as a plain word in its second.
             o->list_decoders = true;
             return std::string();
           },
       .ends_options = true},
      {.name = "--batch",
       .value = "COMMAND ...",
       .help = "run a batch command (below) instead of the screen",
       .take =
           [o](const std::string&) {
             // Only the flag is set here: the command and its words stay unread until
             // ParseCommandLine hands them to ParseBatchOptions.
             o->batch = true;
             return std::string();
           },
       .ends_options = true,
       .commands = batch::BatchCommands()},
  };
  // The words after --batch are the batch command's: these options stand before it only.
  t.place = rtl::Place::BeforeCommand;
  return t;
}

}  // namespace

// Members are initialised in the order of their declaration, whatever the order written here.
// program and own therefore exist before the tables whose actions store into them, and doc,
// declared last, can take the tables' addresses. Reordering them in the struct would break that.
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
              "parallel port or a USB logic analyser that libsigrok drives), triggers on a\n"
              "pattern or an edge, and shows the capture as timing traces with cursors, live\n"
              "measurements and the annotations of protocol decoders (libsigrokdecode). It\n"
              "saves and loads capture files, exports them as VCD, CSV or sigrok session\n"
              "files (.sr), imports VCD and .sr files, and prints the screen.\n"
              "\n"
              "It shows its screen in a window on the display (--window, the default); a\n"
              "terminal cannot show its graphics screen. Without a display it says so and\n"
              "ends: --headless runs one capture and writes a picture of the screen, --script\n"
              "types the keys of a script, and --batch runs a command that prints its results,\n"
              "all three without a screen.",
          .tables = {&shared, &standard, &own_table, &batch_table},
          .closing = hosts::kStartDirectoryNote,
          .exit_status =
              {{"0", "done"},
               {"1",
                "a failure at run time: no such device, a device that is busy or not permitted, "
                "a file that cannot be read or written, a print that failed"},
               {"2",
                "a bad command line: an unknown option, a malformed or out-of-range value, an "
                "option given twice, a decoder, channel, option or annotation class that does "
                "not exist; a start directory on no drive, no display for the window"},
               {"3", "nothing happened within the timeout (batch capture and measure)"},
               {"120, 121, 122",
                "with --script: the script cannot be read or has a bad line, a step failed, the "
                "script ended while the program still waited for keys"}},
          .files = {{"log_data", "the capture, in the start directory"},
                    {"wavecap.CFG",
                     "the printer port and the printer kind, in the start directory"},
                    {"adr.dat, waittime.dat, ch_dir.dat, cx7inc.dat, no_cx7",
                     "the input port's address and the further settings, in the start directory"},
                    {"~/.local/share/wavecap/LPT1.prn .. LPT3.prn",
                     "what LPT1..LPT3 print without a --printer setting: the printer's own stream, "
                     "each job appended (in the current directory when HOME is not set)"},
                    {"wavecap.hlp",
                     "the help file (F1): in the current directory when it holds one, else "
                     "../share/wavecap/wavecap.hlp beside the program's bin/"}},
          .examples =
              {{"wavecap --list-probes", "The probes found here, with the --probe text of each:"},
               {"wavecap --probe sigrok:fx2lafw:channels=D4,D5,D6,D7",
                "The window on an FX2 logic analyser, its D4..D7 as CH1..CH4:"},
               {"wavecap --batch capture --timebase 10 --out cap --vcd cap.vcd --csv cap.csv",
                "One capture of the simulated probe, a sample every 10 us, into the capture "
                "file cap, a VCD and a CSV file:"},
               {"wavecap --batch export cap --vcd cap.vcd\n"
                "sigrok-cli -I vcd -i cap.vcd -P counter:data=CH1",
                "A capture file as VCD, and the edges of its channel 1 counted by sigrok-cli:"},
               {"sigrok-cli -d demo --samples 20000 -c samplerate=1m -O vcd -o demo.vcd\n"
                "wavecap --batch import demo.vcd --signals D0,D1,D2,D3 --out demo.cap",
                "A VCD of sigrok-cli's demo device as a capture file:"},
               {"wavecap --batch decode cap --decoder uart:rx=CH1:baudrate=9600",
                "The UART frames on channel 1 of a capture file:"},
               {"wavecap --batch measure frequency --channel 2",
                "The frequency on channel 2 of the live input:"}},
          .see_also = {"sigrok-cli(1)", "pulseview(1)", "gtkwave(1)", "helpmake(1)", "helpc(1)",
                       "wavecap-install(1)"},
      }) {}

void ParseCommandLine(const std::vector<std::string>& args, CommandLine& line) {
  // Starts at 1 to skip the program's name. ParseOptions moves it on, so the second pass begins
  // where the first stopped.
  size_t at = 1;
  // The words after --batch may not give again a shared option that those before it gave.
  rtl::GivenOptions given;
  line.program.error = rtl::ParseOptions(args, at, {&line.shared, &line.standard, &line.own_table},
                                         {.given = &given});
  if (line.program.error.empty() && line.own.list_decoders) {
    // One decoder's id may follow, and the shared options.
    batch::BatchOptions& list = line.own.batch_options;
    // The listing runs as a Decode command with list_decoders set: DecodeCommand then lists and
    // returns before it looks at a decoder stack. It takes input as the decoder's id, and an empty
    // input as the whole list.
    list.command = batch::BatchCommand::Decode;
    list.list_decoders = true;
    rtl::ParseRules rules{.given = &given};
    // The first plain word becomes the id and a second is refused: --list-decoders uart spi stores
    // uart and gives an error that names spi.
    rules.word = [&list](const std::string& word) {
      if (!list.input.empty())
        return "--list-decoders takes one decoder's id, not \"" + rtl::Printable(word) + "\" too";
      list.input = word;
      return std::string();
    };
    // own_table is left out, so --batch and --headless are not known after --list-decoders. The
    // rules carry the record of the first pass, so a shared option given before still counts as
    // given.
    line.program.error = rtl::ParseOptions(args, at, {&line.shared, &line.standard}, rules);
  }
  // For wavecap --batch measure frequency the first pass leaves at on 2, and the batch parser gets
  // measure and frequency. It is also told whether help or version was asked for before --batch.
  if (line.program.error.empty() && line.own.batch)
    batch::ParseBatchOptions({args.begin() + static_cast<std::ptrdiff_t>(at), args.end()},
                             line.own.batch_options, {&line.shared, &line.standard},
                             line.program.error, line.program.asked != rtl::Asked::Run, &given);
}

}  // namespace apps
