// The toolbar's level indicators on a real-time host, whose idle CPU halts between its polls
// (hosts::RealTimeLink): they are still refreshed several times a second of machine time. The
// machine runs on a virtual clock so that the refreshes can be timed exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/read_command.h"
#include "hosts/host_common.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "uilib/graphics_screen.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "wavecap/reset.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Notes the time of each read of the input port and answers as the device under it.
struct ReadTimes : pc::PortDevice {
  pc::Machine& m;
  pc::PortDevice* under;
  std::vector<int64_t> times;
  ReadTimes(pc::Machine& m, pc::PortDevice* under) : m(m), under(under) {}
  uint8_t In(uint16_t port) override {
    times.push_back(m.Now());
    return under ? under->In(port) : 0xFF;
  }
  void Out(uint16_t port, uint8_t v) override {
    if (under) under->Out(port, v);
  }
};

// A fresh program's machine on the virtual clock with a window host's parts and its link, as
// the window host sets them up.
struct LinkedMachine {
  std::unique_ptr<pc::Machine> m;
  std::unique_ptr<hosts::RealTimeLink> link;
  LinkedMachine() {
    rtl::ResetRuntime();
    wavecap::ResetAnalyserModules();
    pc::Config cfg;
    cfg.virtual_clock = true;
    cfg.printers = {"none", "none", "none"};
    m = pc::CreateMachine(cfg);
    pc::SetCurrentMachine(m.get());
    hosts::EnsureHostParts(*m, cfg);
    link = std::make_unique<hosts::RealTimeLink>(*m);
    m->SetHostLink(link.get());
  }
};

TEST(IdleLevels, TheLevelIndicatorsAreRefreshedFiveTimesASecondWhileTheCpuHalts) {
  LinkedMachine linked;
  auto& m = linked.m;
  const uint16_t port = analyser::Analyser().hw.InputPort;
  ReadTimes reads(*m, m->DeviceAt(port));
  m->MapPorts(port, port, &reads);

  // Esc and Enter (Quit) at 3 s.
  const int64_t end = 3000 * kMs;
  bool pressed = false;
  m->AddServiceHook([&] {
    if (pressed) return;
    if (m->Now() < end) {
      m->ScheduleAt(end);
      return;
    }
    pressed = true;
    for (uint8_t c : {0x01, 0x81, 0x1C, 0x9C}) m->Part<pc::Keyboard>()->PostScan(c);
  });
  m->ScheduleAt(end);

  int code = -1;
  int64_t waiting_from = -1;
  const int exit_code = rtl::RunProgram([&] {
    uilib::MouseInit();
    uilib::InitMessages();
    uilib::InitGraphics();
    uilib::MouseStartGraphicsScreen();
    display::DrawMainScreen();
    reads.times.clear();
    waiting_from = m->Now();
    code = display::ReadCommand();
    uilib::CloseGraphics();
  });
  m->SetHostLink(nullptr);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(code, 14);
  ASSERT_GE(waiting_from, 0);
  ASSERT_GE(m->Now(), end) << "ReadCommand returned before the keys";

  // At least five refreshes in each second of the wait, none more than 0.2 s after the last.
  std::vector<int64_t> t = reads.times;
  t.erase(std::remove_if(t.begin(), t.end(), [&](int64_t x) { return x > end; }), t.end());
  ASSERT_FALSE(t.empty());
  EXPECT_GE(static_cast<int64_t>(t.size()), 5 * (end - waiting_from) / (1000 * kMs));
  int64_t last = waiting_from, worst = 0;
  for (int64_t x : t) {
    worst = std::max(worst, x - last);
    last = x;
  }
  worst = std::max(worst, end - last);
  EXPECT_LE(worst, 200 * kMs);
  pc::SetCurrentMachine(nullptr);
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
}

// The input port of the next test: a byte that the test sets, and at each read the count of
// changes of the graphics screen so far.
struct SteadyInput : pc::PortDevice {
  uint8_t value = 0;
  std::vector<uint64_t> changes_at_read;
  uint8_t In(uint16_t) override {
    const pc::Graphics* g = uilib::Gfx();
    changes_at_read.push_back(g ? g->changes() : 0);
    return value;
  }
  void Out(uint16_t, uint8_t) override {}
};

// While the input stays as it is, the refreshes read the port but draw nothing (so a window
// host has no picture to redo ten times a second); a change of any channel is painted at the
// next refresh, and the channel panel drawn again gets its indicators back.
TEST(IdleLevels, ASteadyInputLeavesTheScreenAsItIsAndAChangeIsPaintedAtTheNextRefresh) {
  struct Case {
    const char* name;
    uint8_t before, after;  // the input byte in the first and in the second half of the wait
    bool panel_again;       // the channel panel is drawn again at the change
  };
  const Case cases[] = {
      {"all high, then channel 1 low", 0x00, 0x40, false},
      {"channels 2 and 4 low, then steady with other bits changing", 0x28, 0xAF, false},
      {"steady, the panel drawn again", 0x10, 0x10, true},
  };
  constexpr int64_t kHalf = 1500 * kMs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedMachine linked;
    auto& m = linked.m;
    SteadyInput input;
    input.value = c.before;
    const uint16_t port = analyser::Analyser().hw.InputPort;
    m->MapPorts(port, port, &input);

    // At 1.5 s the input changes (the panel may be drawn again); Esc and Enter (Quit) at 3 s.
    int step = 0;
    size_t reads_before_change = 0;
    uint64_t changes_at_change = 0;
    m->AddServiceHook([&] {
      const int64_t at = step == 0 ? kHalf : 2 * kHalf;
      if (step > 1) return;
      if (m->Now() < at) {
        m->ScheduleAt(at);
        return;
      }
      if (step++ == 0) {
        input.value = c.after;
        reads_before_change = input.changes_at_read.size();
        if (c.panel_again) display::DrawChannelPanel();
        changes_at_change = uilib::Gfx()->changes();
        return;
      }
      for (uint8_t k : {0x01, 0x81, 0x1C, 0x9C}) m->Part<pc::Keyboard>()->PostScan(k);
    });
    m->ScheduleAt(kHalf);

    int code = -1;
    std::array<int, 5> shown_after{};
    const int exit_code = rtl::RunProgram([&] {
      uilib::MouseInit();
      uilib::InitMessages();
      uilib::InitGraphics();
      uilib::MouseStartGraphicsScreen();
      display::DrawMainScreen();
      code = display::ReadCommand();
      for (int i = 1; i <= 4; ++i) shown_after[i] = uilib::Gfx()->GetPixel(30 * i + 55, 35);
      uilib::CloseGraphics();
    });
    m->SetHostLink(nullptr);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(code, 14);
    const std::vector<uint64_t>& at = input.changes_at_read;
    // Still five refreshes a second in each half.
    ASSERT_GE(reads_before_change, 7u);
    ASSERT_GE(at.size() - reads_before_change, 7u);
    // From the second refresh on (the first one paints), nothing is drawn before the change...
    EXPECT_EQ(at[1], at[reads_before_change - 1]);
    // ...and after it, one refresh paints and the others draw nothing.
    const size_t first_after = reads_before_change;
    EXPECT_EQ(at[first_after], changes_at_change);
    if ((c.before & 0x78) != (c.after & 0x78) || c.panel_again)
      EXPECT_GT(at[first_after + 1], at[first_after]) << "the change was not painted";
    else
      EXPECT_EQ(at[first_after + 1], at[first_after]) << "a steady input was painted";
    EXPECT_EQ(at[first_after + 1], at.back());
    // The indicators show the levels of the input at the end: yellow (14) for a clear bit.
    for (int i = 1; i <= 4; ++i) {
      const bool high = (c.after & analyser::kChannelMask[i]) == 0;
      EXPECT_EQ(shown_after[i], high ? 14 : 0) << "channel " << i;
    }
    pc::SetCurrentMachine(nullptr);
    rtl::ResetRuntime();
    wavecap::ResetAnalyserModules();
  }
}

}  // namespace
