// The built programs' command lines: the options each one lists and takes, the start directory
// that no drive holds, helpmake run from a key script, and the exit codes of scripted runs.
#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <vector>

#include "install_e2e.h"

namespace e2e {
namespace {

class CommandLineTest : public InstallE2e {
 protected:
  static fs::path App(const std::string& name) {
    return fs::path(WC_BINARY_DIR) / "src" / "apps" / name;
  }
  // Runs PROGRAM ARGS in dir without a terminal or a display; the exit code, stdout in out_,
  // stderr in err_.
  int Run(const fs::path& dir, const std::string& program, const std::string& args) {
    const fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
    const int code = Shell("cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                           App(program).string() + "' " + args + " </dev/null >'" + out.string() +
                           "' 2>'" + err.string() + "'");
    out_ = ReadFile(out);
    err_ = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return code;
  }
  // Every entry below dir: a file's size and the hash of its contents, or "directory".
  static std::map<std::string, std::string> Tree(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string what = "directory";
      if (e.is_regular_file()) {
        const std::string data = ReadFile(e.path());
        what = std::to_string(data.size()) + " bytes, hash " +
               std::to_string(std::hash<std::string>{}(data));
      }
      entries[fs::relative(e.path(), dir).generic_string()] = what;
    }
    return entries;
  }
  // The key script file for a run.
  std::string Script(const std::string& text) {
    const fs::path p = root_ / "keys.txt";
    WriteFile(p, text);
    return "--script '" + p.string() + "'";
  }
  static void WriteHelpSources(const fs::path& dir) {
    WriteFile(dir / "A.HL0", "first source\r\n");
    WriteFile(dir / "guide.hl0", "Hello help\r\n\r\nLast line");
  }

  std::string out_, err_;
};

TEST_F(CommandLineTest, HelpListsExactlyTheOptionsOfEachProgram) {
  const std::set<std::string> shared = {"--terminal", "--window", "--drive",  "--mono",
                                        "--no-mouse", "--help",   "--version"};
  auto with = [&shared](std::set<std::string> own) {
    own.insert(shared.begin(), shared.end());
    return own;
  };
  struct Case {
    std::string program;
    std::set<std::string> options;
  };
  const std::set<std::string> installer = with({"--default-password", "--script"});
  const Case cases[] = {
      {"wavecap",
       with({"--probe",   "--printer",       "--headless", "--snap",          "--script",
             "--batch",   "--trigger",       "--timebase", "--samples",       "--out",
             "--vcd",     "--csv",           "--png",      "--timeout",       "--channel",
             "--seconds", "--signals",       "--period",   "--virtual-clock", "--decoder",
             "--format",  "--list-decoders", "--sr",       "--list-probes",   "--annotations"})},
      {"install", installer},
      {"install-en", installer},
      {"helpmake", with({"--script"})},
  };
  const std::regex option("--[a-z][a-z-]*");
  FreshDrives();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ASSERT_EQ(Run(root_, c.program, "--help"), 0) << err_;
    std::set<std::string> listed;
    for (std::sregex_iterator m(out_.begin(), out_.end(), option), end; m != end; ++m)
      listed.insert(m->str());
    EXPECT_EQ(listed, c.options) << out_;
    // The options of the shared parser that a program does not list, it does not take.
    for (const std::string probe_or_printer : {"--probe sim", "--printer 1=none"}) {
      SCOPED_TRACE(probe_or_printer);
      const std::string name = probe_or_printer.substr(0, probe_or_printer.find(' '));
      if (c.options.count(name)) {
        EXPECT_EQ(Run(root_, c.program, probe_or_printer + " --help"), 0) << err_;
      } else {
        EXPECT_EQ(Run(root_, c.program, probe_or_printer + " --help"), 2);
        EXPECT_NE(err_.find(c.program + ": unknown option \"" + name + "\""), std::string::npos)
            << err_;
      }
    }
  }
}

// wavecap without a display, and nothing asked for: one line that says there is no display and
// names what runs without one, before any file is touched; what it names does run. --window
// given is named as given. The help and the page call the window, not the terminal, the
// default.
TEST_F(CommandLineTest, WavecapWithoutADisplaySaysWhatRunsInstead) {
  FreshDrives();
  const fs::path dir = root_ / "start";
  fs::create_directories(dir);
  const auto before = Tree(dir);
  for (const std::string args : {"", "--probe sim --mono"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(dir, "wavecap", args), 2);
    EXPECT_EQ(out_, "");
    ASSERT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_EQ(err_.rfind("wavecap: there is no display", 0), 0u) << err_;
    EXPECT_EQ(err_.find("--window"), std::string::npos) << err_;
    for (const char* instead : {"--headless", "--batch"})
      EXPECT_NE(err_.find(instead), std::string::npos) << instead << ": " << err_;
    EXPECT_EQ(Tree(dir), before);
  }
  EXPECT_EQ(Run(dir, "wavecap", "--window"), 2);
  EXPECT_EQ(err_, "wavecap: --window: no display (DISPLAY is not set)\n");
  EXPECT_EQ(Tree(dir), before);
  // What the message names runs here.
  EXPECT_EQ(Run(dir, "wavecap", "--batch capture --virtual-clock --samples 1000"), 0) << err_;
  EXPECT_EQ(Run(dir, "wavecap", "--headless --snap s.png"), 0) << err_;
  EXPECT_TRUE(fs::exists(dir / "s.png"));

  ASSERT_EQ(Run(dir, "wavecap", "--help"), 0);
  const std::string help = out_;
  auto line_of = [&help](const std::string& option) {
    const size_t at = help.find("\n  " + option + " ");
    return at == std::string::npos ? std::string() : help.substr(at, help.find('\n', at + 1) - at);
  };
  EXPECT_NE(line_of("--window").find("the default"), std::string::npos) << help;
  EXPECT_EQ(line_of("--terminal").find("default"), std::string::npos) << help;
  const std::string page = ReadFile(fs::path(WC_BINARY_DIR) / "man" / "wavecap.1");
  EXPECT_NE(page.find("(\\-\\-window, the default)"), std::string::npos);
  EXPECT_EQ(page.find("the default on a terminal"), std::string::npos);
  // The other programs still take the terminal when they have one.
  ASSERT_EQ(Run(dir, "helpmake", "--help"), 0);
  EXPECT_NE(out_.find("--terminal      show the program in this terminal (the default on a "
                      "terminal)"),
            std::string::npos)
      << out_;
}

// Every option that takes a value takes it as "--name VALUE" and as "--name=VALUE", checks it
// while the command line is read, and a bad one ends the program with code 2 and the reason.
TEST_F(CommandLineTest, ValueOptionsTakeBothFormsAndRefuseBadValues) {
  FreshDrives();
  const std::string dir = fs::canonical(root_).string();
  struct Case {
    std::string program, args;
    int code;
    std::string message;  // part of stderr
  };
  const Case cases[] = {
      {"wavecap", "--drive C=" + dir, 0, ""},
      {"wavecap", "--drive=C=" + dir, 0, ""},
      {"wavecap", "--probe none --printer 2=none", 0, ""},
      {"wavecap", "--probe=none --printer=2=none", 0, ""},
      {"wavecap", "--probe=bogus", 2, "wavecap: --probe wants sim, none or parport:DEV"},
      {"wavecap", "--printer 4=none", 2, "wavecap: --printer wants N=SINK"},
      {"wavecap", "--snap s.png --script k.txt", 0, ""},
      {"wavecap", "--snap=s.png --script=k.txt", 0, ""},
      {"wavecap", "--script=", 2, "wavecap: --script needs a file name"},
      {"wavecap", "--batch capture --samples 2000 --out c.cap --drive C=" + dir, 0, ""},
      {"wavecap", "--batch capture --samples=2000 --out=c.cap --drive=C=" + dir, 0, ""},
      {"wavecap", "--batch capture --samples=5", 2, "wavecap: --samples 5: the sample count"},
      {"wavecap", "--batch export c.cap --vcd=", 2, "wavecap: --vcd needs a file name"},
      {"install", "--default-password abc", 0, ""},
      {"install", "--default-password=abc", 0, ""},
      {"install-en", "--default-password 123456789", 2, "install-en: --default-password wants 1"},
      {"install", "--script k.txt", 0, ""},
      {"install", "--script=k.txt", 0, ""},
      {"install", "--script=", 2, "install: --script needs a file name"},
      {"helpmake", "--script k.txt", 0, ""},
      {"helpmake", "--script=k.txt", 0, ""},
      {"helpmake", "--drive", 2, "helpmake: --drive needs a value: X=DIR"},
      {"helpmake", "--mono=1", 2, "helpmake: unknown option \"--mono=1\" (see --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    // With --help, a command line that parses prints the help and runs nothing.
    EXPECT_EQ(Run(root_, c.program, "--help " + c.args), c.code) << err_;
    if (c.code == 0) {
      EXPECT_EQ(out_.rfind("Usage: " + c.program + " ", 0), 0u) << out_;
      EXPECT_EQ(err_, "");
    } else {
      EXPECT_EQ(err_.rfind(c.message, 0), 0u) << err_;
      EXPECT_EQ(out_, "");
    }
  }
}

// An option given twice, or a number an option cannot take, ends every program with code 2 and
// one line that names the option as it was given, before anything is read or written.
TEST_F(CommandLineTest, AnOptionGivenTwiceOrABadNumberEndsWithOneLine) {
  FreshDrives();
  const std::string dir = fs::canonical(root_).string();
  WriteFile(root_ / "in.vcd",
            "$timescale 1us $end\n$scope module top $end\n$var wire 1 ! a $end\n"
            "$upscope $end\n$enddefinitions $end\n#0\n0!\n#10\n1!\n#20\n0!\n");
  const std::string import = "--batch import in.vcd --out c.cap --period ";
  const std::string capture = "--drive C=" + dir + " --batch capture --virtual-clock ";
  struct Case {
    std::string program, args;
    std::string line;  // stderr: this line, or (ending in "...") a line that starts with it
  };
  const Case cases[] = {
      {"wavecap", "--batch capture --timebase 1 --timebase 2",
       "--timebase is given twice (\"1\", then \"2\"): give one"},
      {"wavecap", "--drive C=" + dir + " --batch capture --drive=C=" + dir,
       "--drive is given twice for C: (\"C=" + dir + "\", then \"C=" + dir + "\"): give one"},
      {"wavecap", "--probe sim --batch capture --probe none",
       "--probe is given twice (\"sim\", then \"none\"): give one"},
      {"wavecap", "--printer 1=none --printer 1=file:lpt.prn",
       "--printer is given twice for LPT1 (\"1=none\", then \"1=file:lpt.prn\"): give one"},
      {"wavecap", "--headless --snap a.png --headless", "--headless is given twice: give it once"},
      {"wavecap", "--batch decode c.cap --decoder uart:rx=CH1 --format csv --format=json",
       "--format is given twice (\"csv\", then \"json\"): give one"},
      {"install", "--default-password a --default-password=b",
       "--default-password is given twice (\"a\", then \"b\"): give one"},
      {"install-en", "--script k.txt --script k.txt",
       "--script is given twice (\"k.txt\", then \"k.txt\"): give one"},
      {"helpmake", "--mono --mono", "--mono is given twice: give it once"},
      {"helpc", "--version --version", "--version is given twice: give it once"},
      // Numbers: the value as it was given, each fault with its one message.
      {"wavecap", import + "2000000000",
       "--period 2000000000: the period is in us, at least 0.001 and at most 1000000000"},
      {"wavecap", import + "0",
       "--period 0: the period is in us, at least 0.001 and at most 1000000000"},
      {"wavecap", import + "1e300",
       "--period 1e300: the period is in us, at least 0.001 and at most 1000000000"},
      {"wavecap", import + "nan",
       "--period nan: the period is in us, at least 0.001 and at most 1000000000"},
      {"wavecap", import + "0.0015",
       "--period 0.0015: a capture file keeps the period in whole ns (three decimals of a us): "
       "give 0.001 or 0.002"},
      {"wavecap", "--batch capture --samples 0x3e8",
       "--samples 0x3e8: the sample count is 1000..40000"},
      {"wavecap", capture + "--timebase 0.0004",
       "--timebase 0.0004: this machine samples every ..."},
      {"wavecap", capture + "--timebase 1e300", "--timebase 1e300: this machine samples every ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    const auto before = Tree(root_);
    EXPECT_EQ(Run(root_, c.program, c.args), 2) << err_;
    const std::string prefix = c.program + ": ";
    if (c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(err_.rfind(prefix + c.line.substr(0, c.line.size() - 3), 0), 0u) << err_;
      EXPECT_EQ(err_.find('\n'), err_.size() - 1) << err_;
    } else {
      EXPECT_EQ(err_, prefix + c.line + "\n");
    }
    EXPECT_EQ(out_, "");
    EXPECT_EQ(Tree(root_), before);
  }
  // The same import with a period the file keeps writes the capture.
  ASSERT_EQ(Run(root_, "wavecap", import + "2.5"), 0) << err_;
  EXPECT_EQ(ReadFile(root_ / "c.cap").substr(0, 18), "WVFM\r\n     2.500\r\n");
}

// Started in a directory that none of the drives holds, every program and every way it runs
// says so and ends before it reads or writes a file.
TEST_F(CommandLineTest, StartDirectoryOnNoDriveEndsTheProgramBeforeAnyFile) {
  struct Case {
    std::string program, args;
  };
  const Case cases[] = {
      {"wavecap", ""},
      {"wavecap", "--headless"},
      {"wavecap", "--script KEYS"},
      {"wavecap", "--batch capture --virtual-clock"},
      {"install", ""},
      {"install", "--script KEYS"},
      {"install-en", "--script KEYS"},
      {"helpmake", ""},
      {"helpmake", "--script KEYS"},
  };
  dist_on_c_ = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    FreshDrives();
    WriteHelpSources(Dist());
    std::string args = c.args;
    if (const size_t at = args.find("KEYS"); at != std::string::npos)
      args.replace(at, 4, '\'' + (root_ / "keys.txt").string() + '\'');
    WriteFile(root_ / "keys.txt", "key Enter\nkey Enter\n");
    const auto before = Tree(root_);
    const int code =
        Run(Dist(), c.program, "--drive C='" + C().string() + "' --drive D=none " + args);
    EXPECT_EQ(code, 2) << err_;
    const std::string start = fs::canonical(Dist()).string();
    EXPECT_NE(err_.find(c.program + ": the start directory " + start +
                        " is on no drive (the drives are C: " + fs::canonical(C()).string() + ")"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("--drive D=" + start), std::string::npos) << err_;
    EXPECT_EQ(Tree(root_), before);
  }
}

TEST_F(CommandLineTest, HelpmakeCompilesAHelpFileFromAScript) {
  fs::create_directories(C());  // the two sources alone: the second is one Down away
  WriteHelpSources(C());
  const int code = Run(
      C(), "helpmake",
      "--drive C='" + C().string() + "' " + Script("expect \"GUIDE.HL0\"\nkey Down\nkey Enter\n"));
  EXPECT_EQ(code, 0) << err_;
  EXPECT_EQ(err_, "");
  std::string expected;
  for (const char* line : {"Hello help", "", "Last line"}) {
    std::string record(1, static_cast<char>(72));
    record += line;
    record.resize(73, ' ');
    expected += record;
  }
  EXPECT_EQ(ReadFile(C() / "GUIDE.hlp"), expected);
  EXPECT_FALSE(fs::exists(C() / "A.hlp"));
  EXPECT_FALSE(fs::exists(C() / "temp.dat"));
}

// A scripted run ends with the program's own exit code, or with one of the script host's
// codes, which none of the programs uses.
TEST_F(CommandLineTest, ScriptedRunsPassTheProgramsCodeOrEndWithTheScriptHostsOwn) {
  struct Case {
    std::string program, script;
    int code;
    std::string message;  // part of stderr
  };
  const Case cases[] = {
      // The program's own ends.
      {"install", "key Esc\n", 255, ""},
      {"install-en", "key F10\nkey Esc\n", 0, ""},
      {"helpmake", "key Esc\n", 1, ""},
      {"wavecap", "key Esc\nkey Enter\n", 0, ""},
      // A step that fails.
      {"install", "expect \"not on the screen\"\n", 121, "line 1: \"not on the screen\" is not"},
      {"helpmake", "key Esc\nkey Enter\n", 121, "line 2: the program has already ended"},
      {"wavecap", "wait 10\nexpect \"not on the screen\"\n", 121,
       "line 2: \"not on the screen\" is not on the graphics screen"},
      // The script runs out while the program waits for keys.
      {"install", "key F10\n", 122, "ended while the program still waited for keys"},
      {"helpmake", "expect \"GUIDE.HL0\"\n", 122, "ended while the program still waited"},
      {"wavecap", "wait 10\n", 122, "ended while the program still waited"},
      // A script that cannot be used: nothing runs.
      {"install", "kye Enter\n", 120, "line 1: unknown step \"kye\""},
      {"helpmake", "type \"open\n", 120, "has no closing"},
      {"wavecap", "", 120, "cannot read the script"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + ": " + c.script);
    FreshDrives();
    WriteHelpSources(Dist());
    std::string script = Script(c.script);
    if (c.script.empty()) script = "--script '" + (root_ / "missing.txt").string() + "'";
    const auto before = Tree(Dist());
    const int code =
        Run(Dist(), c.program,
            "--drive C='" + C().string() + "' --drive D='" + D().string() + "' " + script);
    EXPECT_EQ(code, c.code) << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    if (c.code == 120) {
      EXPECT_EQ(Tree(Dist()), before) << "the program ran";
    }
  }
}

// Every program's exit codes follow one rule: 2 for a bad command line (an unknown option, a
// malformed or out-of-range value, a decoder, channel or class that does not exist), 1 for a
// failure at run time (no such device, a file that cannot be read or written), 3 for a
// timeout; the installer's and helpmake's other codes stay theirs. Their help and manual pages
// list each code.
TEST_F(CommandLineTest, ExitCodesFollowOneRuleInEveryProgram) {
  FreshDrives();
  WriteHelpSources(Dist());
  const fs::path empty = C() / "EMPTY", no_help = C() / "NOHELP";
  fs::create_directories(empty);
  fs::create_directories(no_help);
  fs::copy_file(Dist() / "install.dat", no_help / "install.dat");
  WriteFile(Dist() / "c.cap", "WVFM\r\n    10.000\r\n0\r\n64\r\n0\r\n");
  const std::string no_port = "parport:" + (root_ / "no-such-port").string();
  WriteFile(root_ / "none.txt", "");
  WriteFile(root_ / "esc.txt", "key Esc\n");
  const std::string no_keys = "--script '" + (root_ / "none.txt").string() + "'";
  const std::string esc = "--script '" + (root_ / "esc.txt").string() + "'";
  struct Case {
    std::string program;
    fs::path dir;
    std::string args;
    int code;
    std::string says;  // part of stderr
  };
  const fs::path dist = Dist();
  const std::string decode = "--batch decode c.cap --decoder ";
  const std::string capture = "--batch capture --virtual-clock --samples 1000 ";
  const Case cases[] = {
      // A bad command line.
      {"wavecap", dist, "--colour red", 2, "unknown option \"--colour\""},
      {"wavecap", dist, "--batch capture --samples=lots", 2, "the sample count is 1000..40000"},
      {"wavecap", dist, "--batch capture --samples 40001", 2, "the sample count is 1000..40000"},
      {"wavecap", dist, "--batch measure frequency --channel 5", 2, "the channel is 1..4"},
      {"wavecap", dist, "--probe=bogus", 2, "--probe wants sim, none or parport:DEV"},
      {"wavecap", dist, "--probe sigrok:nosuch " + capture, 2, "no driver named \"nosuch\""},
      {"wavecap", dist, "--headless --probe sigrok:nosuch", 2, "no driver named \"nosuch\""},
      {"wavecap", dist, decode + "uart:rx=CH5", 2, "rx=CH5: the channels are CH1..CH4"},
      {"wavecap", dist, decode + "uart:rx=CH1:baudrate=nine", 2, "a whole number"},
      {"wavecap", dist, decode + "nosuch:rx=CH1", 2, "unknown decoder \"nosuch\""},
      {"wavecap", dist, decode + "uart:rx=CH1 --annotations uart=nope", 2, "no annotation class"},
      {"wavecap", dist, "--list-decoders nosuch", 2, "unknown decoder \"nosuch\""},
      {"install", dist, "--colour", 2, "unknown option \"--colour\""},
      {"install-en", dist, "--default-password 123456789", 2, "--default-password wants 1"},
      {"helpmake", dist, "--mono=1", 2, "unknown option \"--mono=1\""},
      {"helpc", dist, "--colour a.hl0 a.hlp", 2, "unknown option \"--colour\""},
      {"helpc", dist, "guide.hl0", 2, "Usage: helpc SOURCE.hl0 OUTPUT.hlp"},
      // A failure at run time.
      {"wavecap", dist, "--probe sigrok:fx2lafw " + capture, 1, "No device found"},
      {"wavecap", dist, "--headless --probe sigrok:fx2lafw", 1, "No device found"},
      {"wavecap", dist, "--probe " + no_port + " " + capture, 1, "no-such-port"},
      {"wavecap", dist, "--headless --probe " + no_port, 1, "no-such-port"},
      {"wavecap", dist, "--batch export missing.cap --csv o.csv", 1, "missing.cap"},
      {"wavecap", dist, "--batch export c.cap --csv no/dir/o.csv", 1, "no/dir/o.csv"},
      {"wavecap", dist, "--batch decode missing.cap --decoder uart:rx=CH1", 1, "missing.cap"},
      {"install", empty, no_keys, 1, ""},
      {"helpc", dist, "missing.hl0 out.hlp", 1, "missing.hl0"},
      // A timeout.
      {"wavecap", dist, capture + "--probe none --timeout 0.2", 3, "no trigger within 0.200 s"},
      // The programs' own codes beside the rule.
      {"install", no_help, no_keys, 2, ""},
      {"helpmake", dist, esc, 1, ""},
      {"helpc", dist, "guide.hl0 guide.hlp", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    const std::string drives =
        c.program == "helpc" ? ""
                             : "--drive C='" + C().string() + "' --drive D='" + D().string() + "' ";
    EXPECT_EQ(Run(c.dir, c.program, drives + c.args), c.code) << err_;
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
  }
  // Each code a program ended with above is one its help and its manual page list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + std::to_string(c.code));
    const std::string line = "\n  " + std::to_string(c.code) + "  ";
    ASSERT_EQ(Run(dist, c.program, "--help"), 0) << err_;
    EXPECT_NE(out_.find("\nExit codes:\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find(line), std::string::npos) << out_;
    // The page's EXIT STATUS holds each code as a term of its own.
    const std::string page = ReadFile(fs::path(WC_BINARY_DIR) / "man" / (c.program + ".1"));
    const std::string term = ".TP\n\\fB" + std::to_string(c.code) + "\\fR\n";
    EXPECT_NE(page.find(term), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace e2e
