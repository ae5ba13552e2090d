// The toolbar's level indicators on a real-time host, whose idle CPU halts between its polls
// (hosts::RealTimeLink): they are still refreshed several times a second of machine time. The
// machine runs on a virtual clock so that the refreshes can be timed exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/read_command.h"
#include "hosts/host_common.h"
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

TEST(IdleLevels, TheLevelIndicatorsAreRefreshedFiveTimesASecondWhileTheCpuHalts) {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
  pc::Config cfg;
  cfg.virtual_clock = true;
  cfg.printers = {"none", "none", "none"};
  auto m = pc::CreateMachine(cfg);
  pc::SetCurrentMachine(m.get());
  hosts::EnsureHostParts(*m, cfg);
  hosts::RealTimeLink link(*m);
  m->SetHostLink(&link);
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

}  // namespace
