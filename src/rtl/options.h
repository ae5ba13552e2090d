// The command-line parser of the suite's programs. Each program declares its options in tables
// (name, value placeholder, help text, what the option sets); the parser, the --help text, the
// manual page and the bash completion are all made from those tables, so they cannot disagree.
//
// An option is "--name" for a flag, "--name VALUE" or "--name=VALUE" for one that takes a
// value; a flag given a value ("--mono=1") is unknown. An option may be given once, unless it
// is repeatable: a second one would leave it unclear which the user meant.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rtl {

// A command of the words after an option that ends_options ("capture" after "--batch"): the
// first of those words names it, and it may take one more word, its operand.
struct Command {
  std::string name{};
  std::string operand{};  // the operand's placeholder ("CAPTURE"); empty: it takes none
  // The words the completion offers for the operand, separated by spaces; empty: files.
  std::string completions{};
};

// The suite's version, one for every program ("1.20.0").
const char* SuiteVersion();

struct Option {
  std::string name{};   // "--drive"
  std::string value{};  // the value's placeholder ("X=DIR"); empty for a flag
  // What the option means, as lines of the help text ('\n' between them).
  std::string help{};
  // Sets what the option sets; the value is empty for a flag. Returns why the value is bad, or
  // an empty text.
  std::function<std::string(const std::string& value)> take{};
  bool repeatable = false;  // given more than once, each one counts
  // For a repeatable option, the thing a value sets ("C:" for "--drive C=DIR"): two values that
  // set the same thing are refused as one option given twice. Unset, or an empty text (a value
  // the take refuses anyway): every one counts.
  std::function<std::string(const std::string& value)> key{};
  std::string alias{};  // another spelling, "-h"; not listed
  // The message when the value is missing; empty: "NAME needs a value".
  std::string missing{};
  // The words after it are another command line, parsed by the caller (Parse stops there); the
  // placeholder then names them.
  bool ends_options = false;
  bool hidden = false;  // taken, but neither listed in the help nor in the page
  // The words the completion offers for the value (or, for ends_options, the next word),
  // separated by spaces; empty: files for a FILE or DIR value, nothing for another.
  std::string completions{};
  // The values the completion offers when only the running program knows them (the installed
  // decoders): the completion asks it with --complete-values NAME. Unset: `completions`.
  std::function<std::vector<std::string>()> values{};
  // For an option that ends_options: the commands its next word names.
  std::vector<Command> commands{};
  // For an option of the words after one that ends_options: the commands it belongs to;
  // empty: every one.
  std::vector<std::string> of_commands{};
  // The option's text on the manual page, where it differs from the help ("this text").
  std::string page_help{};
};

// Where a table's options stand on a command line that an option ending the options divides.
enum class Place {
  Anywhere,       // before it and among the words after it
  BeforeCommand,  // only before it (wavecap's own options)
  InCommand,      // only among the words after it (the batch options)
};

struct OptionTable {
  // Text above the table's option lines in the help (and a paragraph of the page); may be empty.
  std::string heading{};
  std::vector<Option> options{};
  // Text below them; may be empty.
  std::string footer{};
  bool in_synopsis = true;  // its options are on the usage line
  Place place = Place::Anywhere;
};

using OptionTables = std::vector<const OptionTable*>;

// The options a command line gave, by name (and key), each with its value.
struct GivenOptions {
  std::map<std::string, std::string> given{};
};

struct ParseRules {
  // The message for an option that no table has; "unknown option \"ARG\" (see --help)" if unset.
  std::function<std::string(const std::string& arg)> unknown{};
  // Takes a word that is no option; unset, words are unknown options. Returns the error or "".
  std::function<std::string(const std::string& word)> word{};
  // For a command line parsed in parts (the words after an option that ends_options): the
  // options the earlier parts gave, which this part then may not give again; it adds its own.
  // Unset, the parse counts for itself.
  GivenOptions* given = nullptr;
};

// Parses args from index `at` on, left to right; the first error ends it and is returned (an
// empty text when all went well). An option that is not repeatable given a second time is an
// error ("--timebase is given twice ..."), before its take sees the value. `at` is left after the
// last word taken: after an option that ends_options, or at args.size().
std::string ParseOptions(const std::vector<std::string>& args, size_t& at,
                         const OptionTables& tables, const ParseRules& rules = {});

// What a program says about itself: the help text, the manual page and the completion are made
// from this.
struct ProgramDoc {
  std::string name{};         // "wavecap"
  std::string summary{};      // a line for the page's NAME: "a four-channel logic analyser"
  std::string synopsis{};     // the operands, after the options on the usage line
  std::string description{};  // paragraphs of the page ('\n' between lines, blank line between)
  OptionTables tables{};
  std::string closing{};  // the last lines of the help text; a paragraph of the page
  // The page's further sections, each entry a term and its text.
  std::vector<std::pair<std::string, std::string>> exit_status{};  // "0", "it did its work"
  std::vector<std::pair<std::string, std::string>> files{};        // "log_data", "the capture"
  std::vector<std::pair<std::string, std::string>> examples{};     // a command line, what it does
  std::vector<std::string> see_also{};                             // "sigrok-cli(1)"
};

// "Usage: NAME ..." and every listed option's lines.
std::string HelpText(const ProgramDoc& doc);
// The manual page, section 1, in roff (man macros).
std::string ManPage(const ProgramDoc& doc);
// A bash completion script for NAME that follows the command line's grammar: the options that
// may stand where the word is (before or after an option that ends the options, those of the
// command named there), the values of an option ("--name VALUE" or "--name=VALUE": its words,
// the program's own list, files for a file or directory, else nothing), the commands after an
// option that ends the options and a command's operand. A word that no option needs: files
// when the program takes operands (ProgramDoc::synopsis), else its options.
std::string BashCompletion(const ProgramDoc& doc);

// The options every program takes: --help (-h), --version and three hidden ones that print the
// manual page (--man) and the bash completion (--bash-completion) for the build, and the values
// of an option that the completion asks the running program for (--complete-values NAME).
enum class Asked { Run, Help, Version, Man, Completion, Values };
OptionTable StandardOptions(Asked& asked);

// What a program prints for a request of StandardOptions other than Run: the help text, "NAME
// VERSION", the page, the completion or the values of the option --complete-values named (one
// a line; nothing for an option without Option::values), on stdout.
void PrintAsked(Asked asked, const ProgramDoc& doc);

}  // namespace rtl
