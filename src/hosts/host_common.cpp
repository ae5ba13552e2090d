/*
 * Runs a program on a thread of its own while the calling thread runs the host's event loop, and
 * brings the two together again at the end. RunHosted has the machine, its parts and the
 * RealTimeLink in place before the thread starts. A request to end passes through the link's
 * atomics and takes effect on the CPU thread, in Idle or CheckEnd, as a Halt that lets the exit
 * procedures run. The result comes back through finished_; then the thread is joined, the screen
 * restored and any printer failures are reported.
 */
#include "hosts/host_common.h"

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "devices/devices.h"
#include "pc/bios_data.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/printer.h"
#include "pc/speaker.h"
#include "pc/video.h"
#include "rtl/halt.h"

namespace hosts {

namespace {
// A program asked to end that is still running after this is given up on.
constexpr int64_t kGiveUpMs = 5000;
}  // namespace

void EnsureHostParts(pc::Machine& m, const pc::Config& cfg) {
  if (!m.Part<pc::BiosData>()) pc::AttachBiosData(m, cfg);
  if (!m.Part<pc::Keyboard>()) pc::AttachKeyboard(m, cfg);
  if (!m.Part<pc::Video>()) pc::AttachVideo(m, cfg);
  if (!m.Part<pc::Graphics>()) pc::AttachGraphics(m, cfg);
  if (!m.Part<pc::Mouse>()) pc::AttachMouse(m, cfg);
  if (!m.Part<pc::Speaker>()) pc::AttachSpeaker(m, cfg);
}

void SnapshotText(const pc::Video& video, TextScreen& out) {
  for (int i = 0; i < TextScreen::kCols * TextScreen::kRows; ++i) {
    const auto off = static_cast<uint16_t>(i * 2);
    // Character in the low byte, attribute in the high one: cell 81 (row 1, column 1) is read from
    // offsets 162 and 163.
    out.cells[i] = static_cast<uint16_t>(video.ReadText(off) | video.ReadText(off + 1) << 8);
  }
  const pc::Video::Cursor c = video.cursor();
  out.cursor_visible = video.cursor_visible();
  out.cursor_row = c.row;
  out.cursor_col = c.col;
  out.cursor_first = c.start & 0x1F;
  out.cursor_last = c.end & 0x1F;
  out.mono = video.mode() == pc::Video::kModeMonoText;
}

void ApplyTextPointer(TextScreen& screen, const pc::PointerView& p) {
  if (!p.visible || p.graphics) return;
  const int col = p.x / 8, row = p.y / 8;
  if (col < 0 || col >= TextScreen::kCols || row < 0 || row >= TextScreen::kRows) return;
  uint16_t& cell = screen.cells[row * TextScreen::kCols + col];
  // With an AND mask of 77FFh and an XOR mask of 7700h, 0741h becomes 7041h: the same character
  // with its two colours swapped.
  cell = static_cast<uint16_t>((cell & p.text_screen_mask) ^ p.text_cursor_mask);
}

CellLook LookOf(uint8_t attr, bool mono) {
  CellLook l;
  l.blink = (attr & 0x80) != 0;
  if (!mono) {
    l.fg = attr & 0x0F;
    l.bg = (attr >> 4) & 0x07;
    return l;
  }
  // The monochrome adapter: 70h reverse video, 00h and 08h dark, foreground 1 underlined,
  // bit 3 bright; every other pair is light on black.
  const bool bright = (attr & 0x08) != 0;
  // The mask drops the blink and bright bits, so 78h, F0h and F8h count as reverse video too.
  if ((attr & 0x77) == 0x70) {
    l.fg = 0;
    l.bg = 7;
  } else if ((attr & 0x77) == 0x00) {
    l.fg = 0;
    l.bg = 0;
  } else {
    l.fg = bright ? 15 : 7;
    l.bg = 0;
    l.underline = (attr & 0x07) == 0x01;
  }
  return l;
}

RealTimeLink::RealTimeLink(pc::Machine& m) : m_(m) {}

void RealTimeLink::HaltNow() {
  // Set before Halt, which does not return: an exit procedure that polls for input comes back into
  // Idle and must wait there, not halt a second time.
  s_.halting = true;
  rtl::Halt(end_code_.load(std::memory_order_relaxed));
}

void RealTimeLink::Idle() {
  if (end_requested() && !s_.halting) HaltNow();
  m_.IdleWait(kMaxWaitNs);
}

void RealTimeLink::HaltBegins() {
  // The flag goes up before the callback, so a loop that the callback wakes already sees halted().
  halted_.store(true, std::memory_order_release);
  if (on_halt_) on_halt_();
}

void RealTimeLink::HaltEnds() {
  halted_.store(false, std::memory_order_relaxed);
}

void RealTimeLink::Wake() {
  m_.RaisePending();
}

void RealTimeLink::RequestEnd(int code) {
  // The first request wins: a later one changes neither the exit code nor the start of the grace,
  // and only wakes the program again.
  if (!end_.exchange(true)) {
    end_code_.store(code, std::memory_order_relaxed);
    end_at_ns_.store(m_.Now(), std::memory_order_relaxed);
  }
  Wake();
}

void RealTimeLink::CheckEnd() {
  if (!end_requested() || s_.halting) return;
  // A program that waits for input is ended by Idle without this delay; a busy one asked at 2.0 s
  // ends at its first service pass from 2.3 s on.
  if (m_.Now() - end_at_ns_.load(std::memory_order_relaxed) >= kEndGraceNs) HaltNow();
}

bool HostSession::WaitFinished(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return finished(); });
}

std::function<void()> WithPrinterClose(std::function<void()> main) {
  return [main = std::move(main)] {
    rtl::AddExitProc([] {
      pc::Printer* p = pc::M().Part<pc::Printer>();
      if (!p) return;
      p->Close();
      // A print job that failed fails a run that otherwise ended well.
      if (!p->Failures().empty() && rtl::ExitCode() == 0) rtl::Halt(1);
    });
    main();
  };
}

void ReportPrinters(pc::Machine& m) {
  const pc::Printer* p = m.Part<pc::Printer>();
  if (!p) return;
  const char* program = program_invocation_short_name;
  for (const std::string& s : p->Failures())
    std::fprintf(stderr, "%s: the print failed: %s\n", program, s.c_str());
  if (p->more_failures() > 0)
    std::fprintf(stderr, "%s: %d more prints failed\n", program, p->more_failures());
  for (const std::string& s : p->StillRunning())
    std::fprintf(stderr, "%s: %s\n", program, s.c_str());
}

int RunHosted(const pc::Config& cfg, std::function<void()> main, const MachineFactory& make,
              const HostHooks& hooks) {
  const auto& restore = hooks.restore;
  HostSession s;
  s.cfg_ = cfg;
  s.cfg_.virtual_clock = false;
  devices::ConnectDevices(s.cfg_);  // this host's printers and probe, unless cfg brings its own
  s.m_ = make ? make(s.cfg_) : pc::CreateMachine(s.cfg_);
  pc::SetCurrentMachine(s.m_.get());
  EnsureHostParts(*s.m_, s.cfg_);
  s.link_ = std::make_unique<RealTimeLink>(*s.m_);
  s.m_->SetHostLink(s.link_.get());
  RealTimeLink* link = s.link_.get();
  s.m_->AddServiceHook([link] { link->CheckEnd(); });
  if (hooks.prepare) hooks.prepare(s);

  // The thread borrows s and hooks by reference, so RunHosted may return only after the join; the
  // one other way out ends the whole process.
  std::thread cpu([&s, &hooks, main = WithPrinterClose(std::move(main))] {
    int code = 255;
    try {
      code = rtl::RunProgram(main);
    } catch (const std::exception& e) {
      s.error_ = e.what();
    } catch (...) {
      s.error_ = "unknown exception";
    }
    {
      // Stored under the mutex so that WaitFinished cannot miss the notification between testing
      // finished() and going to sleep. The exit code is written before the flag that announces it.
      std::lock_guard<std::mutex> g(s.mu_);
      s.exit_code_ = code;
      s.finished_.store(true, std::memory_order_release);
    }
    s.cv_.notify_all();
    if (hooks.ended) hooks.ended();
  });

  if (hooks.loop) hooks.loop(s);
  if (!s.finished()) {
    s.link().RequestEnd(0);
    // Keep raising the pending word so that a busy program reaches its check point soon.
    const auto start = std::chrono::steady_clock::now();
    while (!s.WaitFinished(50)) {
      s.m_->RaisePending();
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kGiveUpMs)) {
        // _Exit runs no destructors and the CPU thread is still alive, so the terminal has to be
        // put back here, ahead of the message.
        if (restore) restore();
        std::fprintf(stderr, "the program did not end when asked to; stopped\n");
        std::_Exit(255);
      }
    }
  }
  cpu.join();
  if (restore) restore();
  ReportPrinters(*s.m_);
  if (!s.error_.empty())
    std::fprintf(stderr, "program ended by an exception: %s\n", s.error_.c_str());
  // link_ is declared after m_ and so is destroyed first; the machine must not be left with a
  // pointer to it.
  s.m_->SetHostLink(nullptr);
  return s.exit_code_;
}

}  // namespace hosts
