#include "hosts/term_keys.h"

#include <charconv>

#include "rtl/cp437.h"

namespace hosts {

namespace {

constexpr char kEsc = '\x1b';

using namespace std::string_view_literals;

// Exact sequences. Where terminals disagree, each form has its own line; where two keys send
// the same bytes (the Linux console's Shift+F1 is xterm's F11) the xterm meaning wins.
constexpr TermKey kTermKeys[] = {
    // Control bytes.
    {"\r"sv, "Enter"},
    {"\n"sv, "Enter"},
    {"\t"sv, "Tab"},
    {"\x7f"sv, "Backspace"},
    {"\b"sv, "Backspace"},
    {"\0"sv, "Ctrl+Space"},
    {"\x01"sv, "Ctrl+A"},
    {"\x02"sv, "Ctrl+B"},
    {"\x03"sv, "Ctrl+C"},
    {"\x04"sv, "Ctrl+D"},
    {"\x05"sv, "Ctrl+E"},
    {"\x06"sv, "Ctrl+F"},
    {"\x07"sv, "Ctrl+G"},
    {"\x0b"sv, "Ctrl+K"},
    {"\x0c"sv, "Ctrl+L"},
    {"\x0e"sv, "Ctrl+N"},
    {"\x0f"sv, "Ctrl+O"},
    {"\x10"sv, "Ctrl+P"},
    {"\x11"sv, "Ctrl+Q"},
    {"\x12"sv, "Ctrl+R"},
    {"\x13"sv, "Ctrl+S"},
    {"\x14"sv, "Ctrl+T"},
    {"\x15"sv, "Ctrl+U"},
    {"\x16"sv, "Ctrl+V"},
    {"\x17"sv, "Ctrl+W"},
    {"\x18"sv, "Ctrl+X"},
    {"\x19"sv, "Ctrl+Y"},
    {"\x1a"sv, "Ctrl+Z"},
    {"\x1c"sv, "Ctrl+\\"},
    {"\x1d"sv, "Ctrl+]"},
    {"\x1e"sv, "Ctrl+6"},
    {"\x1f"sv, "Ctrl+-"},
    // Cursor keys: normal and application mode.
    {"\x1b[A"sv, "Up"},
    {"\x1b[B"sv, "Down"},
    {"\x1b[C"sv, "Right"},
    {"\x1b[D"sv, "Left"},
    {"\x1bOA"sv, "Up"},
    {"\x1bOB"sv, "Down"},
    {"\x1bOC"sv, "Right"},
    {"\x1bOD"sv, "Left"},
    // Home and End: xterm, application mode, VT220/Linux console, rxvt.
    {"\x1b[H"sv, "Home"},
    {"\x1b[F"sv, "End"},
    {"\x1bOH"sv, "Home"},
    {"\x1bOF"sv, "End"},
    {"\x1b[1~"sv, "Home"},
    {"\x1b[4~"sv, "End"},
    {"\x1b[7~"sv, "Home"},
    {"\x1b[8~"sv, "End"},
    // The editing block.
    {"\x1b[2~"sv, "Ins"},
    {"\x1b[3~"sv, "Del"},
    {"\x1b[5~"sv, "PgUp"},
    {"\x1b[6~"sv, "PgDn"},
    // F1..F4: xterm, Linux console (F5 too), rxvt/VT220.
    {"\x1bOP"sv, "F1"},
    {"\x1bOQ"sv, "F2"},
    {"\x1bOR"sv, "F3"},
    {"\x1bOS"sv, "F4"},
    {"\x1b[[A"sv, "F1"},
    {"\x1b[[B"sv, "F2"},
    {"\x1b[[C"sv, "F3"},
    {"\x1b[[D"sv, "F4"},
    {"\x1b[[E"sv, "F5"},
    {"\x1b[11~"sv, "F1"},
    {"\x1b[12~"sv, "F2"},
    {"\x1b[13~"sv, "F3"},
    {"\x1b[14~"sv, "F4"},
    // F5..F12.
    {"\x1b[15~"sv, "F5"},
    {"\x1b[17~"sv, "F6"},
    {"\x1b[18~"sv, "F7"},
    {"\x1b[19~"sv, "F8"},
    {"\x1b[20~"sv, "F9"},
    {"\x1b[21~"sv, "F10"},
    {"\x1b[23~"sv, "F11"},
    {"\x1b[24~"sv, "F12"},
    // Shifted function keys as the Linux console and rxvt send them (F13..F20 there).
    {"\x1b[25~"sv, "Shift+F3"},
    {"\x1b[26~"sv, "Shift+F4"},
    {"\x1b[28~"sv, "Shift+F5"},
    {"\x1b[29~"sv, "Shift+F6"},
    {"\x1b[31~"sv, "Shift+F7"},
    {"\x1b[32~"sv, "Shift+F8"},
    {"\x1b[33~"sv, "Shift+F9"},
    {"\x1b[34~"sv, "Shift+F10"},
    // Shift+Tab; rxvt's shifted and controlled cursor keys.
    {"\x1b[Z"sv, "Shift+Tab"},
    {"\x1b[a"sv, "Shift+Up"},
    {"\x1b[b"sv, "Shift+Down"},
    {"\x1b[c"sv, "Shift+Right"},
    {"\x1b[d"sv, "Shift+Left"},
    {"\x1bOa"sv, "Ctrl+Up"},
    {"\x1bOb"sv, "Ctrl+Down"},
    {"\x1bOc"sv, "Ctrl+Right"},
    {"\x1bOd"sv, "Ctrl+Left"},
    {"\x1b[7^"sv, "Ctrl+Home"},
    {"\x1b[8^"sv, "Ctrl+End"},
    {"\x1b[5^"sv, "Ctrl+PgUp"},
    {"\x1b[6^"sv, "Ctrl+PgDn"},
    {"\x1b[2^"sv, "Ctrl+Ins"},
    {"\x1b[3^"sv, "Ctrl+Del"},
    // The keypad's Enter in application mode.
    {"\x1bOM"sv, "KpEnter"},
};

std::string_view Lookup(std::string_view seq) {
  for (const TermKey& k : kTermKeys)
    if (k.seq == seq) return k.name;
  return {};
}

// "Ctrl+", "Alt+", "Shift+" for the xterm modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl).
std::string ModifierPrefix(int param) {
  const int bits = param - 1;
  std::string p;
  if (bits & 4) p += "Ctrl+";
  if (bits & 2) p += "Alt+";
  if (bits & 1) p += "Shift+";
  return p;
}

// The numbers of a CSI parameter string "a;b;c" (missing numbers are 0); false if malformed.
bool Params(std::string_view s, std::vector<int>& out) {
  out.clear();
  size_t i = 0;
  for (;;) {
    const size_t semi = s.find(';', i);
    const std::string_view part = s.substr(i, semi == std::string_view::npos ? s.npos : semi - i);
    int v = 0;
    if (!part.empty()) {
      const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
      if (r.ec != std::errc() || r.ptr != part.data() + part.size()) return false;
    }
    out.push_back(v);
    if (semi == std::string_view::npos) return true;
    i = semi + 1;
  }
}

TermEvent KeyEvent(std::string name) {
  TermEvent e;
  e.kind = TermEvent::Kind::Key;
  e.key = std::move(name);
  return e;
}

TermEvent CharEvent(uint8_t ch) {
  TermEvent e;
  e.kind = TermEvent::Kind::Char;
  e.ch = ch;
  return e;
}

// The key name for Alt with a printable ASCII character ("Alt+X", "Alt+Shift+X", "Alt+1").
std::string AltCharName(char c) {
  if (c >= 'a' && c <= 'z') return std::string("Alt+") + static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return std::string("Alt+Shift+") + c;
  if (c == ' ') return "Alt+Space";
  return std::string("Alt+") + c;
}

}  // namespace

std::span<const TermKey> TermKeys() {
  return kTermKeys;
}

std::string_view ControlKeyName(uint8_t byte) {
  if (byte >= 0x20 && byte != 0x7f) return {};
  const char c = static_cast<char>(byte);
  return Lookup(std::string_view(&c, 1));
}

void TermInput::Feed(std::string_view bytes, int64_t now_ms) {
  if (bytes.empty()) return;
  if (s_.buf.empty()) s_.since_ms = now_ms;
  s_.buf.append(bytes);
}

std::vector<TermEvent> TermInput::Take(int64_t now_ms) {
  std::vector<TermEvent> out;
  const bool timed_out = now_ms - s_.since_ms >= kEscTimeoutMs;
  size_t pos = 0;
  while (pos < s_.buf.size()) {
    const size_t start = pos;
    const Step st = ParseOne(pos, timed_out, out);
    if (st == Step::NeedMore) break;
    if (st == Step::Bad) pos = start + 1;  // drop one byte and try again from the next
  }
  // What is left starts waiting when something before it was taken.
  if (pos > 0) s_.since_ms = now_ms;
  s_.buf.erase(0, pos);
  return out;
}

TermInput::Step TermInput::ParseOne(size_t& pos, bool timed_out, std::vector<TermEvent>& out) {
  const auto b = static_cast<uint8_t>(s_.buf[pos]);
  if (b == 0x1b) return ParseEscape(pos, timed_out, out);
  if (b < 0x20 || b == 0x7f) {
    const std::string_view name = ControlKeyName(b);
    ++pos;
    if (name.empty()) return Step::Bad;
    out.push_back(KeyEvent(std::string(name)));
    return Step::Done;
  }
  if (b < 0x80) {
    out.push_back(CharEvent(b));
    ++pos;
    return Step::Done;
  }
  // A UTF-8 sequence: wait for its continuation bytes, then show it as its cp437 character.
  const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (need == 1) return Step::Bad;
  if (pos + need > s_.buf.size()) return timed_out ? Step::Bad : Step::NeedMore;
  const auto step = rtl::cp437_detail::DecodeUtf8(s_.buf, pos);
  if (!step.ok) return Step::Bad;
  pos += step.length;
  const int c = rtl::Cp437FromCodePoint(step.code_point);
  if (c >= 0x20 && c != 0x7f) out.push_back(CharEvent(static_cast<uint8_t>(c)));
  return Step::Done;
}

TermInput::Step TermInput::ParseEscape(size_t& pos, bool timed_out, std::vector<TermEvent>& out) {
  const std::string& buf = s_.buf;
  if (pos + 1 >= buf.size()) {
    if (!timed_out) return Step::NeedMore;
    out.push_back(KeyEvent("Esc"));
    ++pos;
    return Step::Done;
  }
  const char next = buf[pos + 1];
  if (next == '[') return ParseCsi(pos, timed_out, out);
  if (next == 'O') {
    if (pos + 2 >= buf.size()) {
      if (!timed_out) return Step::NeedMore;
      out.push_back(KeyEvent("Alt+O"));  // ESC O and nothing after it: Alt with the O key
      pos += 2;
      return Step::Done;
    }
    const std::string_view name = Lookup(std::string_view(buf).substr(pos, 3));
    pos += 3;
    if (name.empty()) return Step::Done;  // an SS3 key we do not know: dropped whole
    out.push_back(KeyEvent(std::string(name)));
    return Step::Done;
  }
  if (next == kEsc) {  // ESC ESC: the first one was the Esc key on its own
    out.push_back(KeyEvent("Esc"));
    ++pos;
    return Step::Done;
  }
  const auto b = static_cast<uint8_t>(next);
  if (b >= 0x20 && b < 0x7f) {
    out.push_back(KeyEvent(AltCharName(next)));
    pos += 2;
    return Step::Done;
  }
  const std::string_view ctl = ControlKeyName(b);
  if (!ctl.empty()) {
    out.push_back(KeyEvent("Alt+" + std::string(ctl)));
    pos += 2;
    return Step::Done;
  }
  out.push_back(KeyEvent("Esc"));  // ESC before a byte that makes no key: Esc, then that byte
  ++pos;
  return Step::Done;
}

TermInput::Step TermInput::ParseCsi(size_t& pos, bool timed_out, std::vector<TermEvent>& out) {
  const std::string& buf = s_.buf;
  const auto incomplete = [&] { return timed_out ? Step::Bad : Step::NeedMore; };
  size_t i = pos + 2;
  if (i >= buf.size()) return incomplete();
  if (buf[i] == '[') {  // Linux console F1..F5: ESC [ [ letter
    if (i + 1 >= buf.size()) return incomplete();
    const std::string_view name = Lookup(std::string_view(buf).substr(pos, 4));
    pos += 4;
    if (!name.empty()) out.push_back(KeyEvent(std::string(name)));
    return Step::Done;
  }
  while (i < buf.size() && static_cast<uint8_t>(buf[i]) >= 0x30 &&
         static_cast<uint8_t>(buf[i]) <= 0x3F)
    ++i;
  while (i < buf.size() && static_cast<uint8_t>(buf[i]) >= 0x20 &&
         static_cast<uint8_t>(buf[i]) <= 0x2F)
    ++i;
  if (i >= buf.size()) return incomplete();
  const auto fin = static_cast<uint8_t>(buf[i]);
  if (fin < 0x40 || fin > 0x7E) return Step::Bad;
  const std::string_view seq = std::string_view(buf).substr(pos, i + 1 - pos);
  const std::string_view params = seq.substr(2, seq.size() - 3);

  // X10 mouse report: ESC [ M and three bytes (button + 32, column + 32, row + 32).
  if (fin == 'M' && params.empty()) {
    if (i + 3 >= buf.size()) return incomplete();
    const int code = static_cast<uint8_t>(buf[i + 1]) - 32;
    const int x = static_cast<uint8_t>(buf[i + 2]) - 32;
    const int y = static_cast<uint8_t>(buf[i + 3]) - 32;
    pos = i + 4;
    // The X10 form has no release per button: button 3 means all released.
    MouseReport(code, x, y, (code & 3) == 3 && !(code & 32), out);
    return Step::Done;
  }
  pos = i + 1;
  std::vector<int> p;
  // SGR mouse report: ESC [ < code ; column ; row M (press, motion) or m (release).
  if (!params.empty() && params[0] == '<') {
    if ((fin == 'M' || fin == 'm') && Params(params.substr(1), p) && p.size() == 3)
      MouseReport(p[0], p[1], p[2], fin == 'm', out);
    return Step::Done;
  }
  if (const std::string_view name = Lookup(seq); !name.empty()) {
    out.push_back(KeyEvent(std::string(name)));
    return Step::Done;
  }
  // xterm modifier forms: ESC [ 1 ; m X for ESC [ X or ESC O X, ESC [ n ; m ~ for ESC [ n ~.
  if (!Params(params, p) || p.size() != 2 || p[1] < 2 || p[1] > 8) return Step::Done;
  std::string_view base;
  if (fin == '~') {
    base = Lookup("\x1b[" + std::to_string(p[0]) + "~");
  } else if (p[0] == 1) {
    const char f = static_cast<char>(fin);
    base = Lookup(std::string("\x1b[") + f);
    if (base.empty()) base = Lookup(std::string("\x1bO") + f);
  }
  if (base.empty() || base.find('+') != std::string_view::npos) return Step::Done;
  out.push_back(KeyEvent(ModifierPrefix(p[1]) + std::string(base)));
  return Step::Done;
}

void TermInput::MouseReport(int code, int x, int y, bool release, std::vector<TermEvent>& out) {
  if (code & 64) return;  // wheel: the PC mouse has none
  const int which = code & 3;
  const int bit = which == 0 ? 1 : which == 2 ? 2 : which == 1 ? 4 : 0;
  if (!(code & 32)) {  // a press or a release (not a motion)
    if (release) {
      if (bit)
        s_.buttons &= ~bit;
      else
        s_.buttons = 0;
    } else {
      s_.buttons |= bit;
    }
  }
  TermEvent e;
  e.kind = TermEvent::Kind::Mouse;
  e.col = x;
  e.row = y;
  e.buttons = s_.buttons;
  out.push_back(e);
}

}  // namespace hosts
