// The graphics line editor waiting for a key on a real-time host: its cursor blinks on, yet
// the CPU halts between the blinks instead of polling every millisecond.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "hosts/host_common.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "rtl/halt.h"
#include "uilib/editor_graphic.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"

namespace {

TEST(GraphicsEditorIdle, TheCursorBlinksWhileTheCpuHaltsBetweenItsFlips) {
  constexpr int kWaitMs = 700;
  std::atomic<bool> editing{false};
  std::atomic<int> polls{0};
  std::atomic<uint64_t> changes_before{0}, changes_after{0};
  std::string text = "abc";
  hosts::HostHooks hooks;
  hooks.loop = [&](hosts::HostSession& s) {
    while (!editing.load() && !s.finished())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pc::Graphics* g = s.machine().Part<pc::Graphics>();
    const int polls0 = polls.load();
    changes_before = g->changes();
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
    changes_after = g->changes();
    polls = polls.load() - polls0;
    pc::Keyboard* kb = s.machine().Part<pc::Keyboard>();
    kb->PostScan(0x1C);  // Enter ends the editing
    kb->PostScan(0x9C);
    s.link().Wake();
    s.WaitFinished(5000);
  };
  pc::Config cfg;
  cfg.printers = {"none", "none", "none"};
  const int code = hosts::RunHosted(
      cfg,
      [&] {
        uilib::MouseInit();
        uilib::InitMessages();
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
        pc::Machine& m = pc::M();
        // Every call of the keyboard service is counted.
        const pc::Vector bios = m.GetVector(0x16);
        m.SetVector(0x16, m.MakeVector([bios, &polls](pc::Regs& r) {
          ++polls;
          bios(r);
        }));
        editing = true;
        uilib::EditLineGraphic(text, 230, 240, 20, 15, 1);
        m.SetVector(0x16, bios);
      },
      nullptr, hooks);
  EXPECT_EQ(code, 0);
  // Four flips in 0.7 s (one every 150 ms), each a line drawn twice in XOR.
  EXPECT_GE(changes_after - changes_before, 3u);
  // Polling every millisecond makes some 700 calls; halting, about 20 (a few per flip).
  EXPECT_LT(polls.load(), 100);
}

}  // namespace
