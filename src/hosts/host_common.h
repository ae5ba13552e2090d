// What the window host and the terminal host share: the program runs on a second thread (the
// "CPU") on a real-clock machine while the host's event loop runs on the calling thread.
//
// Only input events (Keyboard::PostScan, Mouse::Post), the video memory and framebuffer
// (atomics with change counters) and the speaker state cross between the threads. The host
// ends a running program by asking the CPU thread to Halt: at the program's next wait for
// input, or, for a program that keeps busy, at its next check point after a short grace.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
struct PointerView;
class Video;
}  // namespace pc

namespace hosts {

// The text screen as a host shows it: 80x25 cells, each character + attribute * 256.
struct TextScreen {
  static constexpr int kCols = 80, kRows = 25;
  uint16_t cells[kCols * kRows] = {};
  // The text cursor: shown at (row, col) from 0 when visible, scan lines first..last of 16.
  bool cursor_visible = false;
  int cursor_row = 0, cursor_col = 0;
  int cursor_first = 14, cursor_last = 15;
  bool mono = false;  // monochrome attributes (video mode 7)
  bool operator==(const TextScreen&) const = default;
};

// Copies the text page, the cursor and the mode from the video part (any thread).
void SnapshotText(const pc::Video& video, TextScreen& out);

// Shows the mouse pointer over a text screen: the cell under it becomes (cell AND screen mask)
// XOR cursor mask, when the pointer is visible and the screen in a text mode.
void ApplyTextPointer(TextScreen& screen, const pc::PointerView& pointer);

// The colours an attribute shows in: palette indices, blinking, underlined (monochrome).
struct CellLook {
  uint8_t fg = 7, bg = 0;
  bool blink = false, underline = false;
  bool operator==(const CellLook&) const = default;
};
CellLook LookOf(uint8_t attr, bool mono);

// Builds the machine a host runs the program on (tests hand in their own).
using MachineFactory = std::function<std::unique_ptr<pc::Machine>(const pc::Config&)>;

// Attaches the parts a host talks to (keyboard, video, graphics, mouse, speaker) when the
// machine builder has not.
void EnsureHostParts(pc::Machine& m, const pc::Config& cfg);

// The host link of the real-time hosts. An idle program halts in Machine::IdleWait until
// input comes (the hosts raise the pending word), the next timed event is due (the tick wakes
// it 18.2 times a second) or kMaxWaitNs have passed, so a program waiting for a key costs
// almost no CPU. A loop that counts its polls counts the waits too (Machine::WaitedPolls).
class RealTimeLink : public pc::HostLink {
 public:
  // The longest one idle wait blocks: 2000 polls' worth (Machine::kIdlePollNs each), so the
  // toolbar, which refreshes its level indicators every 2000 polls, does so at least ten times
  // a second even when no tick comes.
  static constexpr int64_t kMaxWaitNs = 100'000'000;
  static constexpr int64_t kEndGraceNs = 300'000'000;

  explicit RealTimeLink(pc::Machine& m);
  // CPU thread: the program waits for input.
  void Idle() override;
  // CPU thread: every halt of the CPU (the input poll's, a timed wait's) marks it halted.
  void HaltBegins() override;
  void HaltEnds() override;
  // Any thread: input arrived (raises the pending word, which wakes a waiting program).
  void Wake();
  // Any thread: the CPU is halted in an idle wait, so nothing on the screen changes until it
  // wakes. Set after the program's last change of the screen (release), so a host that sees it
  // set sees the change counters of that change too.
  bool halted() const { return halted_.load(std::memory_order_acquire); }
  // Called on the CPU thread each time it halts, after the program's changes of the screen (a
  // host whose event loop sleeps while the CPU is halted wakes it here to show them). Set
  // before the program starts.
  void SetOnHalt(std::function<void()> fn) { on_halt_ = std::move(fn); }
  // Any thread: end the program with this exit code (its exit procedures run).
  void RequestEnd(int code);
  bool end_requested() const { return end_.load(std::memory_order_relaxed); }
  // CPU thread, at every service pass: a busy program is ended once the grace has passed.
  void CheckEnd();

 private:
  struct State {
    bool halting = false;  // Halt was raised already (exit procedures may still poll)
  };
  [[noreturn]] void HaltNow();

  pc::Machine& m_;
  State s_;  // CPU thread only
  std::atomic<bool> halted_{false};
  std::function<void()> on_halt_;
  std::atomic<bool> end_{false};
  std::atomic<int> end_code_{0};
  std::atomic<int64_t> end_at_ns_{0};
};

// One program running on its CPU thread, as the host's event loop sees it.
struct HostHooks;

class HostSession {
 public:
  pc::Machine& machine() { return *m_; }
  RealTimeLink& link() { return *link_; }
  const pc::Config& config() const { return cfg_; }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits until the program has ended or timeout_ms passed; true when it has ended.
  bool WaitFinished(int64_t timeout_ms);

 private:
  friend int RunHosted(const pc::Config&, std::function<void()>, const MachineFactory&,
                       const HostHooks&);
  pc::Config cfg_;
  std::unique_ptr<pc::Machine> m_;
  std::unique_ptr<RealTimeLink> link_;
  std::atomic<bool> finished_{false};
  int exit_code_ = 0;
  std::string error_;
  std::mutex mu_;
  std::condition_variable cv_;
};

// What a host plugs into RunHosted.
struct HostHooks {
  // Before the program starts, on this thread (add service hooks here).
  std::function<void(HostSession&)> prepare;
  // The event loop; returns when the program has finished or the host wants it to end.
  std::function<void(HostSession&)> loop;
  // Once the program has ended, before anything is written to stderr (put the terminal back).
  std::function<void()> restore;
  // On the CPU thread when the program has ended, so that a loop asleep wakes to return.
  std::function<void()> ended;
};

// The program's main with an exit procedure registered before the program's own, so that it
// runs after them: the printer sinks are flushed and closed at every end of the program, and a
// print job leaves when the program ends, not when the machine goes. A run in which a print
// job failed ends with exit code 1 where it would have ended with 0.
std::function<void()> WithPrinterClose(std::function<void()> main);

// Writes on stderr the print jobs of the run that failed and the print commands still running
// at its end, one line each ("wavecap: the print failed: LPT1: ..."); nothing when all went well.
void ReportPrinters(pc::Machine& m);

// Builds a real-clock machine, runs main on the CPU thread through rtl::RunProgram and the
// host's loop on this thread, and returns the program's exit code. When the loop returns with
// the program still running, the program is asked to end and waited for. An exception that
// escaped the program is reported on stderr and gives exit code 255. A program that does not
// end within a few seconds of being asked cannot be stopped safely: after `restore` and a
// message the process ends with exit code 255.
int RunHosted(const pc::Config& cfg, std::function<void()> main, const MachineFactory& make,
              const HostHooks& hooks);

}  // namespace hosts
