#include "rtl/options.h"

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

std::string WithNewline(const std::string& text) {
  return text.empty() || text.back() == '\n' ? text : text + "\n";
}

// The option that arg names, and its value when it is given as "--name=VALUE".
const Option* Find(const OptionTables& tables, const std::string& arg, bool& inline_value,
                   std::string& value) {
  for (const OptionTable* t : tables) {
    for (const Option& o : t->options) {
      if (arg == o.name || (!o.alias.empty() && arg == o.alias)) {
        inline_value = false;
        return &o;
      }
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
  const size_t width = kUsageWidth - kHelpColumn;
  std::vector<std::string> out;
  for (const std::string& line : Lines(text)) {
    std::string current;
    size_t from = 0;
    while (from < line.size()) {
      size_t space = line.find(' ', from);
      if (space == std::string::npos) space = line.size();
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
  if (out.empty()) out.push_back("");
  return out;
}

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

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

bool FileValue(const Option& o) {
  return o.value.find("FILE") != std::string::npos || o.value == "CAPTURE" || o.value == "DIR";
}

// The error for an option given a second time, or "" when it may be; records it in `given`.
std::string Once(const Option& o, const std::string& value, GivenOptions& given) {
  std::string key;
  if (o.repeatable) {
    key = o.key ? o.key(value) : std::string();
    if (key.empty()) return {};
  }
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

std::string ParseOptions(const std::vector<std::string>& args, size_t& at,
                         const OptionTables& tables, const ParseRules& rules) {
  auto unknown = [&rules](const std::string& arg) {
    return rules.unknown ? rules.unknown(arg)
                         : "unknown option \"" + Printable(arg) + "\" (see --help)";
  };
  GivenOptions own;
  GivenOptions& given = rules.given != nullptr ? *rules.given : own;
  for (; at < args.size(); ++at) {
    const std::string& arg = args[at];
    bool inline_value = false;
    std::string value;
    const Option* o = Find(tables, arg, inline_value, value);
    if (o == nullptr) {
      if (!StartsWith(arg, "--") && rules.word) {
        if (std::string e = rules.word(arg); !e.empty()) return e;
        continue;
      }
      return unknown(arg);
    }
    if (!o->value.empty() && !o->ends_options && !inline_value) {
      if (at + 1 >= args.size())
        return o->missing.empty() ? o->name + " needs a value" : o->missing;
      value = args[++at];
    }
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
  std::string out = Wrapped("Usage: " + doc.name, SynopsisWords(doc), 7 + doc.name.size() + 1);
  for (const OptionTable* t : doc.tables) {
    out += WithNewline(t->heading);
    for (const Option& o : t->options) {
      if (o.hidden) continue;
      const std::string label = "  " + Label(o);
      std::vector<std::string> help = HelpLines(o.help);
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
  return out + WithNewline(doc.closing);
}

std::string ManPage(const ProgramDoc& doc) {
  std::string out = ".TH " + Upper(Roff(doc.name)) + " 1 \"\" \"wavecap suite " + SuiteVersion() +
                    "\" \"User Commands\"\n";
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + Roff(doc.name) + " \\- " + Roff(doc.summary) + "\n";
  out += ".SH SYNOPSIS\n.B " + Roff(doc.name) + "\n";
  // An option and its value stay on one line; "..." ends no sentence.
  for (const std::string& w : SynopsisWords(doc)) {
    std::string r = Roff(w);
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
      const std::string comma = i + 1 < doc.see_also.size() ? "," : "";
      if (paren == std::string::npos)
        out += ".B " + Roff(ref) + comma + "\n";
      else
        out += ".BR " + Roff(ref.substr(0, paren)) + " " + Roff(ref.substr(paren)) + comma + "\n";
    }
  }
  return out;
}

std::string BashCompletion(const ProgramDoc& doc) {
  std::string fn = "_";
  for (const char c : doc.name) fn += (c == '-' || c == '.') ? '_' : c;
  fn += "_complete";
  std::string options, file_values, other_values;
  std::string choices;  // case branches: an option whose value is one of some words
  for (const OptionTable* t : doc.tables) {
    for (const Option& o : t->options) {
      if (o.hidden) continue;
      options += (options.empty() ? "" : " ") + o.name;
      if (!o.completions.empty()) {
        choices += "    " + o.name + ") COMPREPLY=($(compgen -W \"" + o.completions +
                   "\" -- \"$cur\")); return ;;\n";
      } else if (!o.value.empty() && !o.ends_options) {
        std::string& list = FileValue(o) ? file_values : other_values;
        list += (list.empty() ? "" : "|") + o.name;
      }
    }
  }
  std::string out = "# bash completion for " + doc.name + " (wavecap suite " + SuiteVersion() +
                    ")\n" + fn + "() {\n" +
                    "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
                    "  [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                    "  case $prev in\n" +
                    choices;
  if (!file_values.empty())
    out += "    " + file_values + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  if (!other_values.empty()) out += "    " + other_values + ") COMPREPLY=(); return ;;\n";
  out +=
      "  esac\n"
      "  case $cur in\n"
      "    -*) COMPREPLY=($(compgen -W \"" +
      options +
      "\" -- \"$cur\")) ;;\n"
      "    *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
      "  esac\n"
      "}\n"
      "complete -F " +
      fn + " " + doc.name + "\n";
  return out;
}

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
    case Asked::Run:
      return;
  }
  std::fputs(text.c_str(), stdout);
}

}  // namespace rtl
