// Reading a Value Change Dump (IEEE 1364): its tokens, its header (timescale, scopes and
// signal declarations) and the time stamps and value changes of its body, within fixed size
// limits, with a sentence naming the file and line for anything it cannot read.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rtl/text.h"

namespace formats::vcd {

using Int128 = __int128;

constexpr size_t kTokenMax = 1 << 16;  // a vector value of 65536 bits at most
constexpr size_t kVarsMax = 1 << 17;   // declarations
constexpr size_t kScopeDepthMax = 256;
constexpr size_t kCommentMax = 4096;  // the part of a $comment that is kept
constexpr long long kWidthMax = 1 << 20;

// Whitespace-separated tokens of a file, with the line each one is on.
class Tokens {
 public:
  explicit Tokens(std::istream& in) : buf_(*in.rdbuf()) {}
  // The next token; false at the end of the file or when a token is too long (too_long()).
  bool Next(std::string& tok);
  // Drops the rest of the current line.
  void SkipLine();
  size_t line() const { return token_line_; }
  bool first_on_line() const { return first_on_line_; }
  bool too_long() const { return too_long_; }

 private:
  static bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  std::streambuf& buf_;
  size_t line_ = 1, token_line_ = 1;
  bool at_line_start_ = true, first_on_line_ = true, too_long_ = false;
};

// A $scope: its name and the scope it is in. Declarations share their scope, so the header
// takes memory with the size of the file, however deep its scopes nest and however long
// their names are; a full name is put together only when it is asked for.
struct Scope {
  std::shared_ptr<const Scope> parent;
  std::string name;
  size_t length = 0;  // of the names through the scopes, dot-separated ("top.cpu")
};

struct Var {
  std::string id, type, ref;           // ref: the declared name ("data[3]")
  std::shared_ptr<const Scope> scope;  // null at the top
  size_t base_length = 0;              // of ref without a vector's range ("data" of "data[7:0]")
  long long width = 1, msb = 0, lsb = 0;

  // A vector's name without its range (for others the declared name).
  std::string_view base() const { return std::string_view(ref).substr(0, base_length); }
  // The names with the scopes ("top.cpu.data[7:0]", "top.cpu.data").
  std::string Path() const;
  std::string BasePath() const;
  // Whether the full names are the same, without putting them together.
  bool SamePath(const Var& other) const;
};

struct Header {
  Int128 unit_fs = 0;  // 0: no $timescale
  std::vector<Var> vars;
  double noted_period_us = 0;  // a wavecap export's "sample period X us"
  std::string pending;         // a body token met while looking for $enddefinitions
};

// A VCD file being read, and the sentence that says what was wrong with it.
struct Reader {
  std::string path;
  std::ifstream in;
  Tokens tokens;
  std::string error;
  explicit Reader(const std::string& p) : path(p), in(p, std::ios::binary), tokens(in) {}

  // `what` quotes the file's text through rtl::Printable.
  bool Fail(const std::string& what) {
    error = rtl::Printable(path) + ", line " + std::to_string(tokens.line()) + ": " + what;
    return false;
  }
  bool Ended(const std::string& inside) {
    if (tokens.too_long())
      return Fail("a token is longer than " + std::to_string(kTokenMax) + " characters");
    error = rtl::Printable(path) + " ends inside " + inside;
    return false;
  }
  // The tokens up to "$end" (kept up to `keep` characters, blank-separated).
  bool Section(const std::string& name, std::string* text, size_t keep = kCommentMax) {
    std::string tok;
    while (tokens.Next(tok)) {
      if (tok == "$end") return true;
      if (text && text->size() < keep) *text += (text->empty() ? "" : " ") + tok;
    }
    return Ended(name);
  }
};

// Compares the full names of declarations with one name, each scope once however many
// declarations it holds.
class NameMatch {
 public:
  explicit NameMatch(std::string_view name) : name_(name) {}
  // Whether the full name of `last` ("data[3]") in `scope` is the name.
  bool Is(const Scope* scope, std::string_view last);

 private:
  bool ScopeIs(const Scope* scope);  // its full name is the name's first scope->length characters
  std::string_view name_;
  std::unordered_map<const Scope*, bool> known_;
};

// "[7:0]" or "[3]" at the end of a name: the indices and the name before it.
bool SplitRange(const std::string& name, std::string& base, long long& hi, long long& lo);

// Reads the header up to $enddefinitions (or the first time stamp). False with r.error for a
// file that cannot be opened, has no usable $timescale, declares a bit range wider than
// kWidthMax ("d[9223372036854775807:0]"), or breaks off.
bool ReadHeader(Reader& r, Header& h);

// Reads the time stamps and value changes of the body: on_time(t) for "#t" (false stops
// reading), on_change(id, value) for a scalar ("1", "x" ..) or vector ("1010") value. Real and
// string values, $dump... keywords and lines of another kind of data ("A0: 1.5 V DC") are
// read past. False with r.error, which names the line, for a broken time, a token that is no
// value change ("q!"), a vector value of other characters than levels, a change of an
// identifier no $var declares, or a cut-off.
bool ReadBody(Reader& r, Header& h, const std::function<bool(uint64_t)>& on_time,
              const std::function<void(const std::string&, const std::string&)>& on_change);

}  // namespace formats::vcd
