/*
 * Turns a dump's text into declarations and then into callbacks, in one forward pass. ReadHeader
 * must run first: it fills the Header with the time unit and the signals, and may leave a time
 * stamp in `pending`, which ReadBody takes as its first token. Both pull from the Tokens of one
 * Reader, so they share the position in the stream, and a failure leaves its sentence in the
 * Reader's `error`. Signals point to scopes linked by parent; SamePath and NameMatch compare full
 * names along these links without building them.
 */
#include "formats/vcd_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_set>

#include "rtl/numbers.h"
#include "rtl/text.h"

namespace formats::vcd {

bool Tokens::Next(std::string& tok) {
  tok.clear();
  int c = buf_.sbumpc();
  while (c != EOF && IsSpace(c)) {
    if (c == '\n') {
      ++line_;
      at_line_start_ = true;
    }
    c = buf_.sbumpc();
  }
  if (c == EOF) return false;
  // The mark passes from the line to the token: the first token after a newline gets it, later
  // ones on that line do not.
  first_on_line_ = at_line_start_;
  at_line_start_ = false;
  token_line_ = line_;
  while (c != EOF && !IsSpace(c)) {
    // Checked before the append, so a token of exactly kTokenMax characters passes and one more
    // ends the reading with too_long_ set.
    if (tok.size() >= kTokenMax) {
      too_long_ = true;
      return false;
    }
    tok.push_back(static_cast<char>(c));
    const int ahead = buf_.sgetc();  // blanks after the token stay for the next call
    // Ending on a blank that is only peeked at keeps a newline directly after "A0:" for SkipLine,
    // which would otherwise drop the following line too.
    c = ahead == EOF || IsSpace(ahead) ? EOF : buf_.sbumpc();
  }
  return true;
}

void Tokens::SkipLine() {
  int c = buf_.sbumpc();
  while (c != EOF && c != '\n') c = buf_.sbumpc();
  if (c == '\n') {
    ++line_;
    at_line_start_ = true;
  }
}

namespace {

// Splits "10 ns" or "10ns" into number and unit; 10 * 1000000 gives 10000000 fs. unit_fs is set
// only on success.
bool ParseTimescale(const std::string& text, Int128& unit_fs) {
  size_t i = 0;
  long long mantissa = 0;
  // The bound keeps a long run of digits from overflowing: "10000ns" stops at 1000 and leaves
  // "0ns", which is no unit.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && mantissa < 1000)
    mantissa = mantissa * 10 + (text[i++] - '0');
  std::string unit;
  for (; i < text.size(); ++i)
    if (text[i] != ' ')
      unit += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  static const std::map<std::string, long long> kUnits = {
      {"s", 1000000000000000LL}, {"ms", 1000000000000LL}, {"us", 1000000000LL},
      {"ns", 1000000LL},         {"ps", 1000LL},          {"fs", 1LL}};
  const auto u = kUnits.find(unit);
  if ((mantissa != 1 && mantissa != 10 && mantissa != 100) || u == kUnits.end()) return false;
  unit_fs = static_cast<Int128>(mantissa) * u->second;
  return true;
}

bool ParseVar(Reader& r, const std::shared_ptr<const Scope>& scope, Header& h) {
  std::string fields;
  if (!r.Section("$var", &fields, kTokenMax)) return false;
  std::vector<std::string> f;
  for (size_t p = 0; p <= fields.size();) {
    size_t q = fields.find(' ', p);
    if (q == std::string::npos) q = fields.size();
    if (q > p) f.push_back(fields.substr(p, q - p));
    p = q + 1;
  }
  Var v;
  if (f.size() < 4 || !rtl::ParseInt(f[1], v.width) || v.width < 1 || v.width > kWidthMax)
    return r.Fail("a $var declaration is not \"$var type width id name $end\"");
  if (h.vars.size() >= kVarsMax)
    return r.Fail("more than " + std::to_string(kVarsMax) + " signals are declared");
  v.type = f[0];
  v.id = f[2];
  // The reference may come as several fields, since a blank is allowed before the range;
  // everything from the fourth field on belongs to it.
  for (size_t i = 3; i < f.size(); ++i) v.ref += f[i];  // "data [7:0]" -> "data[7:0]"
  v.scope = scope;
  // Default indices for a vector without a usable range: width 8 gives 7 down to 0.
  v.msb = v.width - 1;
  v.base_length = v.ref.size();
  std::string base;
  long long hi = 0, lo = 0;
  if (SplitRange(v.ref, base, hi, lo)) {
    // The span of 64-bit indices needs more than 64 bits.
    const Int128 span = (hi > lo ? Int128{hi} - lo : Int128{lo} - hi) + 1;
    // Checked whatever the declared width is, so an oversized range is refused even on a 1-bit
    // signal.
    if (span > kWidthMax)
      return r.Fail("the bit range " + rtl::Printable(v.ref.substr(base.size())) + " of " +
                    rtl::Printable(base) + " is wider than " + std::to_string(kWidthMax) + " bits");
    // Only a range that accounts for the whole width is taken off the name. "data[7:0]" of width 8
    // gets base "data", msb 7, lsb 0; "data[3]" of width 1 and "mem[3]" of width 8 keep their
    // brackets as part of the name. An ascending "[0:7]" gives msb 0 and lsb 7.
    if (v.width > 1 && span == v.width) {
      v.msb = hi;
      v.lsb = lo;
      v.base_length = base.size();
    }
  }
  h.vars.push_back(std::move(v));
  return true;
}

// The characters of a full name from its last to its first: the declared name (or its
// base), a dot, the innermost scope's name, a dot ... A scope with no text before it adds no
// dot (the names are joined as "top.cpu": a dot before each name that follows some text).
class Backwards {
 public:
  Backwards(const Scope* scope, std::string_view last)
      : piece_(last),
        next_(scope != nullptr && scope->length > 0 ? scope : nullptr),
        dot_(next_ != nullptr) {}
  // Must count exactly the characters Next gives: Joined sizes its string by it, and SamePath and
  // NameMatch rule out names of unequal length with it.
  static size_t Length(const Scope* scope, std::string_view last) {
    return (scope != nullptr && scope->length > 0 ? scope->length + 1 : 0) + last.size();
  }
  // The next character; false at the start of the name.
  bool Next(char& c) {
    // A loop, because a scope's own name can be empty; its dot still counts.
    while (piece_.empty()) {
      if (dot_) {
        dot_ = false;
        c = '.';
        return true;
      }
      if (next_ == nullptr) return false;
      // The piece is a view into the scope's string, so the scopes must outlive this object.
      piece_ = next_->name;
      const Scope* parent = next_->parent.get();
      next_ = parent != nullptr && parent->length > 0 ? parent : nullptr;
      dot_ = next_ != nullptr;
    }
    c = piece_.back();
    piece_.remove_suffix(1);
    return true;
  }
  // The scope whose full name is all that is left to read, or null.
  const Scope* rest() const { return piece_.empty() && !dot_ ? next_ : nullptr; }

 private:
  std::string_view piece_;
  const Scope* next_;
  bool dot_;
};

// Fills the string from its end, so the scope chain is walked once, from the innermost scope
// outwards, with a single allocation.
std::string Joined(const Scope* scope, std::string_view last) {
  std::string s(Backwards::Length(scope, last), ' ');
  Backwards b(scope, last);
  for (size_t i = s.size(); i > 0 && b.Next(s[i - 1]); --i) {
  }
  return s;
}

}  // namespace

std::string Var::Path() const {
  return Joined(scope.get(), ref);
}
std::string Var::BasePath() const {
  return Joined(scope.get(), base());
}
bool Var::SamePath(const Var& other) const {
  if (Backwards::Length(scope.get(), ref) != Backwards::Length(other.scope.get(), other.ref))
    return false;
  Backwards a(scope.get(), ref), b(other.scope.get(), other.ref);
  for (char ca = 0, cb = 0;;) {
    // Signals of one scope stop here once their own names have matched, without reading the scope
    // names again.
    if (a.rest() != nullptr && a.rest() == b.rest()) return true;  // one scope: the same rest
    const bool more = a.Next(ca);
    if (more != b.Next(cb)) return false;
    if (!more) return true;
    if (ca != cb) return false;
  }
}

// For "top.cpu.data" with last "data", the scope must have length 7: 7 + 1 + 4 = 12. The length
// test comes first because the substr and the index below rely on it.
bool NameMatch::Is(const Scope* scope, std::string_view last) {
  if (Backwards::Length(scope, last) != name_.size()) return false;
  if (name_.substr(name_.size() - last.size()) != last) return false;
  // Without scope text the lengths are equal, so the comparison above covered the whole name.
  if (scope == nullptr || scope->length == 0) return true;
  return name_[scope->length] == '.' && ScopeIs(scope);
}

// Needs a name longer than scope->length, which Is has established. Each level compares its own
// name and leaves the rest to its parent.
bool NameMatch::ScopeIs(const Scope* scope) {
  if (const auto it = known_.find(scope); it != known_.end()) return it->second;
  const std::string_view text = name_.substr(0, scope->length);
  const Scope* parent = scope->parent.get();
  const size_t outer = parent != nullptr ? parent->length : 0;
  // text is the parent's full name, a dot when that is not empty, and the scope's own name.
  bool is = text.substr(text.size() - scope->name.size()) == scope->name;
  if (is && outer > 0) is = text[outer] == '.' && ScopeIs(parent);
  // Mismatches are kept as well. The key is the scope's address, so the scopes must stay alive as
  // long as this object is used.
  known_[scope] = is;
  return is;
}

// "data[7:0]" gives base "data", hi 7, lo 0; "data[3]" gives hi and lo 3. The last bracket counts,
// so "mem[2][7:0]" has base "mem[2]". On false, base is unchanged but hi and lo may not be.
bool SplitRange(const std::string& name, std::string& base, long long& hi, long long& lo) {
  const size_t open = name.rfind('[');
  if (open == std::string::npos || open == 0 || name.back() != ']') return false;
  const std::string inside = name.substr(open + 1, name.size() - open - 2);
  const size_t colon = inside.find(':');
  if (!rtl::ParseInt(inside.substr(0, colon), hi)) return false;
  lo = hi;
  if (colon != std::string::npos && !rtl::ParseInt(inside.substr(colon + 1), lo)) return false;
  base = name.substr(0, open);
  return true;
}

bool ReadHeader(Reader& r, Header& h) {
  if (!r.in) {
    r.error = "cannot open " + rtl::Printable(r.path) + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::shared_ptr<const Scope>> scopes;
  // Stays null and stands for the top level; it is a named object because the lambda returns a
  // reference.
  const std::shared_ptr<const Scope> top;
  auto scope = [&]() -> const std::shared_ptr<const Scope>& {
    return scopes.empty() ? top : scopes.back();
  };
  std::string tok;
  while (r.tokens.Next(tok)) {
    if (tok == "$enddefinitions") {
      if (!r.Section(tok, nullptr)) return false;
      break;
    }
    if (tok == "$timescale") {
      std::string text;
      if (!r.Section(tok, &text)) return false;
      if (!ParseTimescale(text, h.unit_fs))
        return r.Fail("the $timescale \"" + rtl::Printable(text) +
                      "\" is not 1, 10 or 100 of s, ms, us, ns, ps, fs");
    } else if (tok == "$scope") {
      std::string text;
      if (!r.Section(tok, &text)) return false;
      if (scopes.size() >= kScopeDepthMax) return r.Fail("scopes are nested too deep");
      const size_t blank = text.find(' ');
      auto inner = std::make_shared<Scope>();
      inner->parent = scope();
      // The text is "module cpu": what follows the first blank is the name, and a lone word is
      // taken as the name itself.
      inner->name = blank == std::string::npos ? text : text.substr(blank + 1);
      const size_t outer = inner->parent ? inner->parent->length : 0;
      // "cpu" inside "top" gives 3 + 1 + 3 = 7. The name comparisons use this as an index, so it
      // must match the dot rule of Backwards.
      inner->length = outer + (outer > 0 ? 1 : 0) + inner->name.size();
      scopes.push_back(std::move(inner));
    } else if (tok == "$upscope") {
      if (!r.Section(tok, nullptr)) return false;
      // A surplus $upscope is ignored and leaves the top level in place.
      if (!scopes.empty()) scopes.pop_back();
    } else if (tok == "$var") {
      if (!ParseVar(r, scope(), h)) return false;
    } else if (tok == "$comment") {
      std::string text;
      if (!r.Section(tok, &text)) return false;
      const std::string note = "sample period ";
      if (const size_t at = text.find(note); at != std::string::npos) {
        const std::string rest = text.substr(at + note.size());
        const size_t blank = rest.find(' ');
        // "sample period 0.5 us" notes 0.5; without " us" after the number the period stays as it
        // was.
        if (blank != std::string::npos && rest.compare(blank, 3, " us") == 0)
          h.noted_period_us = rtl::ParseReal(rest.substr(0, blank));
      }
    } else if (tok[0] == '$') {
      if (!r.Section(tok, nullptr)) return false;
    } else if (tok[0] == '#') {
      h.pending = tok;  // no $enddefinitions: the body starts here
      break;
    }
  }
  // Next gives false for two reasons. Only a token that is too long is an error here; a file that
  // ends after its declarations still passes if it has a $timescale.
  if (r.tokens.too_long()) return r.Ended("the header");
  if (h.unit_fs == 0) {
    r.error = rtl::Printable(r.path) + " has no $timescale: its times cannot be read";
    return false;
  }
  return true;
}

namespace {

constexpr size_t kQuoteMax = 24;  // characters of a token quoted in a message

// The first characters of a token of the file in quotes, control bytes as \xNN.
std::string Quoted(std::string_view tok) {
  return '"' + rtl::Printable(tok.substr(0, kQuoteMax)) + (tok.size() > kQuoteMax ? "..." : "") +
         "\"";
}

bool IsLevel(char c) {
  return std::strchr("01xXzZhHlLuUwW-", c) != nullptr;
}

}  // namespace

bool ReadBody(Reader& r, Header& h, const std::function<bool(uint64_t)>& on_time,
              const std::function<void(const std::string&, const std::string&)>& on_change) {
  // The views point into the ids of h.vars, so the callbacks must not change that list while the
  // body is read.
  std::unordered_set<std::string_view> declared;
  for (const Var& v : h.vars) declared.insert(v.id);
  // Every change must name a declared signal, also the real and string ones read past.
  auto known = [&](const std::string& tok, const std::string& id) {
    if (id.empty()) return r.Fail(Quoted(tok) + " is a value change without an identifier");
    if (declared.count(id) == 0)
      return r.Fail(Quoted(tok) + " changes " + Quoted(id) + ", which no $var declares");
    return true;
  };
  std::string tok = h.pending, id;
  bool have = !tok.empty() || r.tokens.Next(tok);
  for (; have; have = r.tokens.Next(tok)) {
    const char c = tok[0];
    if (c == '#') {
      uint64_t t = 0;
      // At most 19 digits after the "#", whose largest value, 9999999999999999999, still fits in
      // 64 bits.
      if (tok.size() < 2 || tok.size() > 20)
        return r.Fail('"' + rtl::Printable(tok.substr(0, 24)) + "\" is no time");
      for (size_t i = 1; i < tok.size(); ++i) {
        if (tok[i] < '0' || tok[i] > '9' || t > (UINT64_MAX - 9) / 10)
          return r.Fail('"' + rtl::Printable(tok.substr(0, 24)) + "\" is no time");
        t = t * 10 + static_cast<uint64_t>(tok[i] - '0');
      }
      // A stop asked for by the callback counts as success, and the rest of the file is not
      // checked.
      if (!on_time(t)) return true;
    } else if (c == '$') {
      // $dumpvars, $dumpall, $dumpon, $dumpoff and their $end only frame value changes.
      if (tok != "$dumpvars" && tok != "$dumpall" && tok != "$dumpon" && tok != "$dumpoff" &&
          tok != "$end" && !r.Section(tok, nullptr))
        return false;
    } else if (IsLevel(c)) {
      if (!known(tok, tok.substr(1))) return false;
      on_change(tok.substr(1), std::string(1, c));
    } else if (std::strchr("bBrRsS", c)) {
      const bool vector = c == 'b' || c == 'B';
      if (vector && (tok.size() < 2 || !std::all_of(tok.begin() + 1, tok.end(), IsLevel)))
        return r.Fail(Quoted(tok) + " is no vector value (b followed by 0, 1, x, z ...)");
      // Value and identifier are separate tokens. The identifier is fetched here because it may
      // look like something else: in "b1010 #" the "#" is a name, not a time.
      if (!r.tokens.Next(id)) return r.Ended("a value change");
      if (!known(tok + " " + id, id)) return false;
      // Real and string changes have had their identifier checked but are not reported.
      if (vector) on_change(id, tok.substr(1));
    } else if (r.tokens.first_on_line() && tok.back() == ':') {
      // Dropping the whole line matters: "1.5" would otherwise be read as level 1 for an
      // identifier ".5".
      r.tokens.SkipLine();  // a line of another kind of data ("A0: 1.5 V DC")
    } else {
      return r.Fail(Quoted(tok) + " is no value change (0, 1, x, z, b, r or s and an identifier)");
    }
  }
  if (r.tokens.too_long()) return r.Ended("the value changes");
  return true;
}

}  // namespace formats::vcd
