// Keys and mouse reports from an ANSI terminal: the escape sequences terminals send (xterm,
// the Linux console, rxvt) as one table of key names, and a parser that turns the bytes read
// from the terminal into key, character and mouse events.
//
// Key names are those of key_names.h ("Up", "Shift+F2", "Ctrl+A", "Alt+X"), so the host turns
// them into scan codes with KeyScanCodes. Printable characters come as characters: the host
// types them with TypeScanCodes (ASCII) or stores them as BIOS keys (the rest of code page 437).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hosts {

struct TermKey {
  std::string_view seq;   // bytes the terminal sends
  std::string_view name;  // key name for KeyScanCodes
};

// Every sequence known by its exact bytes. Besides these the parser understands the xterm
// modifier forms (ESC [ 1 ; m X and ESC [ n ; m ~ of a listed key), ESC before a key as Alt,
// printable and UTF-8 characters, and mouse reports (SGR 1006 and the older X10 form).
std::span<const TermKey> TermKeys();

struct TermEvent {
  enum class Kind { Key, Char, Mouse };
  Kind kind = Kind::Key;
  std::string key;  // Key: the key name
  uint8_t ch = 0;   // Char: the character in code page 437
  int col = 0;      // Mouse: the cell, from 1
  int row = 0;
  int buttons = 0;  // Mouse: buttons down after the report (bit 0 left, bit 1 right, bit 2 middle)
  bool operator==(const TermEvent&) const = default;
};

// The terminal's input stream, split into events. A sequence that has not arrived in full
// waits for more bytes; a lone ESC becomes the Esc key once kEscTimeoutMs passed without more.
class TermInput {
 public:
  static constexpr int64_t kEscTimeoutMs = 40;

  // Bytes read from the terminal at time now_ms (any monotonic milliseconds).
  void Feed(std::string_view bytes, int64_t now_ms);
  // The events complete at now_ms, oldest first.
  std::vector<TermEvent> Take(int64_t now_ms);
  // Bytes of an incomplete sequence are waiting (the caller should poll again soon).
  bool waiting() const { return !s_.buf.empty(); }
  void Reset() { s_ = {}; }

 private:
  enum class Step { Done, NeedMore, Bad };
  Step ParseOne(size_t& pos, bool timed_out, std::vector<TermEvent>& out);
  Step ParseEscape(size_t& pos, bool timed_out, std::vector<TermEvent>& out);
  Step ParseCsi(size_t& pos, bool timed_out, std::vector<TermEvent>& out);
  void MouseReport(int code, int x, int y, bool release, std::vector<TermEvent>& out);

  struct State {
    std::string buf;       // bytes not yet turned into events
    int64_t since_ms = 0;  // when the oldest of them arrived
    int buttons = 0;       // mouse buttons held, as the reports told
  };
  State s_;
};

// The key name a single control byte stands for (Enter, Tab, Backspace, Ctrl+letter), or
// empty. Used for the Alt forms (ESC before the byte) too.
std::string_view ControlKeyName(uint8_t byte);

}  // namespace hosts
