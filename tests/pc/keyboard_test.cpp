#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "pc/bios_data.h"

namespace {

using Codes = std::vector<uint8_t>;
using Keys = std::vector<uint16_t>;

std::string Hex(const Codes& c) {
  std::string s;
  char b[4];
  for (uint8_t v : c) {
    snprintf(b, sizeof b, "%02X ", v);
    s += b;
  }
  return s;
}

struct KeyboardFixture : ::testing::Test {
  pc::Config cfg;
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  pc::Keyboard* kbd = nullptr;
  void SetUp() override {
    pc::AttachBiosData(m, cfg);
    kbd = &pc::AttachKeyboard(m, cfg);
  }
  // Posts the codes and lets the machine run until the controller has passed them all on.
  void Type(const Codes& codes) {
    for (uint8_t c : codes) kbd->PostScan(c);
    m.AdvanceVirtual(1000000);
  }
  uint8_t Flags() const { return m.Peek8(pc::Machine::Bda(pc::bda::kShiftFlags)); }
  pc::Regs Call(uint8_t fn, uint16_t cx = 0) {
    pc::Regs r;
    r.set_ah(fn);
    r.cx = cx;
    m.Int(0x16, r);
    return r;
  }
  // Every key in the ring, read with function 10h.
  Keys Drain() {
    Keys keys;
    while (!Call(0x11).zf) keys.push_back(Call(0x10).ax);
    return keys;
  }
};

TEST_F(KeyboardFixture, ScanCodesBecomeBiosKeys) {
  struct Case {
    Codes codes;
    Keys keys;
  };
  const Case cases[] = {
      {{0x1E, 0x9E}, {0x1E61}},                          // a
      {{0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}},              // Shift+a
      {{0x36, 0x02, 0x82, 0xB6}, {0x0221}},              // right Shift+1
      {{0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}},              // Ctrl+a
      {{0x38, 0x1E, 0x9E, 0xB8}, {0x1E00}},              // Alt+a
      {{0x3A, 0xBA, 0x1E, 0x9E, 0x3A, 0xBA}, {0x1E41}},  // CapsLock a
      {{0x3A, 0xBA, 0x2A, 0x1E, 0x9E, 0xAA, 0x3A, 0xBA}, {0x1E61}},
      {{0x3A, 0xBA, 0x02, 0x82, 0x3A, 0xBA}, {0x0231}},  // CapsLock leaves digits alone
      {{0x01, 0x81, 0x1C, 0x9C, 0x39, 0xB9, 0x0E, 0x8E}, {0x011B, 0x1C0D, 0x3920, 0x0E08}},
      {{0x3B, 0xBB, 0x44, 0xC4}, {0x3B00, 0x4400}},  // F1, F10
      {{0x2A, 0x3C, 0xBC, 0xAA}, {0x5500}},          // Shift+F2
      {{0x1D, 0x3B, 0xBB, 0x9D, 0x38, 0x3B, 0xBB, 0xB8}, {0x5E00, 0x6800}},
      {{0x48, 0xC8, 0x4B, 0xCB}, {0x4800, 0x4B00}},                  // keypad cursor keys
      {{0x45, 0xC5, 0x48, 0xC8, 0x45, 0xC5}, {0x4838}},              // NumLock: keypad 8
      {{0x45, 0xC5, 0x2A, 0x48, 0xC8, 0xAA, 0x45, 0xC5}, {0x4800}},  // NumLock+Shift: cursor
      {{0x2A, 0x48, 0xC8, 0xAA}, {0x4838}},                          // Shift without NumLock: digit
      {{0x1D, 0x47, 0xC7, 0x4B, 0xCB, 0x4D, 0xCD, 0x4F, 0xCF, 0x9D},
       {0x7700, 0x7300, 0x7400, 0x7500}},    // Ctrl+Home, Left, Right, End
      {{0xE0, 0x48, 0xE0, 0xC8}, {0x48E0}},  // grey Up
      {{0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0x53, 0xE0, 0xD3}, {0x47E0, 0x53E0}},  // grey Home, Del
      {{0x45, 0xC5, 0xE0, 0x50, 0xE0, 0xD0, 0x45, 0xC5}, {0x50E0}},          // NumLock: grey stays
      {{0x1D, 0xE0, 0x47, 0xE0, 0xC7, 0x9D}, {0x77E0}},                      // Ctrl+grey Home
      {{0xE0, 0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x9D}, {0x8DE0}},          // right Ctrl+grey Up
      {{0xE0, 0x38, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xB8}, {0x9800}},          // right Alt+grey Up
      {{0xE0, 0x1C, 0xE0, 0x9C, 0xE0, 0x35, 0xE0, 0xB5}, {0xE00D, 0xE02F}},  // keypad Enter, /
      // Grey key with NumLock on: the keyboard wraps it in fake shifts, which change nothing.
      {{0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA, 0x1E, 0x9E}, {0x48E0, 0x1E61}},
      {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E, 0x9E}, {0x1E61}},  // Pause: nothing
      {{0x9E, 0xAA, 0xE0, 0xC8}, {}},                                // stray releases
      {{0x1D, 0x38, 0x1E, 0x9E, 0xB8, 0x9D}, {0x1E00}},              // Ctrl+Alt: the Alt code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.codes));
    pc::bda::InitBiosData(m, cfg);
    Type(c.codes);
    EXPECT_EQ(Drain(), c.keys);
    EXPECT_EQ(Flags() & 0x7F, 0) << "every shift released and every lock toggled back";
  }
}

TEST_F(KeyboardFixture, ShiftKeysSetAndClearTheirFlags) {
  struct Case {
    Codes press, release;
    uint8_t flag;
  };
  const Case cases[] = {
      {{0x2A}, {0xAA}, pc::bda::kLeftShift}, {{0x36}, {0xB6}, pc::bda::kRightShift},
      {{0x1D}, {0x9D}, pc::bda::kCtrl},      {{0xE0, 0x1D}, {0xE0, 0x9D}, pc::bda::kCtrl},
      {{0x38}, {0xB8}, pc::bda::kAlt},       {{0xE0, 0x38}, {0xE0, 0xB8}, pc::bda::kAlt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.press));
    pc::bda::InitBiosData(m, cfg);
    Type(c.press);
    EXPECT_EQ(Flags(), c.flag);
    EXPECT_EQ(Call(0x02).al(), c.flag);
    Type(c.press);  // typematic repeat
    EXPECT_EQ(Flags(), c.flag);
    Type(c.release);
    EXPECT_EQ(Flags(), 0);
    EXPECT_TRUE(Drain().empty());
  }
}

TEST_F(KeyboardFixture, LockKeysToggleOncePerPress) {
  struct Case {
    uint8_t scan, flag;
  };
  const Case cases[] = {
      {0x3A, pc::bda::kCapsLock}, {0x45, pc::bda::kNumLock}, {0x46, pc::bda::kScrollLock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.scan));
    pc::bda::InitBiosData(m, cfg);
    Type({c.scan, c.scan, c.scan});  // held down: repeats do not toggle again
    EXPECT_EQ(Flags(), c.flag);
    Type({uint8_t(c.scan | 0x80)});
    EXPECT_EQ(Flags(), c.flag);
    Type({c.scan, uint8_t(c.scan | 0x80)});
    EXPECT_EQ(Flags(), 0);
  }
}

TEST_F(KeyboardFixture, FullRingRefusesTheSixteenthKey) {
  // q w e r t y u i o p a s d f g h: 16 keys
  const Codes scans = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                       0x18, 0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};
  for (uint8_t s : scans) Type({s, uint8_t(s | 0x80)});
  EXPECT_EQ(Call(0x05, 0x2C7A).al(), 1) << "function 05h finds the ring full too";
  const uint16_t head = m.Peek16(pc::Machine::Bda(pc::bda::kKbdHead));
  EXPECT_EQ(head, pc::bda::kKbdRing) << "the head was not moved by a refused key";
  const Keys got = Drain();
  ASSERT_EQ(got.size(), 15u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i] >> 8, scans[i]);
  }
  // The ring works on after wrapping.
  for (int round = 0; round < 3; ++round) {
    Type({0x1E, 0x9E, 0x30, 0xB0});
    EXPECT_EQ(Drain(), (Keys{0x1E61, 0x3062}));
  }
}

TEST_F(KeyboardFixture, Function05StoresKeysAndReportsFull) {
  EXPECT_EQ(Call(0x05, 0xFFFF).al(), 0);
  pc::Regs peek = Call(0x11);
  EXPECT_FALSE(peek.zf);
  EXPECT_EQ(peek.ax, 0xFFFF);
  EXPECT_EQ(Call(0x10).ax, 0xFFFF);
  EXPECT_TRUE(Call(0x11).zf);
  for (uint16_t i = 1; i <= 15; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Call(0x05, 0x1E00 + i).al(), 0);
  }
  EXPECT_EQ(Call(0x05, 0x1234).al(), 1);
  const Keys got = Drain();
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front(), 0x1E01);
  EXPECT_EQ(got.back(), 0x1E0F);
}

TEST_F(KeyboardFixture, PlainFunctionsTurnTheGreyMarkIntoZero) {
  struct Case {
    uint16_t stored;
    uint16_t plain;  // functions 00h and 01h
  };
  const Case cases[] = {
      {0x48E0, 0x4800}, {0x77E0, 0x7700}, {0xE00D, 0xE00D}, {0x00E0, 0x00E0}, {0x1E61, 0x1E61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Call(0x05, c.stored);
    Call(0x05, c.stored);
    EXPECT_EQ(Call(0x01).ax, c.plain);
    EXPECT_EQ(Call(0x11).ax, c.stored);
    EXPECT_EQ(Call(0x00).ax, c.plain);
    EXPECT_EQ(Call(0x10).ax, c.stored);
    EXPECT_TRUE(Call(0x01).zf);
  }
}

// A host that hands control back to the "test" when the program idles.
struct IdleHost : pc::HostLink {
  std::function<void()> on_idle;
  int calls = 0;
  void Idle() override {
    ++calls;
    if (on_idle) on_idle();
  }
};

TEST_F(KeyboardFixture, WaitingAndPollingCountAsIdle) {
  IdleHost host;
  m.SetHostLink(&host);
  m.idle_threshold = 3;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Call(0x01).zf);
  EXPECT_EQ(host.calls, 3) << "polls 3, 4 and 5 reach the host";
  // Function 00h waits; the host types a key when it is told the program idles.
  host.on_idle = [&] {
    if (kbd->queued() == 0) {
      kbd->PostScan(0x2C);
      kbd->PostScan(0xAC);
    }
  };
  EXPECT_EQ(Call(0x00).ax, 0x2C7A);
  host.calls = 0;
  host.on_idle = nullptr;
  EXPECT_TRUE(Call(0x01).zf);
  EXPECT_TRUE(Call(0x01).zf);
  EXPECT_EQ(host.calls, 0) << "reading the key ended the idle run";
  m.SetHostLink(nullptr);
}

TEST_F(KeyboardFixture, KeysPostedFromAnotherThreadArriveInOrder) {
  const Codes scans = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
  std::thread host([&] {
    for (int round = 0; round < 5; ++round)
      for (uint8_t s : scans) {
        kbd->PostScan(s);
        kbd->PostScan(s | 0x80);
      }
  });
  Keys got;
  while (got.size() < 5 * scans.size()) got.push_back(Call(0x00).ax);
  host.join();
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i] >> 8, scans[i % scans.size()]);
  }
}

// Handlers that take over interrupt 9, as the capture abort hook and the keyboard extension do.
TEST_F(KeyboardFixture, OwnHandlersOnInterrupt9) {
  const pc::Vector bios = m.GetVector(9);
  Codes seen;
  m.SetVector(9, m.MakeVector([&](pc::Regs&) {
    for (int i = 0; i < 10; ++i) seen.push_back(m.In(0x60));
    m.Out(0x20, 0x61);
  }));
  Type({0x1E, 0x9E, 0x2A, 0xAA});
  ASSERT_EQ(seen.size(), 40u);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i], (Codes{0x1E, 0x9E, 0x2A, 0xAA})[i / 10]);
  }
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(Flags(), 0);
  // A handler that looks at the code and chains to the BIOS one.
  seen.clear();
  m.SetVector(9, m.MakeVector([&](pc::Regs& r) {
    seen.push_back(m.In(0x60));
    bios(r);
  }));
  Type({0x1E, 0x9E, 0x30, 0xB0});
  EXPECT_EQ(seen, (Codes{0x1E, 0x9E, 0x30, 0xB0}));
  EXPECT_EQ(Drain(), (Keys{0x1E61, 0x3062}));
  // A handler that swallows the code after an E0 leaves no prefix behind for the BIOS one.
  m.SetVector(9, m.MakeVector([&](pc::Regs& r) {
    if (m.In(0x60) == 0x48) {
      m.Out(0x20, 0x20);
      return;
    }
    bios(r);
  }));
  Type({0xE0, 0x48, 0x1E, 0x9E});
  EXPECT_EQ(Drain(), (Keys{0x1E61}));
  m.SetVector(9, bios);
  EXPECT_EQ(m.pic().isr, 0);
}

TEST_F(KeyboardFixture, MaskedKeyboardHoldsCodesAndStatusShowsTheWaitingByte) {
  m.Out(0x21, 0x02);
  Type({0x1E, 0x9E, 0x30, 0xB0});
  EXPECT_EQ(m.In(0x64) & 0x03, 0x01) << "output buffer full, input buffer empty";
  EXPECT_EQ(m.In(0x60), 0x1E);
  EXPECT_EQ(m.In(0x64) & 0x03, 0x00);
  EXPECT_EQ(kbd->queued(), 3u);
  EXPECT_TRUE(Drain().empty());
  m.Out(0x21, 0x00);
  m.AdvanceVirtual(1000000);
  EXPECT_EQ(Drain(), (Keys{0x1E61, 0x3062}));
  EXPECT_EQ(kbd->queued(), 0u);
}

TEST_F(KeyboardFixture, InsertTogglesAndStillArrives) {
  Type({0x52, 0xD2});
  EXPECT_EQ(Flags(), pc::bda::kInsert);
  Type({0xE0, 0x52, 0xE0, 0xD2});
  EXPECT_EQ(Flags(), 0);
  EXPECT_EQ(Drain(), (Keys{0x5200, 0x52E0}));
}

}  // namespace
