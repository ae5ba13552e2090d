/*
 * Checks the keyboard extension, which hooks interrupts 09h and 16h so that key combinations reach
 * the program as extended keys. The tests run a body inside RunWithExtension, send raw scan codes
 * or call interrupt 16h there, and look at the BIOS buffer, the port log and the keys read. The
 * hooks last only as long as that simulated program: its exit routine puts the vectors back, so
 * checks of the hooked state belong inside the body.
 */
#include "analyser/keyboard_extension.h"

#include <gtest/gtest.h>

#include <functional>

#include "analyser/hooks_fixture.h"

namespace {

using acqtest::Codes;
using analyser::InstallKeyboardExtension;
using analyser::KeyboardExtension;
using Keys = std::vector<uint16_t>;
using pc::PortAccess;

struct KeyboardExtensionTest : acqtest::HooksFixture {
  // Runs body as a program that installs the extension first; returns the exit code.
  int RunWithExtension(const std::function<void()>& body) {
    // Installing inside RunProgram matters: the extension's exit routine then runs at the end of
    // this program, and the next case starts without hooks.
    return rtl::RunProgram([&] {
      InstallKeyboardExtension();
      body();
    });
  }
  // Every waiting key through the ordinary read-key call (interrupt 16h function 00h).
  Keys ReadAll() {
    Keys keys;
    // Function 01h only looks and sets the zero flag when the buffer is empty. It has to come
    // first, because function 00h waits for a key and would not return on an empty buffer.
    for (;;) {
      pc::Regs r;
      r.ax = 0x0100;
      m->Int(0x16, r);
      if (r.zf) return keys;
      r.ax = 0x0000;
      m->Int(0x16, r);
      keys.push_back(r.ax);
    }
  }
  // Acknowledge pulses on port 61h since log entry `from`: keys the extension inserted.
  int Pulses(size_t from) const {
    int n = 0;
    // An acknowledge pulse is two writes, bit 7 set and then clear, so counting the writes with
    // bit 7 set counts each pulse once.
    for (const PortAccess& a : Log(from, {0x61})) n += a.out && (a.value & 0x80);
    return n;
  }
};

TEST_F(KeyboardExtensionTest, CombinationsArriveAsExtendedKeys) {
  struct Case {
    const char* what;
    uint8_t flags;  // shift flags before the codes (lock states)
    Codes codes;
    Keys keys;     // as the ordinary read-key call returns them
    int inserted;  // keys the extension put into the buffer itself
  };
  // A release code is the press code plus 80h, so 48h and C8h are one key going down and up.
  // `inserted` tells who made the key: Ctrl + keypad Up comes from the extension (1), while Ctrl +
  // Alt + Up is left to the BIOS (0). Grey Home is not inserted either, yet reads as 4700h,
  // because the read call clears the E0h in its low byte.
  const Case cases[] = {
      {"Ctrl + grey Up", 0, {0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0x9D}, {0x8D00}, 1},
      {"Ctrl + keypad Up", 0, {0x1D, 0x48, 0xC8, 0x9D}, {0x8D00}, 1},
      {"grey Home", 0, {0xE0, 0x47, 0xE0, 0xC7}, {0x4700}, 0},
      {"Alt + Tab", 0, {0x38, 0x0F, 0x8F, 0xB8}, {0xA500}, 1},
      {"Alt + Esc", 0, {0x38, 0x01, 0x81, 0xB8}, {0x0100}, 1},
      {"Ctrl + keypad 5", 0, {0x1D, 0x4C, 0xCC, 0x9D}, {0x8F00}, 1},
      {"keypad 5, cursor mode", 0, {0x4C, 0xCC}, {0x4C00}, 1},
      {"keypad 5, NumLock and Shift", pc::bda::kNumLock, {0x2A, 0x4C, 0xCC, 0xAA}, {0x4C00}, 1},
      {"keypad 5, NumLock", pc::bda::kNumLock, {0x4C, 0xCC}, {0x4C35}, 0},
      {"Ctrl + Alt + Up", 0, {0x1D, 0x38, 0x48, 0xC8, 0xB8, 0x9D}, {0x9800}, 0},
      {"Alt + left Shift + Tab", 0, {0x38, 0x2A, 0x0F, 0x8F, 0xAA, 0xB8}, {0xA500}, 0},
      {"Ctrl + Esc (no Ctrl code)", 0, {0x1D, 0x01, 0x81, 0x9D}, {0x011B}, 0},
      {"Ctrl + a (not in the table)", 0, {0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}, 0},
      {"plain a", 0, {0x1E, 0x9E}, {0x1E61}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ": " << acqtest::Hex(c.codes));
    SetUp();
    RunWithExtension([&] {
      EXPECT_TRUE(KeyboardExtension().EnhancedKeyboard);
      SetShiftFlags(c.flags);
      const size_t from = m->port_log.size();
      Type(c.codes);
      EXPECT_EQ(Pulses(from), c.inserted);
      EXPECT_EQ(ReadAll(), c.keys);
    });
  }
}

TEST_F(KeyboardExtensionTest, InsertingAcknowledgesTheKeyAndEndsTheInterrupt) {
  RunWithExtension([&] {
    const uint8_t b = m->In(0x61);
    // Taken after the read of port 61h above, which is logged as well and would otherwise be the
    // first entry.
    const size_t from = m->port_log.size();
    Type({0x4C});
    const std::vector<PortAccess> want = {{false, 0x60, 0x4C},
                                          {false, 0x61, b},
                                          {true, 0x61, static_cast<uint8_t>(b | 0x80)},
                                          {true, 0x61, b},
                                          {true, 0x20, 0x20}};
    EXPECT_EQ(Log(from, {0x20, 0x60, 0x61}), want);
    EXPECT_TRUE(m->interrupts_enabled());
  });
}

TEST_F(KeyboardExtensionTest, FullBufferDropsTheKeyAndOverwritesNone) {
  RunWithExtension([&] {
    auto& kbd = *m->Part<pc::Keyboard>();
    Keys stored;
    // The ring has 16 words but holds 15 keys, since equal head and tail mean "empty". The keys
    // differ from one another, so an overwritten one would show in the comparison below.
    for (uint16_t k = 0x1E61; kbd.StoreKey(k); ++k) stored.push_back(k);
    ASSERT_EQ(stored.size(), 15u);
    const uint16_t tail = Word(pc::bda::kKbdTail);
    const size_t from = m->port_log.size();
    Type({0x1D, 0x48, 0xC8, 0x9D});
    EXPECT_EQ(Pulses(from), 1);
    EXPECT_EQ(Word(pc::bda::kKbdTail), tail);
    EXPECT_EQ(BufferedKeys(), stored);
  });
}

TEST_F(KeyboardExtensionTest, ReadKeyCallsUseTheEnhancedServicesOnlyWhenTheyExist) {
  struct Case {
    bool enhanced;  // the BIOS answers function 05h / 11h / 10h
    uint8_t read_fn, peek_fn;
  };
  const Case cases[] = {{true, 0x10, 0x11}, {false, 0x00, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enhanced BIOS " << c.enhanced);
    SetUp();
    // A BIOS stand-in with a grey Home key waiting; it remembers the functions called.
    std::vector<uint8_t> calls;
    uint16_t held = 0;
    // A key stored through function 05h is held until a read takes it, so a program that tests for
    // the enhanced services by storing a key can find it again. The older BIOS returns from 05h
    // and above with the registers untouched.
    m->SetVector(0x16, m->MakeVector([&](pc::Regs& r) {
      const uint8_t fn = r.ah();
      calls.push_back(fn);
      if (fn >= 0x05 && !c.enhanced) return;  // an older BIOS knows functions 00h..02h only
      switch (fn) {
        case 0x05:
          held = r.cx;
          break;
        case 0x01:
        case 0x11:
          r.zf = false;
          r.ax = held ? held : 0x47E0;
          break;
        case 0x00:
        case 0x10:
          r.ax = held ? held : 0x47E0;
          held = 0;
          break;
      }
    }));
    RunWithExtension([&] {
      EXPECT_EQ(KeyboardExtension().EnhancedKeyboard, c.enhanced);
      // Drops the calls made while installing; what remains is one BIOS call for each call of the
      // program. The grey key's E0h is cleared only for the enhanced BIOS.
      calls.clear();
      pc::Regs r;
      r.ax = 0x0000;
      m->Int(0x16, r);
      EXPECT_EQ(r.ax, c.enhanced ? 0x4700 : 0x47E0);
      r.ax = 0x0100;
      m->Int(0x16, r);
      EXPECT_EQ(calls, (std::vector<uint8_t>{c.read_fn, c.peek_fn}));
    });
  }
}

TEST_F(KeyboardExtensionTest, ExitRoutinePutsBothVectorsBackHoweverTheProgramEnds) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int code;
  };
  const Case cases[] = {{"normal end", [] {}, 0},
                        {"Halt", [] { rtl::Halt(3); }, 3},
                        {"run-time error", [] { rtl::RunError(106); }, 106}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    rtl::SetErrorOutput([](const std::string&) {});
    // Noted before the extension is installed, as the vectors that must be back after each way of
    // ending.
    const pc::Vector v9 = m->GetVector(0x09), v16 = m->GetVector(0x16);
    const int code = RunWithExtension([&] {
      EXPECT_FALSE(m->GetVector(0x09) == v9);
      EXPECT_FALSE(m->GetVector(0x16) == v16);
      c.end();
    });
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(m->GetVector(0x09) == v9);
    EXPECT_TRUE(m->GetVector(0x16) == v16);
  }
}

TEST(KeyboardHookTable, EntriesMatchTheirScanCodes) {
  const auto& t = analyser::KeyboardHookTable();
  int entries = 0;
  for (int scan = 0; scan <= analyser::kLastHookedScan; ++scan) {
    SCOPED_TRACE(testing::Message() << "scan " << std::hex << scan);
    if (t.entry[scan] == analyser::kNoHookEntry) continue;
    ++entries;
    // entry[] maps a scan code to an index in hooks[], so a shifted index would show as a wrong
    // scan. An entry without a Ctrl or an Alt code would have nothing to deliver.
    const auto& h = t.hooks[t.entry[scan]];
    EXPECT_EQ(h.scan, scan);
    EXPECT_TRUE(h.ctrl != analyser::kNoKeyCode || h.alt != analyser::kNoKeyCode);
  }
  EXPECT_EQ(entries, 27);
}

}  // namespace
