/*
 * Checks the analyser's hardware layer against a simulated PC: port input and output, the timer
 * tick counter, the keyboard abort of a capture and the flushing of typed keys. The tests prepare
 * the machine through the fixture, call the analyser's functions and compare port log, interrupt
 * vectors, interrupt mask and BIOS data with exact values. Durations are measured on the machine's
 * own clock in nanoseconds. Installing and removing the counter, like arming and disarming the
 * abort, go in pairs, because the second call puts the earlier state back.
 */
#include "analyser/hardware.h"

#include <gtest/gtest.h>

#include "analyser/hooks_fixture.h"
#include "pc/probe.h"

namespace {

using acqtest::Codes;
using analyser::Analyser;
using pc::PortAccess;

struct HardwareTest : acqtest::HooksFixture {};

TEST_F(HardwareTest, InputAndOutputGoToTheConfiguredPorts) {
  pc::SimProbe& probe = *m->Part<pc::SimProbe>();
  for (int ch = 1; ch <= 4; ++ch) probe.SetChannel(ch, {pc::ChannelSignal::Kind::Low});
  probe.SetOtherBits(0x85);
  const size_t from = m->port_log.size();
  // With all four channels low, bits 3 to 6 read as ones: 120 is 0x78, and 0x85 | 0x78 gives the
  // 0xFD expected in the log below.
  EXPECT_EQ(analyser::ReadInputPort(), 0x85 | 120);
  analyser::WritePort(628, 63);
  EXPECT_EQ(probe.output(), 63);
  // The port is changed between two reads to show that each read takes the current setting.
  Analyser().hw.InputPort = 889;
  analyser::ReadInputPort();
  const std::vector<PortAccess> want = {{false, 629, 0xFD}, {true, 628, 63}, {false, 889, 0xFF}};
  EXPECT_EQ(Log(from, {628, 629, 889}), want);
}

TEST_F(HardwareTest, TickCounterCountsTicksModulo256AndDoesNotChain) {
  struct Case {
    uint8_t start;
    int ticks;
    uint8_t expected;
  };
  // The last case wraps: 250 + 10 = 260, which leaves 4 in a byte.
  const Case cases[] = {{0, 1, 1}, {0, 11, 11}, {250, 10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << int(c.start) << ", ticks " << c.ticks);
    // gtest runs SetUp once per test, not once per case, so the loop calls it again to start each
    // case afresh.
    SetUp();
    int previous_calls = 0;
    // Counts its own calls: none may come while the counter is installed, and exactly one from the
    // single tick after its removal.
    const pc::Vector previous = m->MakeVector([&](pc::Regs&) { ++previous_calls; });
    m->SetVector(0x1C, previous);
    analyser::SetTickCount(c.start);
    analyser::InstallTickCounter();
    // The extra 1000 ns carry the clock just past the last tick wanted, far short of the next one.
    m->AdvanceVirtual(pc::TickTimeNs(c.ticks) + 1000);
    EXPECT_EQ(analyser::TickCount(), c.expected);
    EXPECT_EQ(previous_calls, 0);
    analyser::RemoveTickCounter();
    EXPECT_TRUE(m->GetVector(0x1C) == previous);
    m->AdvanceVirtual(pc::TickTimeNs(1) + 1000);
    EXPECT_EQ(analyser::TickCount(), c.expected);
    EXPECT_EQ(previous_calls, 1);
  }
}

// A keyboard controller whose status says "input buffer full" for its first `busy` reads.
struct BusyController : pc::PortDevice {
  int busy;
  explicit BusyController(int n) : busy(n) {}
  uint8_t In(uint16_t port) override {
    if (port != 0x64) return 0x5A;
    // With busy = 3 the status reads give 2, 2, 2 and then 0 from there on.
    return busy-- > 0 ? 0x02 : 0x00;
  }
  void Out(uint16_t, uint8_t) override {}
};

TEST_F(HardwareTest, ArmingDrainsTheControllerWaitsAndOpensOnlyTheKeyboardIrq) {
  BusyController ctl(3);
  m->MapPorts(0x60, 0x60, &ctl);
  m->MapPorts(0x64, 0x64, &ctl);
  // 0xB8 leaves IRQ 0 and IRQ 1 open, among others; arming must replace it with 0xFD, where only
  // bit 1, the keyboard, is clear.
  m->pic().imr = 0xB8;
  const size_t from = m->port_log.size();
  const int64_t t0 = m->Now();
  analyser::ArmCaptureAbort();
  EXPECT_GE(m->Now() - t0, 200'000'000);
  EXPECT_LT(m->Now() - t0, 201'000'000);
  // Each busy status is followed by a read that discards the data byte. The fourth status ends the
  // draining, and only then is the mask read and replaced.
  const std::vector<PortAccess> want = {
      {false, 0x64, 0x02}, {false, 0x60, 0x5A}, {false, 0x64, 0x02},
      {false, 0x60, 0x5A}, {false, 0x64, 0x02}, {false, 0x60, 0x5A},
      {false, 0x64, 0x00}, {false, 0x21, 0xB8}, {true, 0x21, 0xFD}};
  EXPECT_EQ(Log(from, {0x21, 0x60, 0x64}), want);  // the timer's ticks go on during the wait
  EXPECT_TRUE(m->interrupts_enabled());
  analyser::DisarmCaptureAbort();
}

// Arming for a capture lets the keyboard settle only as long as it needs: not at all with no
// key down and nothing on its way, else until the keys down are released (the releases go to
// the BIOS handler, not to the abort), at most 200 ms. Then the next key aborts.
TEST_F(HardwareTest, ArmingForACaptureWaitsForTheKeysDownAndNoLonger) {
  constexpr int64_t kMs = 1'000'000;
  struct Case {
    const char* what;
    Codes typed;   // passed on to the BIOS before arming
    Codes posted;  // posted just before arming, still on their way
    Codes later;   // posted `after_ns` after arming began ({}: none)
    int64_t after_ns;
    int64_t least_ns, most_ns;  // the time arming takes
  };
  const Case cases[] = {
      {"no key down", {0x1F, 0x9F}, {}, {}, 0, 0, kMs / 10},
      {"a press and its release still on their way", {}, {0x1F, 0x9F}, {}, 0, 0, 2 * kMs},
      {"the key that started it released 30 ms later",
       {0x1F},
       {},
       {0x9F},
       30 * kMs,
       30 * kMs,
       32 * kMs},
      {"a grey key released 10 ms later",
       {0xE0, 0x48},
       {},
       {0xE0, 0xC8},
       10 * kMs,
       10 * kMs,
       12 * kMs},
      {"two keys down, one released 5 ms later",
       {0x2A, 0x1F},
       {},
       {0x9F},
       5 * kMs,
       200 * kMs,
       201 * kMs},  // the Shift stays down: the bound ends the wait
      {"a key held longer than the bound", {0x1F}, {}, {}, 0, 200 * kMs, 201 * kMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Type(c.typed);
    for (uint8_t code : c.posted) m->Part<pc::Keyboard>()->PostScan(code);
    // INT64_MAX stands for "nothing to post", both for cases without later codes and once the
    // codes have gone out, so the hook posts them at most once.
    int64_t later_at = c.later.empty() ? INT64_MAX : m->Now() + c.after_ns;
    m->AddServiceHook([this, &c, &later_at] {
      // The hook may be called before its time; it then asks to be called again when the codes are
      // due.
      if (m->Now() < later_at) {
        if (later_at != INT64_MAX) m->ScheduleAt(later_at);
        return;
      }
      for (uint8_t code : c.later) m->Part<pc::Keyboard>()->PostScan(code);
      later_at = INT64_MAX;
    });
    m->ScheduleAt(later_at);
    // An abort would overwrite this index with kAbortSentinel, so finding 300 after arming proves
    // that no release reached the abort handler.
    analyser::SetSampleIndex(300);
    const int64_t t0 = m->Now();
    analyser::ArmCaptureAbort(analyser::ArmSettle::UntilQuiet);
    const int64_t took = m->Now() - t0;
    EXPECT_GE(took, c.least_ns);
    EXPECT_LT(took, c.most_ns);
    // Only the first case has so tight a bound: with the keyboard quiet, arming must not look even
    // once.
    if (c.most_ns <= kMs / 10) {
      EXPECT_EQ(analyser::Hardware().SettleLooks, 0);
    }
    EXPECT_TRUE(analyser::Hardware().AbortArmed);
    EXPECT_EQ(m->pic().imr, 0xFD);
    EXPECT_EQ(analyser::SampleIndex(), 300) << "a release aborted the capture";
    EXPECT_FALSE(uilib::Lib().Escaped);
    Type({0x1E});
    EXPECT_EQ(analyser::SampleIndex(), analyser::kAbortSentinel);
    analyser::DisarmCaptureAbort();
  }
}

TEST_F(HardwareTest, AnyKeyEventAbortsSwallowsTheKeyAndTheMaskComesBackExactly) {
  struct Case {
    const char* what;
    Codes codes;
  };
  const Case cases[] = {
      {"key press a", {0x1E}}, {"key release a", {0x9E}}, {"left Shift alone", {0x2A}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ": " << acqtest::Hex(c.codes));
    SetUp();
    m->pic().imr = 0xB8;
    const pc::Vector bios9 = m->GetVector(9);
    analyser::SetSampleIndex(300);
    analyser::ArmCaptureAbort();
    const uint32_t ticks = m->Peek32(pc::Machine::Bda(pc::bda::kTickCount));
    // Some 18 ticks would fall due in this second, yet the BIOS count must stand still.
    m->AdvanceVirtual(1'000'000'000);  // a second armed: the timer is masked
    EXPECT_EQ(m->Peek32(pc::Machine::Bda(pc::bda::kTickCount)), ticks);
    EXPECT_EQ(analyser::SampleIndex(), 300);
    EXPECT_FALSE(uilib::Lib().Escaped);

    const size_t from = m->port_log.size();
    Type(c.codes);
    EXPECT_EQ(analyser::SampleIndex(), analyser::kAbortSentinel);
    EXPECT_TRUE(uilib::Lib().Escaped);
    EXPECT_TRUE(BufferedKeys().empty());
    // The left Shift case would set a flag here if the key had also reached the BIOS handler.
    EXPECT_EQ(m->Peek8(pc::Machine::Bda(pc::bda::kShiftFlags)), 0);
    // The abort handler reads the scan code ten times, then sends 0x61, the specific end of
    // interrupt for IRQ 1 (0x60 + 1). Ports 21h and 64h must stay untouched.
    std::vector<PortAccess> want(10, PortAccess{false, 0x60, c.codes[0]});
    want.push_back({true, 0x20, 0x61});
    EXPECT_EQ(Log(from, {0x20, 0x21, 0x60, 0x64}), want);

    analyser::DisarmCaptureAbort();
    EXPECT_EQ(m->pic().imr, 0xB8);
    EXPECT_TRUE(m->GetVector(9) == bios9);
    Type({0x1E, 0x9E});  // the BIOS handler gets keys again
    // Only the press stores a key: scan code 0x1E in the high byte, ASCII 0x61 in the low one.
    EXPECT_EQ(BufferedKeys(), std::vector<uint16_t>{0x1E61});
  }
}

TEST_F(HardwareTest, FlushKeysBiosEmptiesTheBufferAndKeepsAnExtendedKeysSecondByte) {
  struct Case {
    std::vector<uint16_t> keys;
    int pending;
  };
  // A zero low byte marks an extended key: flushing 0x4800 leaves its scan code 0x48 pending,
  // while -1 means nothing is pending.
  const Case cases[] = {{{}, -1}, {{0x1E61, 0x3062}, -1}, {{0x1E61, 0x4800}, 0x48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, pending " << c.pending);
    SetUp();
    for (uint16_t k : c.keys) ASSERT_TRUE(m->Part<pc::Keyboard>()->StoreKey(k));
    // Each key takes two bytes in the ring, so two keys put the tail 4 past its start.
    EXPECT_EQ(analyser::KeyboardBufferTail(), pc::bda::kKbdRing + 2 * c.keys.size());
    analyser::FlushKeysBios();
    EXPECT_TRUE(BufferedKeys().empty());
    EXPECT_EQ(uilib::TextScreen().pending_scan, c.pending);
  }
}

}  // namespace
