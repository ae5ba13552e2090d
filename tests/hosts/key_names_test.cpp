/*
 * Checks how key names and characters become keyboard scan codes, and that the BIOS turns those
 * codes back into the same characters. Named keys are compared with literal sequences, then the
 * list from KeyNames is run through KeyScanCodes to show that the two agree. The last test goes
 * the whole way round: it types into a headless machine whose program reads interrupt 16h and
 * stores what arrives.
 */
#include "hosts/key_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "hosts/headless.h"
#include "pc/machine.h"

namespace {

using Codes = std::vector<uint8_t>;

// A missing result prints as "(none)", which no byte sequence can produce, so it never compares
// equal to a real or an empty one.
std::string Hex(const std::optional<Codes>& c) {
  if (!c) return "(none)";
  std::string s;
  // Two hex digits, a blank and the closing zero fill the four bytes exactly.
  char buf[4];
  for (uint8_t b : *c) {
    snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

TEST(KeyNames, NamesGiveTheMakeBreakSequence) {
  struct Case {
    const char* name;
    Codes codes;
  };
  // A break code is the make code with bit 7 set (1Ch gives 9Ch), and a grey key has E0h before
  // both. Modifiers go down in the order named and come up in reverse: Ctrl+Alt+Del starts 1D 38
  // and ends B8 9D.
  const Case cases[] = {
      {"Enter", {0x1C, 0x9C}},
      {"esc", {0x01, 0x81}},  // names ignore case
      {"Backspace", {0x0E, 0x8E}},
      {"Tab", {0x0F, 0x8F}},
      {"Space", {0x39, 0xB9}},
      {"F1", {0x3B, 0xBB}},
      {"F10", {0x44, 0xC4}},
      {"F11", {0x57, 0xD7}},
      {"F12", {0x58, 0xD8}},
      {"Up", {0xE0, 0x48, 0xE0, 0xC8}},
      {"Down", {0xE0, 0x50, 0xE0, 0xD0}},
      {"Left", {0xE0, 0x4B, 0xE0, 0xCB}},
      {"Right", {0xE0, 0x4D, 0xE0, 0xCD}},
      {"Home", {0xE0, 0x47, 0xE0, 0xC7}},
      {"End", {0xE0, 0x4F, 0xE0, 0xCF}},
      {"PgUp", {0xE0, 0x49, 0xE0, 0xC9}},
      {"PgDn", {0xE0, 0x51, 0xE0, 0xD1}},
      {"Ins", {0xE0, 0x52, 0xE0, 0xD2}},
      {"Del", {0xE0, 0x53, 0xE0, 0xD3}},
      {"Kp7", {0x47, 0xC7}},
      {"Kp0", {0x52, 0xD2}},
      {"Kp5", {0x4C, 0xCC}},
      {"KpPlus", {0x4E, 0xCE}},
      {"KpMinus", {0x4A, 0xCA}},
      {"KpStar", {0x37, 0xB7}},
      {"Shift", {0x2A, 0xAA}},
      {"LShift", {0x2A, 0xAA}},
      {"RShift", {0x36, 0xB6}},
      {"A", {0x1E, 0x9E}},  // the A key: lower case unless Shift is named
      {"z", {0x2C, 0xAC}},
      {"5", {0x06, 0x86}},
      {"/", {0x35, 0xB5}},
      {"!", {0x2A, 0x02, 0x82, 0xAA}},  // a shifted symbol brings its Shift
      {"Ctrl+Home", {0x1D, 0xE0, 0x47, 0xE0, 0xC7, 0x9D}},
      {"Shift+F2", {0x2A, 0x3C, 0xBC, 0xAA}},
      {"Alt+X", {0x38, 0x2D, 0xAD, 0xB8}},
      {"Ctrl+Alt+Del", {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
      {"Ctrl++", {0x1D, 0x2A, 0x0D, 0x8D, 0xAA, 0x9D}},
      {"RShift+!", {0x36, 0x02, 0x82, 0xB6}},  // no second Shift
      {"RCtrl+End", {0xE0, 0x1D, 0xE0, 0x4F, 0xE0, 0xCF, 0xE0, 0x9D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = hosts::KeyScanCodes(c.name);
    EXPECT_EQ(Hex(got), Hex(c.codes));
  }
}

TEST(KeyNames, BadNamesGiveNothing) {
  // "Ctrl++" is good because its last plus is the key, but in "Ctrl++A" a further key follows it.
  for (const char* name : {"", "Foo", "F13", "Ctrl+", "+Ctrl", "Home+A", "Ctrl+Ctrl+A", "Ctrl+Foo",
                           "Ctrl++A", "Shift+Alt+", "\xC3\xA4"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(hosts::KeyScanCodes(name)) << Hex(hosts::KeyScanCodes(name));
  }
}

TEST(KeyNames, EveryNameIsFoundAndUnique) {
  std::set<std::string> seen;
  for (const hosts::KeyName& k : hosts::KeyNames()) {
    std::string lower(k.name);
    // The cast matters because tolower is undefined for negative char values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    SCOPED_TRACE(lower);
    EXPECT_TRUE(seen.insert(lower).second) << "name listed twice";
    const auto codes = hosts::KeyScanCodes(k.name);
    ASSERT_TRUE(codes);
    // The key's own make code is in the sequence, its break code last but for modifiers.
    const Codes& c = *codes;
    // For Home the sequence is E0 47 E0 C7, so the last byte is 47h with bit 7 set.
    EXPECT_EQ(c.back(), k.code | 0x80);
    EXPECT_EQ(c.size(), k.grey ? 4u : 2u);
  }
}

TEST(KeyNames, OnlyKnownCharactersAreTypable) {
  for (char c : {'\0', '\n', '\x7f', static_cast<char>(0x84), static_cast<char>(0xE1)}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_FALSE(hosts::TypeScanCodes(c));
  }
}

// The typed scan codes pass through the machine's keyboard and BIOS, which have their own
// table of what each scan code types: every printable character must come back as itself.
TEST(KeyNames, EveryPrintableCharacterReadsBackThroughTheBios) {
  hosts::Headless h;
  std::vector<uint16_t> keys;
  h.Start([&] {
    for (;;) {
      pc::Regs r;
      r.ax = 0x0000;
      pc::M().Int(0x16, r);
      keys.push_back(r.ax);
    }
  });
  for (int c = 0x20; c < 0x7F; ++c) {
    const std::string text(1, static_cast<char>(c));
    SCOPED_TRACE("character '" + text + "'  codes " + Hex(hosts::TypeScanCodes(c)));
    keys.clear();
    h.Type(text);
    ASSERT_TRUE(h.RunUntilIdle());
    // One character must give one key even when its Shift adds codes: "!" sends four bytes.
    ASSERT_EQ(keys.size(), 1u);
    // The low byte is the character; the high byte holds the scan code and is masked off.
    EXPECT_EQ(keys[0] & 0xFF, c);
  }
  for (char c : {'\r', '\t', '\b', '\x1b'}) {
    SCOPED_TRACE(static_cast<int>(c));
    keys.clear();
    h.Type(std::string(1, c));
    ASSERT_TRUE(h.RunUntilIdle());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0] & 0xFF, static_cast<uint8_t>(c));
  }
  // The shift flags are all released again.
  EXPECT_EQ(h.machine().Peek8(pc::Machine::Bda(0x17)) & 0x0F, 0);
}

}  // namespace
