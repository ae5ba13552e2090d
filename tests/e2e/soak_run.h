// The soak: many captures and redraws in a row, and many open/close cycles of every box and
// window of the library, on the virtual clock. The test runs a short soak, bench/bench_soak.cpp
// the long one. Each reports the heap budget in use and the process's resident memory before
// and after (after a warm-up round, so that what the allocator keeps once is not counted).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "acquisition/capture.h"
#include "acquisition/command_loop.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "display/traces.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/editor_graphic.h"
#include "uilib/editors.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace e2e::soak {

namespace fs = std::filesystem;

struct Result {
  int rounds = 0;
  size_t heap_before = 0, heap_after = 0;  // heap budget in use
  long rss_before_kb = 0, rss_after_kb = 0;
  std::string problem;  // empty when every round did what it should
};

// Resident memory of this process in KiB.
inline long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A fresh temporary directory for drive C:, removed with the object.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "wc_soak_XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  pc::Config Config() const {
    pc::Config cfg;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    return cfg;
  }
};

// `rounds` captures of the simulated probe, each drawn from its file as the command loop
// shows a new capture (from sample 254 at zoom 2).
inline Result CapturesAndRedraws(int rounds) {
  Result r;
  Scratch scratch;
  auto m = pc::CreateMachine(scratch.Config());
  if (!m->Part<pc::Dos>()) pc::AttachDos(*m, scratch.Config());
  rtl::ResetHeap();
  uilib::InitGraphics();
  analyser::AnalyserState& a = analyser::Analyser();
  a.cal.PortReadsPerMicrosecond = 0.8;
  a.cal.DelayStepsPerMicrosecond = 100.0;
  a.acq.SampleCount = 1000;
  a.acq.Timebase = 2.0;
  const auto one = [&]() -> bool {
    uilib::Lib().Escaped = false;
    acquisition::Capture();
    if (uilib::Lib().Escaped) return false;
    display::DrawTraces("log_data", 254, 2);
    return !display::TraceView().read_failed && display::TraceView().samples_drawn > 0;
  };
  for (int i = 0; i < 3; ++i) one();  // warm-up
  r.heap_before = rtl::HeapUsed();
  r.rss_before_kb = ResidentKb();
  for (; r.rounds < rounds; ++r.rounds)
    if (!one()) {
      r.problem = "capture " + std::to_string(r.rounds) + " was aborted or not drawn";
      break;
    }
  r.heap_after = rtl::HeapUsed();
  r.rss_after_kb = ResidentKb();
  uilib::ResetGraphicsScreen();
  acquisition::ResetCapture();
  return r;
}

// One round of every box and window: text windows and boxes, the message boxes, a line
// editor, the list chooser and the help viewer in text mode; then, on the graphics screen, a
// graphics window, the notice box, the input box, the list chooser and the help viewer. It
// waits for the keys kBoxRoundKeys, the first with nothing open.
inline void BoxRound(const std::string& help) {
  uilib::ReadKey();  // between two rounds nothing is open
  uilib::LibState& lib = uilib::Lib();
  const bool graphics = uilib::GraphicsScreen().open;
  if (!graphics) {
    uilib::OpenWindow(10, 5, 70, 20, 1, "< Soak >");
    uilib::OpenBox(20, 8, 60, 14, 1, "< Box >");
    uilib::CloseBox();
    std::string text(20, ' ');
    lib.Escaped = false;
    uilib::EditLine(text, 2, 2, 20, 0, 7, 7, 0);  // Enter
    uilib::CloseWindow();
  } else {
    uilib::OpenGraphWindow(100, 100, 500, 300, 7, "< Soak >");
    uilib::CloseGraphWindow();
    std::string text(20, ' ');
    lib.Escaped = false;
    uilib::InputBox(text, "< Soak >");  // Enter
  }
  lib.Escaped = false;
  uilib::InfoBox("< Info >", "a line", "another line");  // Enter
  // The entries are charged to the heap budget; the caller gives them back, as the file
  // chooser does.
  const rtl::HeapMark mark = rtl::Mark();
  for (int i = 1; i <= 30; ++i) uilib::SetPickItem(i, "entry " + std::to_string(i));
  uilib::Pick().PickCount = 30;
  lib.Escaped = false;
  graphics ? uilib::PickList("< List >") : uilib::PickListText("< List >");  // Enter
  rtl::Release(mark);
  lib.Escaped = false;
  graphics ? uilib::ShowHelpGraphics(help) : uilib::ShowHelp(help, 1, 7);  // Esc
  lib.Escaped = false;
}
// The keys one BoxRound waits for, in order.
inline const char* const kBoxRoundKeys[] = {"Space", "Enter", "Enter", "Enter", "Esc"};

// `rounds` box rounds in text mode, then `rounds` on the graphics screen, on the headless host.
inline Result BoxesAndWindows(int rounds) {
  Result r;
  Scratch scratch;
  {
    std::ofstream help(scratch.dir / "SOAK.HLP", std::ios::binary);
    for (int i = 0; i < 60; ++i) {
      std::string line = "help line " + std::to_string(i);
      line.resize(72, ' ');
      help << static_cast<char>(72) << line;
    }
  }
  hosts::Headless h(scratch.Config());
  if (!h.machine().Part<pc::Dos>()) pc::AttachDos(h.machine(), scratch.Config());
  int done = 0;
  size_t heap_start = 0;
  h.Start([&] {
    uilib::ResetWindowStack();
    rtl::ResetHeap();
    uilib::ResetLib();
    uilib::ResetTextScreen();
    uilib::ResetMouse();
    uilib::InitWindows();
    uilib::InitMessages();
    uilib::MouseInit();
    heap_start = rtl::HeapUsed();
    for (;;) {
      BoxRound("SOAK.HLP");
      ++done;
      if (done == rounds) {
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
      }
      if (done == 2 * rounds) break;
    }
    uilib::CloseGraphics();
  });
  const auto round = [&] {
    for (const char* k : kBoxRoundKeys) {
      h.Key(k);
      if (!h.RunUntilIdle()) return false;
    }
    return true;
  };
  // Warm-up: one round in each mode before the measured ones.
  for (int i = 0; i < 2 && r.problem.empty(); ++i) {
    if (!round()) r.problem = "a warm-up round did not end";
  }
  r.heap_before = rtl::HeapUsed();
  r.rss_before_kb = ResidentKb();
  while (r.problem.empty() && !h.Finished()) {
    const int before = done;
    if (!round() || (done == before && !h.Finished()))
      r.problem = "round " + std::to_string(done) + " did not end: " + h.ScreenText();
    if (uilib::OpenWindowCount() != 0 || uilib::GraphWindowDepth() != 0)
      r.problem = "a window stayed open after round " + std::to_string(done);
    ++r.rounds;
  }
  r.heap_after = rtl::HeapUsed();
  r.rss_after_kb = ResidentKb();
  if (r.problem.empty() && r.heap_after != heap_start)
    r.problem = "the heap holds " + std::to_string(r.heap_after - heap_start) +
                " bytes more than at the start";
  h.Finish();
  uilib::ResetWindowStack();
  uilib::ResetGraphicsScreen();
  rtl::ResetHeap();
  return r;
}

}  // namespace e2e::soak
