/*
 * Parses command lines from tables of options and makes the usage text, the man page and the bash
 * completion from the same tables. ParseOptions looks each word up with Find, refuses repeats
 * through Once and hands the value to the option's take function, where an empty string means
 * success. StandardOptions supplies options whose take functions only note what was asked for;
 * PrintAsked then writes it, so it has to come after parsing. Hidden options parse like the others
 * but stay out of every generated text.
 */
#include "rtl/options.h"

#include <cctype>
#include <cstdio>

#include "rtl/text.h"

#ifndef WC_SUITE_VERSION
#error "the build sets WC_SUITE_VERSION, the suite's version"
#endif

namespace rtl {

namespace {

constexpr size_t kHelpColumn = 18;  // where the help of an option starts
constexpr size_t kUsageWidth = 79;

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// A line end closes a line and does not open another: "a\nb\n" gives "a" and "b", while "a\n\n"
// gives "a" and an empty line. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t from = 0;
  for (;;) {
    const size_t nl = text.find('\n', from);
    lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos || nl + 1 == text.size()) return lines;
    from = nl + 1;
  }
}

// Empty text stays empty, so a table without a heading or footer adds no blank line to the help.
std::string WithNewline(const std::string& text) {
  return text.empty() || text.back() == '\n' ? text : text + "\n";
}

// The option that arg names, and its value when it is given as "--name=VALUE".
const Option* Find(const OptionTables& tables, const std::string& arg, bool& inline_value,
                   std::string& value) {
  for (const OptionTable* t : tables) {
    for (const Option& o : t->options) {
      // The name or the alias has to match in full, and the first match in table order wins.
      // `value` is left alone here; ParseOptions fetches it from the next word when the option
      // takes one.
      if (arg == o.name || (!o.alias.empty() && arg == o.alias)) {
        inline_value = false;
        return &o;
      }
      // Only the long name takes "=", not the alias. A flag written as "--name=x" matches nothing
      // and so counts as unknown, while "--name=" is a match with an empty value.
      if (!o.value.empty() && !o.ends_options && StartsWith(arg, o.name + "=")) {
        inline_value = true;
        value = arg.substr(o.name.size() + 1);
        return &o;
      }
    }
  }
  return nullptr;
}

// "--name VALUE", as the help and the synopsis show it.
std::string Label(const Option& o) {
  return o.value.empty() ? o.name : o.name + " " + o.value;
}

// Lines of at most kUsageWidth columns from words, the later ones indented.
std::string Wrapped(const std::string& first, const std::vector<std::string>& words,
                    size_t indent) {
  std::string out = first, line = first;
  for (const std::string& w : words) {
    // `line` mirrors the last line of `out` to measure it. The second test keeps a word longer
    // than the width from being pushed down when nothing stands before it; it also keeps the first
    // word beside `first`, which callers make one column shorter than the indent.
    if (line.size() + 1 + w.size() > kUsageWidth && line.size() > indent) {
      out += '\n' + std::string(indent, ' ');
      line = std::string(indent, ' ');
    } else {
      out += " ";
      line += " ";
    }
    out += w;
    line += w;
  }
  return out + "\n";
}

// An option's help as the lines beside it: each line of the text, broken before a word that
// would pass the usage width.
std::vector<std::string> HelpLines(const std::string& text) {
  // 79 - 18 leaves 61 columns: a line of 55 characters still takes a word of 5 (55 + 1 + 5 = 61),
  // but one of 6 starts a new line.
  const size_t width = kUsageWidth - kHelpColumn;
  std::vector<std::string> out;
  for (const std::string& line : Lines(text)) {
    std::string current;
    size_t from = 0;
    while (from < line.size()) {
      size_t space = line.find(' ', from);
      if (space == std::string::npos) space = line.size();
      // Two blanks in a row give an empty word here, which adds its own blank, so spacing inside a
      // line survives. Blanks at the start of a line are lost, because `current` is still empty.
      const std::string word = line.substr(from, space - from);
      if (!current.empty() && current.size() + 1 + word.size() > width) {
        out.push_back(current);
        current.clear();
      }
      current += (current.empty() ? "" : " ") + word;
      from = space + 1;
    }
    out.push_back(current);
  }
  // Callers read the first element without a check, so even an option without help gives one,
  // empty, line.
  if (out.empty()) out.push_back("");
  return out;
}

// Each option with its value and brackets is a single element, so Wrapped cannot break a line
// inside "[--name VALUE]". The program's own synopsis is one element too and is never broken.
std::vector<std::string> SynopsisWords(const ProgramDoc& doc) {
  std::vector<std::string> words;
  for (const OptionTable* t : doc.tables) {
    if (!t->in_synopsis) continue;
    for (const Option& o : t->options)
      if (!o.hidden) words.push_back('[' + Label(o) + ']' + (o.repeatable ? "..." : ""));
  }
  if (!doc.synopsis.empty()) words.push_back(doc.synopsis);
  return words;
}

// Text for roff: backslashes and hyphens escaped (a "\-" neither breaks a line nor turns into
// a hyphen), a line that would start with a control character guarded.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// The test runs on the escaped text: ".nh" becomes "\&.nh" and prints as written instead of acting
// as a request.
std::string RoffLine(const std::string& line) {
  const std::string r = Roff(line);
  return (!r.empty() && (r[0] == '.' || r[0] == '\'')) ? "\\&" + r + "\n" : r + "\n";
}

// Text kept line for line as the help shows it.
std::string RoffVerbatim(const std::string& text) {
  std::string out = ".PP\n.nf\n";
  for (const std::string& l : Lines(text)) out += l.empty() ? ".sp\n" : RoffLine(l);
  return out + ".fi\n";
}

// A filled paragraph; each line of the text starts a line of its own.
std::string RoffFilled(const std::string& text) {
  std::string out;
  for (const std::string& l : Lines(text)) out += (out.empty() ? "" : ".br\n") + RoffLine(l);
  return out;
}

// Changes ASCII letters only, whatever the locale.
std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Decides from the placeholder shown in the help whether completion offers file names: "FILE" may
// stand anywhere in it, the other two must be the whole placeholder.
bool FileValue(const Option& o) {
  return o.value.find("FILE") != std::string::npos || o.value == "CAPTURE" || o.value == "DIR";
}

// The error for an option given a second time, or "" when it may be; records it in `given`.
std::string Once(const Option& o, const std::string& value, GivenOptions& given) {
  std::string key;
  // A repeatable option is limited only by its key: two values with the same key clash, while an
  // option without a key function, or a value with an empty key, may come any number of times.
  if (o.repeatable) {
    key = o.key ? o.key(value) : std::string();
    if (key.empty()) return {};
  }
  // emplace keeps the entry that is already there, so on a repeat `first` still holds the earlier
  // value and the message can quote both: --name is given twice ("1", then "2"): give one.
  const auto [first, fresh] = given.given.emplace(o.name + '\n' + key, value);
  if (fresh) return {};
  const std::string twice = o.name + " is given twice" + (key.empty() ? "" : " for " + key);
  if (o.value.empty() || o.ends_options) return twice + ": give it once";
  return twice + " (\"" + Printable(first->second) + "\", then \"" + Printable(value) +
         "\"): give one";
}

}  // namespace

const char* SuiteVersion() {
  return WC_SUITE_VERSION;
}

// Starts at args[at] and moves `at` along. On success `at` is the first word not consumed: the end
// of args, or the word after an option that ends the options. Options take effect as they are met,
// so those before a faulty one have already run their take function when the error text comes
// back.
std::string ParseOptions(const std::vector<std::string>& args, size_t& at,
                         const OptionTables& tables, const ParseRules& rules) {
  auto unknown = [&rules](const std::string& arg) {
    return rules.unknown ? rules.unknown(arg)
                         : "unknown option \"" + Printable(arg) + "\" (see --help)";
  };
  GivenOptions own;
  // With rules.given set, the record outlives this call, so an option repeated in a later call
  // with the same record is caught as well.
  GivenOptions& given = rules.given != nullptr ? *rules.given : own;
  for (; at < args.size(); ++at) {
    const std::string& arg = args[at];
    bool inline_value = false;
    std::string value;
    const Option* o = Find(tables, arg, inline_value, value);
    if (o == nullptr) {
      // Only words that do not begin with "--" reach rules.word, so a mistyped long option is
      // reported as unknown and not taken for an operand. A single "-x" does reach it.
      if (!StartsWith(arg, "--") && rules.word) {
        if (std::string e = rules.word(arg); !e.empty()) return e;
        continue;
      }
      return unknown(arg);
    }
    // An option that ends the options does not take its value here, even if the table shows one:
    // the words after it are the caller's. Otherwise the next word is the value whatever it looks
    // like, even one that begins with "--".
    if (!o->value.empty() && !o->ends_options && !inline_value) {
      if (at + 1 >= args.size())
        return o->missing.empty() ? o->name + " needs a value" : o->missing;
      value = args[++at];
    }
    // Checked before take runs, so a refused repeat never changes what the first one set.
    if (std::string e = Once(*o, value, given); !e.empty()) return e;
    if (o->take)
      if (std::string e = o->take(value); !e.empty()) return e;
    if (o->ends_options) {
      ++at;
      return {};
    }
  }
  return {};
}

std::string HelpText(const ProgramDoc& doc) {
  // The indent is the length of "Usage: " (7), the name and one blank, which puts the wrapped
  // lines under the first option.
  std::string out = Wrapped("Usage: " + doc.name, SynopsisWords(doc), 7 + doc.name.size() + 1);
  for (const OptionTable* t : doc.tables) {
    out += WithNewline(t->heading);
    for (const Option& o : t->options) {
      if (o.hidden) continue;
      const std::string label = "  " + Label(o);
      std::vector<std::string> help = HelpLines(o.help);
      // Counts the help lines already placed beside the label; the loop below writes the rest at
      // the help column. A label of up to 17 characters, its two leading blanks included, is
      // padded to column 18. A longer one has its help two blanks after it if that fits in 79
      // columns, else it stands alone and all its help goes below.
      size_t first = 0;
      if (help.size() == 1 && help[0].empty()) {
        out += label + "\n";
        first = 1;
      } else if (label.size() + 1 <= kHelpColumn) {
        out += label + std::string(kHelpColumn - label.size(), ' ') + help[0] + "\n";
        first = 1;
      } else if (label.size() + 2 + help[0].size() <= kUsageWidth) {
        out += label + "  " + help[0] + "\n";
        first = 1;
      } else {
        out += label + "\n";
      }
      for (size_t i = first; i < help.size(); ++i)
        out += std::string(kHelpColumn, ' ') + help[i] + "\n";
    }
    out += WithNewline(t->footer);
  }
  out += WithNewline(doc.closing);
  if (!doc.exit_status.empty()) {
    out += "Exit codes:\n";
    for (const auto& [code, text] : doc.exit_status) {
      // The text is taken apart into words again, so its own line ends vanish and Wrapped fills it
      // anew. For code "0" the indent is 2 + 1 + 2 = 5, where the first word stands too.
      std::vector<std::string> words;
      for (const std::string& l : HelpLines(text))
        for (size_t from = 0; from < l.size();) {
          size_t space = l.find(' ', from);
          if (space == std::string::npos) space = l.size();
          if (space > from) words.push_back(l.substr(from, space - from));
          from = space + 1;
        }
      out += Wrapped("  " + code + " ", words, 2 + code.size() + 2) + "\n";
    }
  }
  return out;
}

std::string ManPage(const ProgramDoc& doc) {
  std::string out = ".TH " + Upper(Roff(doc.name)) + " 1 \"\" \"wavecap suite " + SuiteVersion() +
                    "\" \"User Commands\"\n";
  // Turns off hyphenation and justifies on the left only, so option names are neither split nor
  // spread out.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + Roff(doc.name) + " \\- " + Roff(doc.summary) + "\n";
  out += ".SH SYNOPSIS\n.B " + Roff(doc.name) + "\n";
  // An option and its value stay on one line; "..." ends no sentence.
  for (const std::string& w : SynopsisWords(doc)) {
    std::string r = Roff(w);
    // The step of 2 passes the backslash and the blank just written; a smaller one would find that
    // same blank again and never end.
    for (size_t at = 0; (at = r.find(' ', at)) != std::string::npos; at += 2)
      r.replace(at, 1, "\\ ");
    out += r + "\\&\n";
  }
  out += ".SH DESCRIPTION\n";
  for (const std::string& l : Lines(doc.description)) out += l.empty() ? ".PP\n" : RoffLine(l);
  out += ".SH OPTIONS\n";
  for (const OptionTable* t : doc.tables) {
    if (!t->heading.empty()) out += RoffVerbatim(t->heading);
    for (const Option& o : t->options) {
      if (o.hidden) continue;
      out += ".TP\n\\fB" + Roff(o.name) + "\\fR";
      if (!o.value.empty()) out += " \\fI" + Roff(o.value) + "\\fR";
      out += "\n";
      // The man page prefers its own wording and falls back on the help's.
      out += RoffFilled(o.page_help.empty() ? o.help : o.page_help);
    }
    if (!t->footer.empty()) out += RoffVerbatim(t->footer);
  }
  if (!doc.closing.empty()) out += RoffVerbatim(doc.closing);
  // A list of terms, each with its text below it.
  auto terms = [&out](const char* section, const auto& entries, const char* font) {
    if (entries.empty()) return;
    out += std::string(".SH ") + section + "\n";
    for (const auto& [term, text] : entries)
      out += std::string(".TP\n\\f") + font + Roff(term) + "\\fR\n" + RoffFilled(text);
  };
  terms("EXIT STATUS", doc.exit_status, "B");
  terms("FILES", doc.files, "I");
  if (!doc.examples.empty()) {
    out += ".SH EXAMPLES\n";
    for (const auto& [command, text] : doc.examples) {
      out += ".PP\n" + RoffFilled(text);
      out += ".PP\n.RS 4\n.nf\n";
      for (const std::string& l : Lines(command)) out += RoffLine(l);
      out += ".fi\n.RE\n";
    }
  }
  if (!doc.see_also.empty()) {
    out += ".SH SEE ALSO\n";
    for (size_t i = 0; i < doc.see_also.size(); ++i) {
      // "sigrok-cli(1)": the name in bold, the section after it.
      const std::string& ref = doc.see_also[i];
      const size_t paren = ref.find('(');
      // Goes into the same macro argument as the text before it, so no blank comes between them;
      // the last entry gets none.
      const std::string comma = i + 1 < doc.see_also.size() ? "," : "";
      if (paren == std::string::npos)
        out += ".B " + Roff(ref) + comma + "\n";
      else
        out += ".BR " + Roff(ref.substr(0, paren)) + " " + Roff(ref.substr(paren)) + comma + "\n";
    }
  }
  return out;
}

namespace {

// A bash word list: the words between double quotes, with what bash would expand escaped.
std::string ShellWords(const std::string& words) {
  std::string out;
  for (const char c : words) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

// A bash case pattern for an option's name (every character but letters, digits and '-'
// quoted).
std::string ShellPattern(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') out += '\\';
    out += c;
  }
  return out;
}

// Tells whether a table's options may stand on the chosen side of the option that starts a
// command; tables placed Anywhere fit both.
bool Places(const OptionTable& t, bool in_command) {
  return t.place == Place::Anywhere ||
         t.place == (in_command ? Place::InCommand : Place::BeforeCommand);
}

// An option that lists no commands belongs to all of them. Asking with "" therefore picks out the
// unrestricted options, which the completion uses for a command it does not know.
bool Belongs(const Option& o, const std::string& command) {
  if (o.of_commands.empty()) return true;
  for (const std::string& c : o.of_commands)
    if (c == command) return true;
  return false;
}

}  // namespace

// Builds the script in pieces: first the word lists and case branches from the tables, then fixed
// shell text with those pieces set in. The finished function sorts the words before the cursor
// into options, values, command and operands, and from that chooses what to offer.
std::string BashCompletion(const ProgramDoc& doc) {
  // Characters other than letters and digits become "_" to make a usable function name: "my-tool"
  // gives "_my_tool_complete".
  std::string fn = "_";
  for (const char c : doc.name) fn += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  fn += "_complete";
  std::vector<const Option*> shown;
  for (const OptionTable* t : doc.tables)
    for (const Option& o : t->options)
      if (!o.hidden) shown.push_back(&o);
  // The options that may stand before an option that ends the options (all of them when the
  // program has none), and those of each of its commands.
  std::string before;
  std::vector<Command> commands;
  // The option that ends the options to run a command (wavecap's --batch) before one that
  // ends them for a list (--list-decoders ID).
  const Option* ender = nullptr;
  // The first ender with commands is kept; one without commands holds the place only until such an
  // option turns up.
  for (const Option* o : shown)
    if (o->ends_options && (ender == nullptr || (ender->commands.empty() && !o->commands.empty())))
      ender = o;
  if (ender != nullptr) commands = ender->commands;
  for (const OptionTable* t : doc.tables)
    for (const Option& o : t->options)
      if (!o.hidden && (ender == nullptr || Places(*t, false)))
        before += (before.empty() ? "" : " ") + o.name;
  auto command_options = [&doc](const std::string& command) {
    std::string list;
    for (const OptionTable* t : doc.tables)
      for (const Option& o : t->options)
        if (!o.hidden && Places(*t, true) && Belongs(o, command))
          list += (list.empty() ? "" : " ") + o.name;
    return list;
  };
  std::string valued;  // the options that take the next word as their value
  std::string values;  // case branches: the values of an option
  for (const Option* o : shown) {
    // Must agree with ParseOptions, which takes no value for an option that ends the options;
    // counting one here would make the script skip the command's name.
    if (o->value.empty() || o->ends_options) continue;
    valued += (valued.empty() ? "" : "|") + ShellPattern(o->name);
    std::string branch;
    // The sources are tried from the most exact to none. With a values function the script runs
    // the program itself with --complete-values at completion time, so the list is current;
    // PrintAsked answers that call. File names are read with mapfile, line by line, so names with
    // blanks stay whole.
    if (o->values)
      branch = "found=($(compgen -W \"$(\"$prog\" --complete-values " + o->name +
               " 2>/dev/null)\" -- \"$value\"))";
    else if (!o->completions.empty())
      branch = "found=($(compgen -W \"" + ShellWords(o->completions) + "\" -- \"$value\"))";
    else if (FileValue(*o))
      branch = "mapfile -t found < <(compgen -f -- \"$value\")";
    else
      branch = "found=()";
    values += "    " + ShellPattern(o->name) + ") " + branch + " ;;\n";
  }
  std::string out = "# bash completion for " + doc.name + " (wavecap suite " + SuiteVersion() +
                    ")\n" + fn + "() {\n";
  // Here line[n-1] is the word being completed, after joining, and the second loop stops short of
  // it. The "~/" in the program's name is replaced because COMP_WORDS holds the text as typed, and
  // a quoted "~" would not expand when the script runs the program.
  out +=
      "  local cur=${COMP_WORDS[COMP_CWORD]} prog=${COMP_WORDS[0]} w i n=0 ended= cmd=\n"
      "  local operands=0 opt= value= keep words\n"
      "  local -a line=() found=()\n"
      "  [[ $prog == \"~/\"* ]] && prog=$HOME/${prog#\"~/\"}\n"
      "  # The words as the program gets them: bash splits \"--name=VALUE\" and \"sigrok:demo\"\n"
      "  # at \"=\" and \":\", which are joined again here.\n"
      "  for ((i = 0; i <= COMP_CWORD; i++)); do\n"
      "    w=${COMP_WORDS[i]}\n"
      "    if ((n > 0 && i > 0)) && [[ $w == [=:] || ${COMP_WORDS[i-1]} == [=:] ]]; then\n"
      "      line[n-1]+=$w\n"
      "    else\n"
      "      line[n++]=$w\n"
      "    fi\n"
      "  done\n"
      "  # What the words before this one are: options and their values, a command, operands.\n"
      "  for ((i = 1; i < n - 1; i++)); do\n"
      "    w=${line[i]}\n"
      "    if [[ -n $ended && -z $cmd ]]; then\n"
      "      cmd=$w\n"
      "      continue\n"
      "    fi\n"
      "    case $w in\n";
  // bash takes the first pattern that matches, so this branch and the next have to come before
  // "-*", which would match these names too.
  if (ender != nullptr) out += "      " + ShellPattern(ender->name) + ") ended=1 ;;\n";
  // Steps over the value so that it does not count as an operand. Without any such option the
  // branch is left out, because an empty pattern is a syntax error. "--name=VALUE" carries its
  // value along and falls to "-*".
  if (!valued.empty()) out += "      " + valued + ") i=$((i + 1)) ;;\n";
  // For "--name=ab" the cursor word is "ab", so `keep` is 9 - 2 = 7, `opt` is "--name" and `value`
  // is "ab". A found "abc" is later put back as "--name=abc" and cut at 7, which leaves "abc" for
  // bash to insert. If `opt` matches no valued option it is cleared, and the whole word is
  // completed as an operand or option.
  out +=
      "      -*) ;;\n"
      "      *) operands=$((operands + 1)) ;;\n"
      "    esac\n"
      "  done\n"
      "  # This word as a whole, and how much of it bash keeps (the part before cur).\n"
      "  w=${line[n-1]}\n"
      "  keep=$((${#w} - ${#cur}))\n"
      "  value=$w\n"
      "  if [[ $w == --*=* ]]; then\n"
      "    opt=${w%%=*}\n"
      "    value=${w#*=}\n"
      "  elif ((n > 2)); then\n"
      "    opt=${line[n-2]}\n"
      "  fi\n"
      "  words=\n"
      "  case $opt in\n" +
      values +
      "    *) opt= ;;\n"
      "  esac\n"
      "  if [[ -z $opt ]]; then\n"
      "    w=${line[n-1]}\n"
      "    value=$w\n";
  std::string others;  // the words when no option wants a value
  if (ender != nullptr) {
    std::string names;
    for (const Command& c : commands) names += (names.empty() ? "" : " ") + c.name;
    // After the ender the first word is the command's name, and what follows is completed by that
    // command's own branch.
    others +=
        "    if [[ -n $ended && -z $cmd ]]; then\n"
        "      words=\"" +
        ShellWords(names) +
        "\"\n"
        "    elif [[ -n $ended ]]; then\n"
        "      case $cmd in\n";
    for (const Command& c : commands) {
      others += "        " + ShellPattern(c.name) + ")\n";
      const std::string opts = ShellWords(command_options(c.name));
      // A command with an operand offers it for the first word that does not begin with "-"; once
      // one operand is there, or after a "-", the command's options come instead.
      if (c.operand.empty()) {
        others += "          words=\"" + opts + "\" ;;\n";
      } else {
        const std::string operand =
            c.completions.empty() ? std::string("mapfile -t found < <(compgen -f -- \"$value\")")
                                  : "words=\"" + ShellWords(c.completions) + "\"";
        others += "          if [[ $value != -* ]] && ((operands == 0)); then " + operand +
                  "; else words=\"" + opts + "\"; fi ;;\n";
      }
    }
    others += "        *) words=\"" + ShellWords(command_options("")) +
              "\" ;;\n"
              "      esac\n";
  }
  // Before the command, or in a program without one: its operands, else its options.
  const std::string options_here = "      words=\"" + ShellWords(before) + "\"\n";
  const std::string files_here = "      mapfile -t found < <(compgen -f -- \"$value\")\n";
  // With an ender the text above has already opened an "if", which this continues; without one it
  // starts its own. The last case below needs no condition at all, and substr(2) takes off the
  // indentation meant for a nested line.
  const std::string open_if = ender != nullptr ? "    elif" : "    if";
  if (!doc.synopsis.empty())
    others += open_if + " [[ $value != -* ]]; then\n" + files_here + "    else\n" + options_here +
              "    fi\n";
  else if (ender != nullptr)
    others += "    else\n" + options_here + "    fi\n";
  else
    others += options_here.substr(2);
  out += others;
  // File names are already in `found` at this point and `words` is then empty, so the test keeps
  // compgen from overwriting them with nothing.
  out +=
      "    [[ -n $words ]] && found=($(compgen -W \"$words\" -- \"$value\"))\n"
      "  fi\n"
      "  # Each found word in place of the whole word, less the part bash keeps.\n"
      "  w=${line[n-1]}\n"
      "  w=${w:0:${#w}-${#value}}\n"
      "  COMPREPLY=()\n"
      "  for i in \"${found[@]}\"; do\n"
      "    i=$w$i\n"
      "    COMPREPLY+=(\"${i:keep}\")\n"
      "  done\n"
      "  # A value that goes on (\"parport:\", \"N=\") gets no space after it.\n"
      "  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *[:=] ]]; then\n"
      "    compopt -o nospace 2>/dev/null\n"
      "  fi\n"
      "  return 0\n"
      "}\n"
      "complete -F " +
      fn + " " + doc.name + "\n";
  return out;
}

namespace {

// The option whose values --complete-values asked for.
std::string& ValuesAsked() {
  // Carries the option's name from the take function of --complete-values to PrintAsked, since
  // Asked tells only what kind of output is wanted. There is one for the whole process, and a
  // later request replaces it.
  static std::string name;
  return name;
}

}  // namespace

// The take functions keep a reference to `asked`, which therefore has to outlive the returned
// table. They return "" and parsing goes on, so the last request wins: "--help --version" leaves
// Version.
OptionTable StandardOptions(Asked& asked) {
  auto set = [&asked](Asked a) {
    return [&asked, a](const std::string&) {
      asked = a;
      return std::string();
    };
  };
  OptionTable t;
  t.options = {
      {.name = "--help",
       .help = "this text",
       .take = set(Asked::Help),
       .alias = "-h",
       .page_help = "print the usage and the options, and end"},
      {.name = "--version", .help = "the program's name and version", .take = set(Asked::Version)},
      {.name = "--man", .take = set(Asked::Man), .hidden = true},
      {.name = "--bash-completion", .take = set(Asked::Completion), .hidden = true},
      {.name = "--complete-values",
       .value = "OPTION",
       .take =
           [&asked](const std::string& value) {
             asked = Asked::Values;
             ValuesAsked() = value;
             return std::string();
           },
       .hidden = true},
  };
  return t;
}

void PrintAsked(Asked asked, const ProgramDoc& doc) {
  std::string text;
  switch (asked) {
    case Asked::Help:
      text = HelpText(doc);
      break;
    case Asked::Version:
      text = doc.name + " " + SuiteVersion() + "\n";
      break;
    case Asked::Man:
      text = ManPage(doc);
      break;
    case Asked::Completion:
      text = BashCompletion(doc);
      break;
    case Asked::Values:
      // Prints one value per line for the script's compgen. A name that is unknown or has no
      // values function prints nothing, and the completion then offers nothing.
      for (const OptionTable* t : doc.tables)
        for (const Option& o : t->options)
          if (o.name == ValuesAsked() && o.values)
            for (const std::string& v : o.values()) text += v + "\n";
      break;
    // Nothing was asked for, so nothing is printed.
    case Asked::Run:
      return;
  }
  std::fputs(text.c_str(), stdout);
}

}  // namespace rtl
