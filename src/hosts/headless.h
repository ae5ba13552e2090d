// The headless host: a virtual-clock machine whose program runs on a CPU thread while a test
// or a script drives it step by step.
//
// The two threads take turns: while the test thread looks at the screen or queues input, the
// CPU thread is blocked, and while the program runs the test thread waits. The CPU thread
// hands control back when the program waits for input (HostLink::Idle, or HostLink::Measuring
// while it measures live signals until a key comes), when a run's time limit is reached, or
// when the program ends.
//
// Input is queued and handed to the program one key or mouse event at a time: the first at
// once when the program resumes (so a busy program's keyboard hook sees it), each further one
// when the program polls for input again, as a person types into a program that is ready.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {
class Keyboard;
class Mouse;
class Video;
}  // namespace pc

namespace hosts {

class Headless : public pc::HostLink {
 public:
  static constexpr int64_t kDefaultLimitMs = 60000;  // virtual time a run may take at most
  static constexpr int kText = 25, kColumns = 80;

  // Builds the machine (always under the virtual clock) and makes it the current machine.
  explicit Headless(pc::Config cfg = {});
  ~Headless() override;  // Finish()
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  pc::Machine& machine() { return *m_; }

  // ---- running (test thread) ---------------------------------------------------------------
  // Starts main on the CPU thread (through rtl::RunProgram) and runs it until it first waits
  // for input or ends. False when max_virtual_ms passed with the program still busy.
  bool Start(std::function<void()> main, int64_t max_virtual_ms = kDefaultLimitMs);
  // Resumes until the program waits for input again or ends; false on the time limit.
  bool RunUntilIdle(int64_t max_virtual_ms = kDefaultLimitMs);
  // Resumes for ms of virtual time: a waiting program keeps polling while the clock moves
  // on (1 ms per poll); stops at the first poll at or after the target time, or at the target
  // time itself when the program is busy. A program that measures while it waits runs on its
  // own time, as a busy one.
  void Wait(int64_t ms);
  // End of input: input still queued is read first (RunUntilIdle); a program still running
  // then is ended with rtl::Halt(0) from inside its wait for input (exit procedures run) and
  // the CPU thread is joined. Returns the exit code.
  int Finish();

  bool Started() const { return started_; }
  bool Finished() const { return finished_; }
  // The program's exit code once it has ended, -1 before.
  int ExitCode() const { return finished_ ? exit_code_ : -1; }
  // The program was still running when the input ended (Finish ended it).
  bool ended_by_input_end() const { return ended_by_input_end_; }
  // The last run stopped on its time limit with the program busy.
  bool timed_out() const { return timed_out_; }
  // The program runs busy with the keyboard's interrupt as the only one it left open and no
  // key on its way: it waits for a key through its keyboard hook (a capture waiting for its
  // trigger, a measurement waiting for an edge), and the next key reaches it at once.
  bool WaitsForKeyInterrupt() const;
  // What an exception other than Halt/RunError that escaped the program said (exit code 255).
  const std::string& error() const { return error_; }

  // ---- input (test thread; takes effect when the program runs) ------------------------------
  // A key by name (see key_names.h); throws std::invalid_argument for an unknown name.
  void Key(std::string_view name);
  // Types each character; throws std::invalid_argument for one that has no key.
  void Type(std::string_view text);
  // The mouse at driver position (x, y) with these buttons (bit 0 left, bit 1 right).
  void Mouse(int x, int y, int buttons);
  // Input items not yet handed to the program.
  size_t QueuedInput() const { return input_.size(); }

  // ---- the screen (test thread, between runs) -----------------------------------------------
  // The text page: 25 lines of 80 characters as UTF-8, joined by '\n'.
  std::string ScreenText() const;
  // One line (row 1..25) as UTF-8; empty outside the screen.
  std::string Line(int row) const;
  // Character and attribute at column 1..80, row 1..25 (the system's own numbering); 0 outside.
  uint8_t CharAt(int col, int row) const;
  uint8_t AttrAt(int col, int row) const;
  // The UTF-8 text appears on the text screen (within a line unless it holds '\n').
  bool ScreenContains(std::string_view text) const;
  // What a script's expect reads is the screen the video mode shows: the text page, or in the
  // graphics mode the texts the program drew there that still show (pc::Graphics::ShownTexts).
  bool ShowsGraphics() const;
  // The UTF-8 text appears on the screen shown: on the text page as ScreenContains, on the
  // graphics screen within one of the texts that show.
  bool ShownContains(std::string_view text) const;
  // The screen shown, compactly, for a message: its name ("text screen", "graphics screen")
  // and what it holds, one line each: the text page's lines that are not blank (blanks at
  // their end cut, each after its row number), or the texts that show with the position of
  // their box ("x,y: TEXT", vertical ones marked "(up)"), top to bottom.
  std::string ShownName() const;
  std::string ShownSummary() const;
  // The screen as PNG (text or graphics by the video mode).
  bool Snap(const std::string& path);

  // ---- HostLink (CPU thread) ------------------------------------------------------------------
  void Idle() override;
  void Measuring() override;

 private:
  enum class Mode { UntilIdle, Wait };
  struct Input {
    std::vector<uint8_t> scan;  // scan codes of one key press
    bool mouse = false;
    int x = 0, y = 0, buttons = 0;
  };

  bool Resume(Mode mode, int64_t deadline);
  void CpuYield();
  void AfterResume();
  void PostNextInput();
  void OnService();
  void CpuMain(std::function<void()> main);
  uint8_t TextByte(int col, int row, int which) const;

  std::unique_ptr<pc::Machine> m_;
  pc::Keyboard* keyboard_ = nullptr;
  pc::Mouse* mouse_ = nullptr;
  pc::Video* video_ = nullptr;

  // Hand-off between the threads: the CPU runs only while cpu_turn_ is set.
  std::mutex mu_;
  std::condition_variable cv_;
  bool cpu_turn_ = false;
  std::thread cpu_;

  // Written by the thread whose turn it is; the hand-off orders them.
  bool started_ = false;
  bool finished_ = false;
  bool quit_ = false;
  bool joined_ = false;
  bool ended_by_input_end_ = false;
  bool timed_out_ = false;
  int exit_code_ = 0;
  std::string error_;
  Mode mode_ = Mode::UntilIdle;
  int64_t deadline_ = 0;  // virtual ns: the run stops here (Wait: its target)
  std::deque<Input> input_;
};

}  // namespace hosts
