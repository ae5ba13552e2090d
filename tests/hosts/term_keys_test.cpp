/*
 * Feeds terminal byte strings to a TermInput, takes the events out at chosen times and compares
 * them with hand-built key, character and mouse events. The clock is a plain number passed to Feed
 * and Take, so the Esc timeout is tested without sleeping. Key names are also looked up with
 * KeyScanCodes in several tests, which ties the parser's names to those the keyboard side knows.
 */
#include "hosts/term_keys.h"

#include <gtest/gtest.h>

#include <random>

#include "hosts/key_names.h"

namespace hosts {
namespace {

std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // The loop variable is unsigned, so bytes from 0x80 up are not negative and print as two hex
    // digits: 0xC3 becomes \xc3.
    if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TermEvent Key(std::string name) {
  TermEvent e;
  e.kind = TermEvent::Kind::Key;
  e.key = std::move(name);
  return e;
}

TermEvent Char(uint8_t ch) {
  TermEvent e;
  e.kind = TermEvent::Kind::Char;
  e.ch = ch;
  return e;
}

TermEvent Mouse(int col, int row, int buttons) {
  TermEvent e;
  e.kind = TermEvent::Kind::Mouse;
  e.col = col;
  e.row = row;
  e.buttons = buttons;
  return e;
}

// Everything the bytes give, the lone-Esc timeout included.
std::vector<TermEvent> Parse(std::string_view bytes) {
  TermInput in;
  in.Feed(bytes, 0);
  // Time 0 gives what is already complete; the second Take, at the timeout, releases an Esc still
  // held as the possible start of a sequence.
  std::vector<TermEvent> ev = in.Take(0);
  for (const TermEvent& e : in.Take(TermInput::kEscTimeoutMs)) ev.push_back(e);
  return ev;
}

TEST(TermKeys, EveryTableSequenceGivesItsKeyWhetherWholeOrByteByByte) {
  for (const TermKey& k : TermKeys()) {
    SCOPED_TRACE(Printable(k.seq) + " -> " + std::string(k.name));
    EXPECT_TRUE(KeyScanCodes(k.name).has_value()) << "no scan codes for the name";
    TermInput whole;
    whole.Feed(k.seq, 0);
    EXPECT_EQ(whole.Take(0), std::vector<TermEvent>{Key(std::string(k.name))});
    EXPECT_FALSE(whole.waiting());

    TermInput bytes;  // a sequence split over reads waits for its end
    std::vector<TermEvent> got;
    for (size_t i = 0; i < k.seq.size(); ++i) {
      bytes.Feed(k.seq.substr(i, 1), 0);
      for (const TermEvent& e : bytes.Take(0)) got.push_back(e);
      // A prefix must stay silent, so no table sequence may begin with another complete one.
      if (i + 1 < k.seq.size()) {
        EXPECT_TRUE(got.empty()) << "after byte " << i;
      }
    }
    EXPECT_EQ(got, std::vector<TermEvent>{Key(std::string(k.name))});
  }
}

TEST(TermKeys, TheWholeTableInOneStreamKeepsItsOrder) {
  std::string all;
  std::vector<TermEvent> want;
  for (const TermKey& k : TermKeys()) {
    all += k.seq;
    want.push_back(Key(std::string(k.name)));
  }
  // Nothing separates the sequences, so each must end exactly where the next begins.
  EXPECT_EQ(Parse(all), want);
}

TEST(TermKeys, XtermModifierFormsAddTheirModifiers) {
  // The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4: 6 is 1+1+4, Ctrl+Shift, and 8 has
  // all three.
  const struct {
    std::string_view seq, name;
  } cases[] = {
      {"\x1b[1;2Q", "Shift+F2"},
      {"\x1b[1;2P", "Shift+F1"},
      {"\x1b[1;5H", "Ctrl+Home"},
      {"\x1b[1;5F", "Ctrl+End"},
      {"\x1b[15;2~", "Shift+F5"},
      {"\x1b[21;2~", "Shift+F10"},
      {"\x1b[1;3A", "Alt+Up"},
      {"\x1b[5;5~", "Ctrl+PgUp"},
      {"\x1b[1;6C", "Ctrl+Shift+Right"},
      {"\x1b[3;3~", "Alt+Del"},
      {"\x1b[1;8D", "Ctrl+Alt+Shift+Left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.seq));
    EXPECT_EQ(Parse(c.seq), std::vector<TermEvent>{Key(std::string(c.name))});
    EXPECT_TRUE(KeyScanCodes(c.name).has_value());
  }
}

TEST(TermKeys, EscapeAloneAltPrefixAndCharacters) {
  // The literal before the digit 1 is split because a hex escape would swallow the digit.
  const struct {
    std::string_view bytes;
    std::vector<TermEvent> want;
  } cases[] = {
      {"\x1b", {Key("Esc")}},
      {"\x1b\x1b", {Key("Esc"), Key("Esc")}},
      {"\x1bx", {Key("Alt+X")}},
      {"\x1bX", {Key("Alt+Shift+X")}},
      {"\x1b"
       "1",
       {Key("Alt+1")}},
      {"\x1b\x7f", {Key("Alt+Backspace")}},
      {"\x1bO", {Key("Alt+O")}},
      {"aZ ~", {Char('a'), Char('Z'), Char(' '), Char('~')}},
      {"\xc3\xa4\xc3\x9f", {Char(0x84), Char(0xE1)}},          // ä ß
      {"\xe2\x95\x94\xe2\x95\x90", {Char(0xC9), Char(0xCD)}},  // ╔ ═
      {"\xe2\x82\xac", {}},                                    // € is not in code page 437
      {"\x1b[99~x", {Char('x')}},                              // an unknown key is dropped whole
      {"\x1b[1;9A", {}},                                       // an out-of-range modifier too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Parse(c.bytes), c.want);
  }
}

TEST(TermKeys, LoneEscapeWaitsForItsTimeout) {
  TermInput in;
  in.Feed("\x1b", 100);
  // One millisecond before the timeout the Esc is still held.
  EXPECT_TRUE(in.Take(100 + TermInput::kEscTimeoutMs - 1).empty());
  EXPECT_TRUE(in.waiting());
  in.Feed("[A", 100 + TermInput::kEscTimeoutMs - 1);  // the rest came in time
  EXPECT_EQ(in.Take(100 + TermInput::kEscTimeoutMs), std::vector<TermEvent>{Key("Up")});
  in.Feed("\x1b", 200);
  // Polling must not push the timeout back: it counts from the Feed at 200.
  for (int64_t t = 200; t < 200 + TermInput::kEscTimeoutMs; t += 5) EXPECT_TRUE(in.Take(t).empty());
  EXPECT_EQ(in.Take(200 + TermInput::kEscTimeoutMs), std::vector<TermEvent>{Key("Esc")});
  EXPECT_FALSE(in.waiting());
}

TEST(TermKeys, MouseReportsTrackTheButtons) {
  // In SGR reports 0 is left, 2 right, 32 is added for motion, and a final m means release; events
  // hold left as 1 and right as 2. X10 adds 32 to each value, so a space is button 0, '!' is
  // position 1 and '#' is 3, a release.
  const struct {
    std::string_view bytes;
    std::vector<TermEvent> want;
  } cases[] = {
      // SGR: press left at column 10, row 5; drag; release.
      {"\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m",
       {Mouse(10, 5, 1), Mouse(11, 5, 1), Mouse(11, 5, 0)}},
      // right and left together, then only the right released
      {"\x1b[<2;1;1M\x1b[<0;1;1M\x1b[<2;1;1m", {Mouse(1, 1, 2), Mouse(1, 1, 3), Mouse(1, 1, 1)}},
      // a move without buttons, the wheel (ignored)
      {"\x1b[<35;80;25M\x1b[<64;3;3M", {Mouse(80, 25, 0)}},
      // X10: press left at (1,1) and release
      {"\x1b[M !!\x1b[M#!!", {Mouse(1, 1, 1), Mouse(1, 1, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Parse(c.bytes), c.want);
  }
}

TEST(TermKeys, RandomBytesGiveOnlyKnownKeysAndLeaveNothingBehind) {
  // The fixed seed repeats the same rounds on each run, and the alphabet favours bytes that start,
  // continue or end sequences.
  std::mt19937 rng(7);
  const std::string alphabet = "\x1b[O;<~1235ABCDHPMm\x7f\xc3\xa4\x01 aZ";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) bytes += alphabet[rng() % alphabet.size()];
    SCOPED_TRACE(Printable(bytes));
    TermInput in;
    in.Feed(bytes, 0);
    auto ev = in.Take(0);
    for (const TermEvent& e : in.Take(1000)) ev.push_back(e);
    EXPECT_FALSE(in.waiting());
    for (const TermEvent& e : ev)
      if (e.kind == TermEvent::Kind::Key) {
        EXPECT_TRUE(KeyScanCodes(e.key).has_value()) << e.key;
      }
  }
}

}  // namespace
}  // namespace hosts
