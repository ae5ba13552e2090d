/*
 * Checks how command-line arguments turn into a ProgramOptions and how bad ones are refused. The
 * tests are tables: each row is run on a fresh options or config object, so no row can inherit a
 * value from the one before. All but the last test go through one helper that builds the argument
 * array and calls ParseProgramOptions. The last one skips parsing, fills a pc::Config by hand and
 * asks StartDirectoryProblem whether a drive holds the start directory.
 */
#include "hosts/program_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pc/dos/dos.h"

namespace hosts {
namespace {

// The default set for Parse, so that the tables can use --probe and --printer too; a test of a
// narrower set passes its own.
constexpr OptionSet kEveryOption{.probe = true, .printers = true};

// Builds the argument array as main would get it, with the program name first: two arguments make
// a count of 3.
bool Parse(std::vector<std::string> args, ProgramOptions& opt,
           const OptionSet& set = kEveryOption) {
  std::vector<const char*> argv = {"prog"};
  // The pointers borrow from the strings in args, so the loop must go by reference: a copy would
  // die at the end of each round. args itself lives until the parser has returned.
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseProgramOptions(static_cast<int>(argv.size()), argv.data(), opt, set);
}

// Labels a row in the failure output; the row without arguments gives an empty label.
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

TEST(ProgramOptionsTest, OptionsSetTheHostAndTheMachine) {
  // Drive directories are compared as exact strings below, so the path is resolved first and ends
  // without a slash. The row that maps E to this path plus "/" expects it without the slash.
  const std::string tmp = std::filesystem::canonical(::testing::TempDir()).string();
  // Taken from the program's defaults instead of written out, so the rows hold whatever directory
  // C has by default.
  const std::string home = pc::DefaultDrives()['C'].host_dir;
  // The last column is the complete drive map, so a drive too many fails a row just as a missing
  // one does.
  struct Case {
    std::vector<std::string> args;
    HostChoice host;
    bool mono, mouse, help;
    std::map<char, std::string> drives;
  } cases[] = {
      {{}, HostChoice::Auto, false, true, false, {{'C', home}, {'D', "/"}}},
      {{"--window"}, HostChoice::Window, false, true, false, {{'C', home}, {'D', "/"}}},
      {{"--window", "--terminal"},
       HostChoice::Terminal,
       false,
       true,
       false,
       {{'C', home}, {'D', "/"}}},
      {{"--mono", "--no-mouse"}, HostChoice::Auto, true, false, false, {{'C', home}, {'D', "/"}}},
      {{"--help"}, HostChoice::Auto, false, true, true, {{'C', home}, {'D', "/"}}},
      // A drive option maps its letter and keeps the other defaults; X=none leaves X out.
      {{"--drive", "c=" + tmp, "--drive=E=" + tmp + "/"},
       HostChoice::Auto,
       false,
       true,
       false,
       {{'C', tmp}, {'D', "/"}, {'E', tmp}}},
      {{"--drive", "D=none"}, HostChoice::Auto, false, true, false, {{'C', home}}},
      {{"--drive=c=none", "--drive", "d=none"}, HostChoice::Auto, false, true, false, {}},
      {{"--drive", "D=" + tmp, "--drive", "F=none"},
       HostChoice::Auto,
       false,
       true,
       false,
       {{'C', home}, {'D', tmp}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    ProgramOptions opt;
    // Stops the whole test at the first row that does not parse, since the checks below would read
    // options that were never filled in.
    ASSERT_TRUE(Parse(c.args, opt)) << opt.error;
    EXPECT_EQ(opt.host, c.host);
    EXPECT_EQ(opt.config.mono, c.mono);
    EXPECT_EQ(opt.config.mouse, c.mouse);
    // Compared as a truth value: a row without help accepts any other value of asked.
    EXPECT_EQ(opt.asked == rtl::Asked::Help, c.help);
    // None of these options may switch the virtual clock on.
    EXPECT_FALSE(opt.config.virtual_clock);
    // Reduces each drive to its letter and directory, the two things the rows state.
    std::map<char, std::string> drives;
    for (const auto& [letter, d] : opt.config.drives) drives[letter] = d.host_dir;
    EXPECT_EQ(drives, c.drives);
  }
}

TEST(ProgramOptionsTest, BadOptionsAreRefusedWithAMessage) {
  // An existing directory, so the rows with "CD=" and "1=" can fail only for their letter, and
  // "/no/such/dir" only for the missing directory.
  const std::string tmp = std::filesystem::canonical(::testing::TempDir()).string();
  struct Case {
    std::vector<std::string> args;
    // Only a part of the message, so the rest of its wording is free to change.
    std::string message_part;
  } cases[] = {
      {{"--colour"}, "unknown option \"--colour\""},
      {{"--drive"}, "--drive needs a value"},
      {{"--drive", tmp}, "--drive wants X=DIR or X=none"},
      {{"--drive", "C="}, "--drive wants X=DIR or X=none"},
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

// Each shared option may be given once; --drive once for each letter and --printer once for
// each port, so that no later one silently undoes an earlier one.
TEST(ProgramOptionsTest, AnOptionGivenTwiceIsRefused) {
  // The drive rows need a directory that exists. In the row with "C=" and then "c=/", both letters
  // count as C:, yet the message quotes each value as it was typed.
  const std::string tmp = std::filesystem::canonical(::testing::TempDir()).string();
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: parses
  } cases[] = {
      {{"--window", "--window"}, "--window is given twice: give it once"},
      {{"--mono", "--no-mouse", "--mono"}, "--mono is given twice: give it once"},
      {{"--no-mouse", "--no-mouse"}, "--no-mouse is given twice: give it once"},
      {{"--terminal", "--terminal"}, "--terminal is given twice: give it once"},
      {{"--help", "-h"}, "--help is given twice: give it once"},
      {{"--version", "--version"}, "--version is given twice: give it once"},
      {{"--probe", "sim", "--probe=none"},
       "--probe is given twice (\"sim\", then \"none\"): give one"},
      {{"--drive", "C=" + tmp, "--drive", "D=none", "--drive", "E=" + tmp}, ""},
      {{"--drive", "C=" + tmp, "--drive", "c=/"},
       "--drive is given twice for C: (\"C=" + tmp + "\", then \"c=/\"): give one"},
      {{"--drive", "D=none", "--drive=D=" + tmp},
       "--drive is given twice for D: (\"D=none\", then \"D=" + tmp + "\"): give one"},
      {{"--printer", "1=none", "--printer", "2=none", "--printer", "3=file:/tmp/p"}, ""},
      {{"--printer", "1=none", "--printer=1=file:/tmp/p"},
       "--printer is given twice for LPT1 (\"1=none\", then \"1=file:/tmp/p\"): give one"},
      {{"--printer", "3=png:a.png", "--printer", "3=png:a.png"},
       "--printer is given twice for LPT3 (\"3=png:a.png\", then \"3=png:a.png\"): give one"},
      // A value that names no letter or port is refused as before, the first time already.
      {{"--drive", "CD=x", "--drive", "CD=x"}, "--drive wants X=DIR or X=none"},
      {{"--printer", "4=none"}, "--printer wants N=SINK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    ProgramOptions opt;
    // Ties the result to the message: a row with an empty error must parse, any other must be
    // refused.
    EXPECT_EQ(Parse(c.args, opt), c.error.empty());
    // A search that may match only at position 0 is a test for a prefix. The two "wants" rows give
    // just the start of a longer message; every other row, also one that parses, must match the
    // error in full.
    if (c.error.rfind("--drive wants", 0) == 0 || c.error.rfind("--printer wants", 0) == 0)
      EXPECT_EQ(opt.error.rfind(c.error, 0), 0u) << opt.error;
    else
      EXPECT_EQ(opt.error, c.error);
  }
}

// A value quoted in a message has its control bytes escaped, so the message stays one line.
TEST(ProgramOptionsTest, RefusedValuesAreQuotedPrintably) {
  // Each control byte must appear as \x and two hex digits: a newline, value 10, becomes \x0a, and
  // an escape byte becomes \x1b.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--drive", "C\n"},
       "--drive wants X=DIR or X=none, for example --drive C=/home/me/dos (got \"C\\x0a\")"},
      {{"--drive", "C=/no\x1b[2Jdir"},
       "--drive C=/no\\x1b[2Jdir: /no\\x1b[2Jdir is not a directory"},
      {{"--probe", "sim\r"},
       "--probe wants sim, none or parport:DEV, or sigrok:DRIVER[:KEY=VALUE]..., for example "
       "--probe parport:/dev/parport0 or --probe sigrok:fx2lafw (got \"sim\\x0d\")"},
      {{"--printer", "1=lp\n"},
       "--printer wants N=SINK with N 1..3 and SINK file:PATH, device:PATH, command:CMD, "
       "png:PATH or none (got \"1=lp\\x0a\")"},
      {{"--x\ty"}, "unknown option \"--x\\x09y\" (see --help)"},
  };
  for (const auto& c : cases) {
    // The expected message labels the row, because the arguments themselves hold raw control
    // bytes.
    SCOPED_TRACE(c.error);
    ProgramOptions opt;
    EXPECT_FALSE(Parse(c.args, opt));
    EXPECT_EQ(opt.error, c.error);
  }
}

// --probe and --printer belong to the programs whose set has them: the others refuse them as
// unknown, and only the usage text of a program that takes one lists it.
TEST(ProgramOptionsTest, ProbeAndPrinterOnlyForTheProgramsThatTakeThem) {
  // The two flags say which of the options the set must accept.
  struct Case {
    OptionSet set;
    bool probe, printer;
  } cases[] = {
      {{}, false, false},
      {{.probe = true}, true, false},
      {{.printers = true}, false, true},
      {kEveryOption, true, true},
  };
  for (const Case& c : cases) {
    // Two digits name the row: "10" is the set with --probe alone.
    SCOPED_TRACE(std::to_string(c.probe) + std::to_string(c.printer));
    // Each option gets its own ProgramOptions, so an error from --probe cannot be taken for one
    // from --printer.
    ProgramOptions probe;
    EXPECT_EQ(Parse({"--probe", "none"}, probe, c.set), c.probe) << probe.error;
    if (c.probe)
      EXPECT_EQ(probe.config.probe, "none");
    else
      EXPECT_EQ(probe.error, "unknown option \"--probe\" (see --help)");
    ProgramOptions printer;
    // The first "=" ends the option name and the second belongs to the value "2=file:/tmp/lpt2".
    // Port 2 is stored at index 1, as the array counts from 0. A refusal quotes the whole
    // argument, value included.
    EXPECT_EQ(Parse({"--printer=2=file:/tmp/lpt2"}, printer, c.set), c.printer) << printer.error;
    if (c.printer)
      EXPECT_EQ(printer.config.printers[1], "file:/tmp/lpt2");
    else
      EXPECT_EQ(printer.error, "unknown option \"--printer=2=file:/tmp/lpt2\" (see --help)");
    const std::string usage = ProgramUsage("prog", c.set);
    EXPECT_EQ(usage.find("--probe") != std::string::npos, c.probe) << usage;
    EXPECT_EQ(usage.find("--printer") != std::string::npos, c.printer) << usage;
    // --drive is shared by all programs, so even the empty set must list it.
    EXPECT_NE(usage.find("--drive X=none"), std::string::npos) << usage;
  }
}

TEST(ProgramOptionsTest, StartDirectoryMustLieOnADrive) {
  namespace fs = std::filesystem;
  const fs::path base = fs::canonical(::testing::TempDir()) / "start_dir_test";
  // Clears what an interrupted earlier run may have left.
  fs::remove_all(base);
  // "sub" lies inside the directory mapped as C and "elsewhere" beside it, so only a drive such as
  // D at "/" reaches the latter.
  fs::create_directories(base / "c" / "sub");
  fs::create_directories(base / "elsewhere");
  const std::string c = (base / "c").string(), elsewhere = (base / "elsewhere").string();
  struct Case {
    std::map<char, std::string> drives;
    std::string start;
    // The message suggests a free letter: with C taken it offers D, with C and D taken it offers
    // E. A drive whose directory does not exist counts as not mapped.
    std::string problem;  // empty: none; else a part of it
  } cases[] = {
      {{{'C', c}}, c, ""},
      {{{'C', c}}, c + "/sub", ""},
      {{{'C', c}, {'D', "/"}}, elsewhere, ""},
      {{{'C', c}},
       elsewhere,
       "the start directory " + elsewhere + " is on no drive (the drives are C: " + c +
           "); map a drive that holds it with --drive, for example --drive D=" + elsewhere},
      {{{'C', c}, {'D', c + "/sub"}},
       elsewhere,
       "(the drives are C: " + c + ", D: " + c +
           "/sub); map a drive that holds it with "
           "--drive, for example --drive E="},
      {{}, c, "is on no drive (no drive is mapped)"},
      {{{'C', c + "/gone"}}, c, "is on no drive (no drive is mapped)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    pc::Config cfg;
    // Adds only the row's own drives; the row without drives needs a pc::Config that starts with
    // none.
    for (const auto& [letter, dir] : k.drives) cfg.drives[letter].host_dir = dir;
    cfg.start_dir = k.start;
    const std::string problem = StartDirectoryProblem(cfg);
    if (k.problem.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(k.problem), std::string::npos) << problem;
  }
  // Reached even after a failed row, since the EXPECT checks do not leave the test.
  fs::remove_all(base);
}

}  // namespace
}  // namespace hosts
