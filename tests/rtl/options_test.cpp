#include "rtl/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A program with a flag, a value, a repeatable value with its own message for a missing
// value, an alias, a hidden option and one that ends the options; `got` records what each
// take was given, in order.
struct Program {
  std::vector<std::string> got;
  rtl::OptionTable table;
  Program() {
    // The takes keep the address of this Program, so a copy's table would still write into the
    // original's `got`. The value is recorded before it is judged, which is why a refused "bad" is
    // in `got` too.
    auto record = [this](const std::string& name) {
      return [this, name](const std::string& value) {
        got.push_back(name + "=" + value);
        return value == "bad" ? name + " refuses bad" : std::string();
      };
    };
    table.options = {
        {.name = "--flag", .help = "a flag", .take = record("flag"), .alias = "-f"},
        {.name = "--value", .value = "V", .help = "a value", .take = record("value")},
        {.name = "--many",
         .value = "N=X",
         .help = "one of many",
         .take = record("many"),
         .repeatable = true,
         .missing = "--many wants N=X"},
        {.name = "--secret", .take = record("secret"), .hidden = true},
        {.name = "--then", .value = "WORDS ...", .take = record("then"), .ends_options = true},
    };
  }
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

TEST(Options, EachFormTakesItsValueAndTheFirstFaultEndsTheParse) {
  struct Case {
    std::string line;
    std::string error;             // empty: parses
    std::vector<std::string> got;  // what the options were given
    size_t stopped;                // where the parse left off
  } cases[] = {
      {"", "", {}, 0},
      {"-f", "", {"flag="}, 1},
      {"--value a --flag", "", {"value=a", "flag="}, 3},
      {"--value=b", "", {"value=b"}, 1},
      {"--value= --flag", "", {"value=", "flag="}, 2},
      {"--value --flag", "", {"value=--flag"}, 2},
      {"--many 1=x --many=2=y", "", {"many=1=x", "many=2=y"}, 3},
      {"--secret", "", {"secret="}, 1},
      // An option that ends the options leaves the words after it alone.
      {"--flag --then --value x", "", {"flag=", "then="}, 2},
      {"--flag=1", "unknown option \"--flag=1\" (see --help)", {}, 0},
      {"--then=x", "unknown option \"--then=x\" (see --help)", {}, 0},
      {"--flagx", "unknown option \"--flagx\" (see --help)", {}, 0},
      {"word", "unknown option \"word\" (see --help)", {}, 0},
      {"--flag --value", "--value needs a value", {"flag="}, 1},
      {"--many", "--many wants N=X", {}, 0},
      {"--value bad --flag", "value refuses bad", {"value=bad"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Program p;
    size_t at = 0;
    const std::vector<std::string> args = Split(c.line);
    EXPECT_EQ(rtl::ParseOptions(args, at, {&p.table}), c.error);
    EXPECT_EQ(p.got, c.got);
    if (c.error.empty()) {
      EXPECT_EQ(at, c.stopped);
    }
  }
}

// An option that does not repeat may be given once; a repeatable one with a key once for each
// key. The second one ends the parse before its take sees the value.
TEST(Options, AnOptionGivenTwiceIsRefusedUnlessItRepeats) {
  struct Case {
    std::vector<std::string> args;
    std::string error;             // empty: parses
    std::vector<std::string> got;  // what the options were given
  } cases[] = {
      {{"--flag", "--flag"}, "--flag is given twice: give it once", {"flag="}},
      {{"-f", "--flag"}, "--flag is given twice: give it once", {"flag="}},
      {{"--secret", "--flag", "--secret"},
       "--secret is given twice: give it once",
       {"secret=", "flag="}},
      {{"--value", "a", "--value=b"},
       "--value is given twice (\"a\", then \"b\"): give one",
       {"value=a"}},
      {{"--value=a", "--flag", "--value", "a"},
       "--value is given twice (\"a\", then \"a\"): give one",
       {"value=a", "flag="}},
      {{"--value=", "--value", ""},
       "--value is given twice (\"\", then \"\"): give one",
       {"value="}},
      // A value from outside is quoted with its control bytes escaped.
      {{"--value", "a\x1b[2J", "--value", "b\n"},
       "--value is given twice (\"a\\x1b[2J\", then \"b\\x0a\"): give one",
       {"value=a\x1b[2J"}},
      // A refused first value ends the parse itself.
      {{"--value", "bad", "--value", "b"}, "value refuses bad", {"value=bad"}},
      // Repeatable without a key: each one counts, the same value too.
      {{"--many", "1=x", "--many", "1=x", "--many", "2=y"},
       "",
       {"many=1=x", "many=1=x", "many=2=y"}},
      // With a key: once for each key.
      {{"--keyed", "a=1", "--keyed", "b=1"}, "", {"keyed=a=1", "keyed=b=1"}},
      {{"--keyed", "a=1", "--keyed", "b=2", "--keyed=a=3"},
       "--keyed is given twice for a (\"a=1\", then \"a=3\"): give one",
       {"keyed=a=1", "keyed=b=2"}},
      // A value without a key is the take's to judge, as often as it comes.
      {{"--keyed", "nokey", "--keyed", "nokey"}, "", {"keyed=nokey", "keyed=nokey"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Program p;
    p.table.options.push_back({.name = "--keyed",
                               .value = "K=V",
                               .take =
                                   [&p](const std::string& value) {
                                     p.got.push_back("keyed=" + value);
                                     return std::string();
                                   },
                               .repeatable = true,
                               .key =
                                   [](const std::string& value) {
                                     const size_t eq = value.find('=');
                                     return eq == std::string::npos ? std::string()
                                                                    : value.substr(0, eq);
                                   }});
    size_t at = 0;
    EXPECT_EQ(rtl::ParseOptions(c.args, at, {&p.table}), c.error);
    EXPECT_EQ(p.got, c.got);
  }
}

// A command line read in parts (the words after an option that ends the options go to another
// parse) gives each option once over all the parts when they share what was given.
TEST(Options, PartsOfOneCommandLineShareWhatWasGiven) {
  Program p;
  const std::vector<std::string> args = Split("--value a --then --flag --value b");
  rtl::GivenOptions given;
  size_t at = 0;
  ASSERT_EQ(rtl::ParseOptions(args, at, {&p.table}, {.given = &given}), "");
  ASSERT_EQ(at, 3u);
  size_t rest = at;
  EXPECT_EQ(rtl::ParseOptions(args, rest, {&p.table}, {.given = &given}),
            "--value is given twice (\"a\", then \"b\"): give one");
  EXPECT_EQ(p.got, (std::vector<std::string>{"value=a", "then=", "flag="}));
  // Each part on its own counts for itself.
  Program q;
  rest = at;
  EXPECT_EQ(rtl::ParseOptions(args, rest, {&q.table}), "");
  EXPECT_EQ(q.got, (std::vector<std::string>{"flag=", "value=b"}));
}

// An unknown option is quoted with its control bytes and broken UTF-8 escaped: the message stays
// one line that a terminal shows as it is.
TEST(Options, AnUnknownOptionIsQuotedPrintably) {
  const struct {
    std::string arg, error;
  } cases[] = {
      {"--x\n--y", "unknown option \"--x\\x0a--y\" (see --help)"},
      {"--\x1b]0;title\x07", "unknown option \"--\\x1b]0;title\\x07\" (see --help)"},
      {"--\xff\xfe", "unknown option \"--\\xff\\xfe\" (see --help)"},
      {"--gr\xc3\xbc\xc3\x9f"
       "e",
       "unknown option \"--gr\xc3\xbc\xc3\x9f"
       "e\" (see --help)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Program p;
    size_t at = 0;
    EXPECT_EQ(rtl::ParseOptions({c.arg}, at, {&p.table}), c.error);
  }
}

// "-x" is in no table and reaches `word` although it starts with a dash, while "--nope" reaches
// `unknown`. "stop" is stored before its error text ends the parse, so it is the last entry and
// "three" never arrives.
TEST(Options, WordsAndUnknownOptionsGoToTheRules) {
  Program p;
  std::vector<std::string> words;
  rtl::ParseRules rules;
  rules.unknown = [](const std::string& arg) { return "no " + arg; };
  rules.word = [&words](const std::string& w) {
    words.push_back(w);
    return w == "stop" ? std::string("stopped at stop") : std::string();
  };
  size_t at = 0;
  EXPECT_EQ(rtl::ParseOptions(Split("one -x --flag two stop three"), at, {&p.table}, rules),
            "stopped at stop");
  EXPECT_EQ(words, (std::vector<std::string>{"one", "-x", "two", "stop"}));
  at = 0;
  EXPECT_EQ(rtl::ParseOptions(Split("one --nope"), at, {&p.table}, rules), "no --nope");
  // The options of every table count; the first table that has a name takes it.
  Program first, second;
  at = 0;
  EXPECT_EQ(rtl::ParseOptions(Split("--flag"), at, {&first.table, &second.table}), "");
  EXPECT_EQ(first.got, std::vector<std::string>{"flag="});
  EXPECT_TRUE(second.got.empty());
}

TEST(Options, HelpListsEveryShownOptionWithinTheWidth) {
  Program p;
  p.table.heading = "Options:";
  // Name and value take 38 characters, 40 with the indent, and so run past column 18 where the
  // help texts start; this text has to begin on the next line.
  p.table.options.push_back(
      {.name = "--a-rather-long-option-name",
       .value = "SOME-VALUE",
       .help = "a help text long enough that it does not fit on one line of the help beside the "
               "option's name and has to be broken\nand a line of its own"});
  const std::string help =
      rtl::HelpText({.name = "prog", .synopsis = "FILE", .tables = {&p.table}, .closing = "End."});
  // A backward search from position 0 can match only at the start, so 0 means the help begins with
  // this text. The usage line has 67 characters after "--then"; the long option would add 41 and
  // pass 79, so it wraps.
  EXPECT_EQ(help.rfind("Usage: prog [--flag] [--value V] [--many N=X]... [--then WORDS ...]\n"
                       "            [--a-rather-long-option-name SOME-VALUE] FILE\nOptions:\n"
                       "  --flag          a flag\n"
                       "  --value V       a value\n"
                       "  --many N=X      one of many\n",
                       0),
            0u)
      << help;
  EXPECT_EQ(help.find("--secret"), std::string::npos);
  // The space matters: without it the search would hit the "-f" inside "--flag".
  EXPECT_EQ(help.find("-f "), std::string::npos);
  EXPECT_NE(help.find("\n  --a-rather-long-option-name SOME-VALUE\n                  a help text "),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("\n                  and a line of its own\nEnd.\n"), std::string::npos)
      << help;
  std::istringstream lines(help);
  for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 79u) << l;
}

// Text that roff would read as requests or escapes shows as it is on the rendered page.
TEST(Options, ManualPageShowsTextAsItIs) {
  rtl::OptionTable t;
  t.heading = ".heading starts with a dot\n'and a quote";
  t.options = {{.name = "--path",
                .value = "C:\\DIR",
                .help = ".profile and C:\\TEMP\\N stay as they are\n'quoted' too"}};
  const std::string page =
      rtl::ManPage({.name = "prog", .summary = "a test", .description = ".dot\\n", .tables = {&t}});
  const fs::path file = fs::path(::testing::TempDir()) / "options_test.1";
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before `man` opens it.
  std::ofstream(file) << page;
  const std::string out_file = (fs::path(::testing::TempDir()) / "options_test.txt").string();
  const std::string err_file = (fs::path(::testing::TempDir()) / "options_test.err").string();
  // At 100 columns each text looked for below fits on one line, and the C locale keeps the output
  // plain ASCII. Errors go to a file of their own so that a warning can be told from the page.
  ASSERT_EQ(std::system(("LC_ALL=C MANWIDTH=100 man --warnings -l '" + file.string() + "' >'" +
                         out_file + "' 2>'" + err_file + "'")
                            .c_str()),
            0);
  std::ifstream in(out_file), err(err_file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string warnings{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  EXPECT_EQ(warnings, "");
  for (const char* shown :
       {"prog - a test", ".dot\\n", ".heading starts with a dot", "'and a quote", "--path C:\\DIR",
        ".profile and C:\\TEMP\\N stay as they are", "'quoted' too"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

TEST(Options, StandardOptionsSayWhatWasAsked) {
  const struct {
    const char* line;
    rtl::Asked asked;
  } cases[] = {
      {"", rtl::Asked::Run},
      {"--help", rtl::Asked::Help},
      {"-h", rtl::Asked::Help},
      {"--version", rtl::Asked::Version},
      {"--man", rtl::Asked::Man},
      {"--bash-completion", rtl::Asked::Completion},
      {"--help --version", rtl::Asked::Version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Declared before the table because the table's takes write into it during the parse. A later
    // option overwrites an earlier one, so "--help --version" ends as Version.
    rtl::Asked asked = rtl::Asked::Run;
    const rtl::OptionTable t = rtl::StandardOptions(asked);
    size_t at = 0;
    EXPECT_EQ(rtl::ParseOptions(Split(c.line), at, {&t}), "");
    EXPECT_EQ(asked, c.asked);
  }
}

// A program whose command line has every part the completion knows: options that stand
// anywhere, before a command only or in some commands only; values from a list, from the
// program, files or nothing; commands with no operand, a listed one or a file. `tool` takes
// operands of its own.
struct Grammar {
  rtl::OptionTable anywhere, before, in_command;
  rtl::ProgramDoc prog, tool;
  Grammar() {
    anywhere.options = {
        {.name = "--flag", .help = "a flag"},
        {.name = "--file", .value = "FILE", .help = "a file"},
        {.name = "--kind", .value = "KIND", .help = "a kind", .completions = "alpha beta"},
        {.name = "--port", .value = "PORT", .help = "a port", .completions = "sim port:"},
        {.name = "--count", .value = "N", .help = "a number"},
        {.name = "--id",
         .value = "ID",
         .help = "one the program knows",
         .values =
             [] {
               return std::vector<std::string>{"one", "two"};
             }},
        {.name = "--secret", .hidden = true},
    };
    before.place = rtl::Place::BeforeCommand;
    before.options = {
        {.name = "--solo", .help = "before the command only"},
        {.name = "--run",
         .value = "COMMAND ...",
         .help = "a command",
         .ends_options = true,
         .commands = {{.name = "go"},
                      {.name = "pick", .operand = "COLOUR", .completions = "red green"},
                      {.name = "load", .operand = "FILE"}}},
    };
    in_command.place = rtl::Place::InCommand;
    in_command.options = {
        {.name = "--speed", .value = "N", .help = "go", .of_commands = {"go"}},
        {.name = "--out", .value = "FILE", .help = "go, load", .of_commands = {"go", "load"}},
        {.name = "--colour", .help = "pick", .of_commands = {"pick"}},
    };
    prog = {.name = "prog", .tables = {&anywhere, &before, &in_command}};
    tool = {.name = "my-tool", .synopsis = "SOURCE", .tables = {&anywhere}};
  }
};

// Runs the completion of doc in bash on the words (the last the one completed, as bash splits
// them), the first word being `program`; what it offers, sorted.
std::vector<std::string> Completed(const rtl::ProgramDoc& doc, const std::string& program,
                                   const std::vector<std::string>& words, const fs::path& dir) {
  const fs::path script = dir / ("completion_" + doc.name);
  std::ofstream(script) << rtl::BashCompletion(doc);
  auto quoted = [](const std::string& w) {
    std::string q = "'";
    for (const char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string array = quoted(program);
  for (const std::string& w : words) array += " " + quoted(w);
  std::string fn = "_" + doc.name + "_complete";
  for (char& c : fn)
    if (c == '-') c = '_';
  const fs::path out = dir / "offered.txt";
  const std::string line = "cd " + quoted(dir.string()) + " && bash -c " +
                           quoted(". " + quoted(script.string()) + " && COMP_WORDS=(" + array +
                                  ") && COMP_CWORD=" + std::to_string(words.size()) + " && " + fn +
                                  " && printf '%s\\n' \"${COMPREPLY[@]}\"") +
                           " >" + quoted(out.string());
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::vector<std::string> offered;
  std::ifstream in(out);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) offered.push_back(l);
  std::sort(offered.begin(), offered.end());
  return offered;
}

TEST(Options, CompletionFollowsTheGrammarOfTheTables) {
  const fs::path dir = fs::path(::testing::TempDir()) / "options_completion";
  fs::create_directories(dir);
  for (const char* f : {"fa.txt", "fb.txt", "other"}) std::ofstream(dir / f) << "x";
  // The program the completion asks for the values of --id answers as prog would.
  const fs::path stub = dir / "prog";
  std::ofstream(stub)
      << "#!/bin/sh\n[ \"$*\" = \"--complete-values --id\" ] && printf 'one\\ntwo\\n'\n";
  fs::permissions(stub, fs::perms::owner_all);
  const Grammar g;
  using W = std::vector<std::string>;
  const std::string before = "--count --file --flag --id --kind --port --run --solo";
  const struct {
    W words;
    std::string offered;  // sorted, separated by spaces
  } cases[] = {
      // Options where they may stand; hidden ones never.
      {{"--"}, before},
      {{""}, before},
      {{"--s"}, "--solo"},
      {{"--sp"}, ""},
      {{"--run", "go", "--"}, "--count --file --flag --id --kind --out --port --speed"},
      {{"--run", "go", "--s"}, "--speed"},
      {{"--solo", "--run", "pick", "--c"}, "--colour --count"},
      {{"--run", "load", "fa.txt", "--"}, "--count --file --flag --id --kind --out --port"},
      // The commands, and each one's operand.
      {{"--run", ""}, "go load pick"},
      {{"--run", "p"}, "pick"},
      {{"--run", "pick", ""}, "green red"},
      {{"--run", "pick", "--flag", "r"}, "red"},
      {{"--run", "pick", "red", "--colour", ""},
       "--colour --count --file --flag --id --kind --port"},
      {{"--run", "load", "f"}, "fa.txt fb.txt"},
      {{"--run", "go", ""}, "--count --file --flag --id --kind --out --port --speed"},
      // A value of an option: after it, after "=" (its own word, as bash splits it), and
      // the words before it skipped as values where an option takes them.
      {{"--kind", ""}, "alpha beta"},
      {{"--kind", "b"}, "beta"},
      {{"--kind", "="}, "=alpha =beta"},
      {{"--kind", "=", "a"}, "alpha"},
      {{"--file", "f"}, "fa.txt fb.txt"},
      {{"--file", "=", "fa"}, "fa.txt"},
      {{"--count", ""}, ""},
      {{"--id", ""}, "one two"},
      {{"--id", "t"}, "two"},
      {{"--file", "--run", ""}, before},
      {{"--kind", "alpha", "--run", ""}, "go load pick"},
      // A value that bash splits at ":" is completed as the whole word.
      {{"--port", "p"}, "port:"},
      {{"--port", "port", ":"}, ":"},
      {{"--port", "=", "port", ":"}, ":"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += "[" + w + "]";
    SCOPED_TRACE(shown);
    std::string got;
    for (const std::string& o : Completed(g.prog, stub.string(), c.words, dir))
      got += (got.empty() ? "" : " ") + o;
    EXPECT_EQ(got, c.offered);
  }
  // A program that takes operands offers files where no option wants a word.
  EXPECT_EQ(Completed(g.tool, "my-tool", {"f"}, dir), (W{"fa.txt", "fb.txt"}));
  EXPECT_EQ(Completed(g.tool, "my-tool", {"fa.txt", "--fl"}, dir), W{"--flag"});
  EXPECT_EQ(Completed(g.tool, "my-tool", {"--"}, dir),
            (W{"--count", "--file", "--flag", "--id", "--kind", "--port"}));
}

// The page has the sections a Debian user looks for, in their order, each as the doc gives it.
TEST(Options, ManualPageHasTheSectionsOfAPage) {
  rtl::Asked asked = rtl::Asked::Run;
  const rtl::OptionTable standard = rtl::StandardOptions(asked);
  const rtl::ProgramDoc doc = {
      .name = "prog",
      .summary = "a test",
      .description = "It tests.",
      .tables = {&standard},
      .exit_status = {{"0", "it worked"}, {"2", "a bad command line"}},
      .files = {{"~/.prog/state", "what it keeps"}},
      .examples = {{"prog --version\nprog --help", "Two of them:"}},
      .see_also = {"sigrok-cli(1)", "gtkwave(1)"},
  };
  const fs::path file = fs::path(::testing::TempDir()) / "options_sections.1";
  std::ofstream(file) << rtl::ManPage(doc);
  const fs::path out = fs::path(::testing::TempDir()) / "options_sections.txt";
  ASSERT_EQ(std::system(("LC_ALL=C MANWIDTH=100 man --warnings -l '" + file.string() + "' >'" +
                         out.string() + "' 2>&1")
                            .c_str()),
            0);
  std::ifstream in(out);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t at = 0;
  for (const char* part :
       {"NAME\n       prog - a test", "SYNOPSIS\n       prog [--help] [--version]",
        "DESCRIPTION\n       It tests.", "OPTIONS\n",
        "--help print the usage and the options, and end", "EXIT STATUS\n       0      it worked",
        "       2      a bad command line",
        "FILES\n       ~/.prog/state\n              what it keeps",
        "EXAMPLES\n       Two of them:\n\n           prog --version\n           prog --help\n",
        "SEE ALSO\n       sigrok-cli(1), gtkwave(1)"}) {
    const size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(text.find("this text"), std::string::npos) << text;
}

}  // namespace
