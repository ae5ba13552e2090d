/*
 * Turns script text into a list of checked steps and plays them against a headless machine.
 * Parsing finishes before a program starts, so a bad line is reported without running anything.
 * ParseScript cuts the text into lines and hands the useful ones to ParseLine, which checks names,
 * ranges and typable characters and throws ScriptError. RunScript then feeds the steps to an
 * already started Headless, stops at the first failure and calls Finish in either case.
 * RunScriptFile joins the two halves and turns the outcome into a process exit code, with messages
 * on stderr.
 */
#include "hosts/script.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "hosts/key_names.h"
#include "rtl/text.h"

namespace hosts {

namespace {

// Inclusive limits: Number accepts 0 up to and including these.
constexpr int kMaxX = 639, kMaxY = 479;

// '\r' counts as blank so that lines ending in CR LF parse like those ending in LF; ParseScript
// has already cut at '\n'.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The words are views into s, so the text behind s must outlive them.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The argument of type, snap and expect: the rest of the line, or the text between quotes.
std::string TextArgument(int line, std::string_view rest, const char* what) {
  if (!rest.empty() && rest.front() == '"') {
    // The size test catches a lone quote, which is both the front and the back of the text.
    if (rest.size() < 2 || rest.back() != '"')
      throw ScriptError(line, std::string("the quoted text of ") + what + " has no closing \"");
    // Just the outer pair goes; quotes further in stay part of the text, without any escape
    // handling.
    rest = rest.substr(1, rest.size() - 2);
  }
  // Tested after the quotes are removed, so "" is refused like a missing argument.
  if (rest.empty()) throw ScriptError(line, std::string(what) + " needs a text");
  return std::string(rest);
}

// Parses into 64 bits and compares with max before narrowing, so max itself must fit an int. The
// whole word must be used up: "12x" stops at the x and is refused, as are "-1" and an empty word.
int Number(int line, std::string_view word, const char* what, int64_t max) {
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || p != word.data() + word.size() || v < 0 || v > max) {
    throw ScriptError(line, std::string(what) + " must be a number from 0 to " +
                                std::to_string(max) + ", not \"" + std::string(word) + "\"");
  }
  return static_cast<int>(v);
}

// The result is a bit mask: 1 left, 2 right, 3 both. A click takes a single button, so "both" and
// "none" fall through to the error there.
int Buttons(int line, std::string_view word, bool click) {
  if (word == "left") return 1;
  if (word == "right") return 2;
  if (!click && word == "both") return 3;
  if (!click && word == "none") return 0;
  throw ScriptError(line, "unknown mouse button \"" + std::string(word) + "\" (" +
                              (click ? "left or right" : "left, right, both or none") + ")");
}

// A character of a type step that no key types: the whole UTF-8 sequence it starts.
void CheckTypable(int line, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (TypeScanCodes(text[i])) continue;
    // Continuation bytes have the form 10xxxxxx. For the bytes C3 A9, A9 & C0 is 80, so n becomes
    // 2 and the message quotes the whole character, not half of it.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    throw ScriptError(
        line, "no key types \"" + text.substr(i, n) + "\" (type knows printable ASCII characters)");
  }
}

// Expects s trimmed and not empty, as ParseScript passes it; the command is then its first word.
// The text commands use rest, which keeps inner blanks, while the others use the split words.
ScriptStep ParseLine(int line, std::string_view s) {
  ScriptStep st;
  st.line = line;
  size_t cut = 0;
  while (cut < s.size() && !IsBlank(s[cut])) ++cut;
  const std::string_view cmd = s.substr(0, cut);
  const std::string_view rest = Trim(s.substr(cut));
  const auto words = Words(rest);

  if (cmd == "key") {
    if (words.size() != 1) throw ScriptError(line, "key needs one key name");
    if (!KeyScanCodes(words[0]))
      throw ScriptError(line, "unknown key name \"" + std::string(words[0]) + "\"");
    st.kind = ScriptStep::Kind::Key;
    st.text = std::string(words[0]);
  } else if (cmd == "type") {
    st.kind = ScriptStep::Kind::Type;
    st.text = TextArgument(line, rest, "type");
    CheckTypable(line, st.text);
  } else if (cmd == "mouse" || cmd == "click") {
    const bool click = cmd == "click";
    if (words.size() < 2 || words.size() > 3)
      throw ScriptError(line, std::string(cmd) + " needs X Y and at most a button");
    st.kind = click ? ScriptStep::Kind::Click : ScriptStep::Kind::Mouse;
    st.x = Number(line, words[0], "X", kMaxX);
    st.y = Number(line, words[1], "Y", kMaxY);
    // Without a button word a click presses left, while a mouse step passes 0, no buttons. A drag
    // must therefore name the button again on each mouse step.
    st.buttons = words.size() == 3 ? Buttons(line, words[2], click) : (click ? 1 : 0);
  } else if (cmd == "wait") {
    if (words.size() != 1) throw ScriptError(line, "wait needs one number of milliseconds");
    st.kind = ScriptStep::Kind::Wait;
    st.ms = Number(line, words[0], "the wait", 86400000);
  } else if (cmd == "snap") {
    st.kind = ScriptStep::Kind::Snap;
    st.text = TextArgument(line, rest, "snap");
  } else if (cmd == "expect") {
    st.kind = ScriptStep::Kind::Expect;
    st.text = TextArgument(line, rest, "expect");
  } else {
    throw ScriptError(line, "unknown step \"" + std::string(cmd) +
                                "\" (key, type, mouse, click, wait, snap, expect)");
  }
  return st;
}

}  // namespace

ScriptError::ScriptError(int line, const std::string& reason)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + reason : reason),
      line_(line) {}

std::vector<ScriptStep> ParseScript(std::string_view text) {
  std::vector<ScriptStep> steps;
  int line = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Counted before blank and comment lines are skipped, so that reported numbers match the file.
    ++line;
    const std::string_view s = Trim(text.substr(pos, end - pos));
    // '#' starts a comment at the beginning of the trimmed line; later in a line it belongs to the
    // step, so "key Enter # go" fails as more than one word.
    if (!s.empty() && s.front() != '#') steps.push_back(ParseLine(line, s));
    // With no newline left, end is text.size(), so pos passes it and the loop stops.
    pos = end + 1;
  }
  return steps;
}

std::vector<ScriptStep> ParseScriptFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw ScriptError(0, "cannot read the script " + path);
  std::ostringstream all;
  all << f.rdbuf();
  // The temporary string may go after this call, because the steps hold their own copies of the
  // text.
  return ParseScript(all.str());
}

ScriptResult RunScript(Headless& h, const std::vector<ScriptStep>& steps) {
  ScriptResult res;
  // Records the failure without leaving the loop; the test of res.ok before the next step does
  // that.
  auto fail = [&res](const ScriptStep& st, const std::string& why) {
    res.ok = false;
    res.message = "line " + std::to_string(st.line) + ": " + why;
  };
  if (!h.Started()) {
    res.ok = false;
    res.message = "the program was not started";
  }
  for (const ScriptStep& st : steps) {
    if (!res.ok) break;
    // Wait, snap and expect are not input, so they may still follow the program's end, for example
    // to check its last screen.
    const bool input = st.kind == ScriptStep::Kind::Key || st.kind == ScriptStep::Kind::Type ||
                       st.kind == ScriptStep::Kind::Mouse || st.kind == ScriptStep::Kind::Click;
    if (input && h.Finished()) {
      fail(st, "the program has already ended (exit code " + std::to_string(h.ExitCode()) + ")");
      break;
    }
    // A program that stays busy with only its keyboard interrupt open waits for a key as
    // much as one that polls: the next step's key reaches its hook at once.
    auto run = [&] {
      if (h.RunUntilIdle() || h.WaitsForKeyInterrupt()) return true;
      fail(st, "the program did not wait for input within " +
                   std::to_string(Headless::kDefaultLimitMs) + " ms of virtual time");
      return false;
    };
    switch (st.kind) {
      case ScriptStep::Kind::Key:
        h.Key(st.text);
        run();
        break;
      case ScriptStep::Kind::Type:
        h.Type(st.text);
        run();
        break;
      case ScriptStep::Kind::Mouse:
        h.Mouse(st.x, st.y, st.buttons);
        run();
        break;
      case ScriptStep::Kind::Click:
        h.Mouse(st.x, st.y, st.buttons);
        // The program runs between press and release so that it can see the button down; if that
        // run fails, the release is not sent.
        if (!run()) break;
        h.Mouse(st.x, st.y, 0);
        run();
        break;
      case ScriptStep::Kind::Wait:
        h.Wait(st.ms);
        break;
      case ScriptStep::Kind::Snap:
        if (!h.Snap(st.text)) fail(st, "cannot write the snapshot " + st.text);
        break;
      case ScriptStep::Kind::Expect:
        if (!h.ShownContains(st.text)) {
          fail(st, "\"" + rtl::Printable(st.text) + "\" is not on the " + h.ShownName() +
                       ", which shows:\n" + h.ShownSummary());
          // Tells RunScriptFile that the message already has the screen, so it is not printed
          // twice.
          res.shows_screen = true;
        }
        break;
    }
  }
  // Reached after a failure too, so the program is ended before the result goes back.
  res.exit_code = h.Finish();
  res.ended_by_input_end = h.ended_by_input_end();
  return res;
}

int RunScriptFile(const pc::Config& cfg, const std::string& program, const std::string& file,
                  std::function<void()> main, bool show_text) {
  std::vector<ScriptStep> steps;
  try {
    steps = ParseScriptFile(file);
  } catch (const ScriptError& e) {
    std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), file.c_str(), e.what());
    return kScriptUnusable;
  }
  Headless h(cfg);
  h.Start(std::move(main));
  const ScriptResult r = RunScript(h, steps);
  // Tested before the ran-out case: after a failed step the program may also have been cut off
  // while waiting, and the failure is what counts.
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), file.c_str(), r.message.c_str());
    if (show_text && !r.shows_screen) std::fprintf(stderr, "%s\n", h.ScreenText().c_str());
    return kScriptStepFailed;
  }
  if (r.ended_by_input_end) {
    std::fprintf(stderr, "%s: %s ended while the program still waited for keys\n", program.c_str(),
                 file.c_str());
    return kScriptRanOut;
  }
  return r.exit_code;
}

// Builds the numbers from the constants, so the help text follows them when they change.
std::string ScriptExitCodesUsage() {
  return "A script run ends with the program's exit code, or " + std::to_string(kScriptUnusable) +
         " when the script cannot be read or has a bad line, " + std::to_string(kScriptStepFailed) +
         " when a step fails (an expect, a key after the program ended), " +
         std::to_string(kScriptRanOut) +
         " when the script ends while the program still waits for keys";
}

}  // namespace hosts
