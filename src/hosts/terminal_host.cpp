#include "hosts/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "hosts/key_names.h"
#include "hosts/term_keys.h"
#include "hosts/term_screen.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/video.h"
#include "rtl/halt.h"

namespace hosts {

namespace {

constexpr int64_t kFrameMs = 16;  // at most about 60 pictures a second
// The longest the event loop sleeps while the terminal shows the screen as it is and the
// program is halted (input, signals, the program's next change and its end wake it sooner).
constexpr int kQuietWaitMs = 1000;

constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
constexpr char kLeave[] =
    "\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0 q\x1b[?1049l\x1b[?7h\x1b[?25h";

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The terminal as this process left it, for the signal handlers (one terminal per process).
struct TermState {
  int in_fd = -1, out_fd = -1;
  termios saved{};
  volatile sig_atomic_t active = 0;   // raw mode and the alternate screen are on
  volatile sig_atomic_t stop = 0;     // a stop signal arrived (its number)
  volatile sig_atomic_t resized = 0;  // SIGWINCH
  int wake[2] = {-1, -1};             // the handlers wake the event loop through this pipe
  struct sigaction old_stop[3] = {}, old_crash[5] = {}, old_winch = {};
  bool at_exit = false;
};
TermState g_term;

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: only write and tcsetattr.
void RestoreTerminal() {
  if (!g_term.active) return;
  g_term.active = 0;
  WriteAll(g_term.out_fd, kLeave, sizeof kLeave - 1);
  tcsetattr(g_term.in_fd, TCSAFLUSH, &g_term.saved);
}

void Poke() {
  const char b = 1;
  if (g_term.wake[1] >= 0) [[maybe_unused]]
    auto r = ::write(g_term.wake[1], &b, 1);
}

void OnStop(int sig) {
  const int saved_errno = errno;
  if (g_term.stop) {  // a second signal: the program did not end in time
    RestoreTerminal();
    _exit(128 + sig);
  }
  g_term.stop = sig;
  Poke();
  errno = saved_errno;
}

void OnWinch(int) {
  const int saved_errno = errno;
  g_term.resized = 1;
  Poke();
  errno = saved_errno;
}

// A crash: give the terminal back, then let the signal do what it would have done.
void OnCrash(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &sa, &g_term.old_stop[i]);
  sa.sa_handler = OnWinch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_term.old_winch);
  sa.sa_handler = OnCrash;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &sa, &g_term.old_crash[i]);
}

void RemoveHandlers() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &g_term.old_stop[i], nullptr);
  sigaction(SIGWINCH, &g_term.old_winch, nullptr);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &g_term.old_crash[i], nullptr);
}

bool EnterTerminal(int in_fd, int out_fd, bool mouse) {
  if (!isatty(in_fd) || tcgetattr(in_fd, &g_term.saved) != 0) return false;
  g_term.in_fd = in_fd;
  g_term.out_fd = out_fd;
  g_term.stop = 0;
  g_term.resized = 0;
  if (pipe(g_term.wake) != 0) return false;
  for (int fd : g_term.wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  termios raw = g_term.saved;
  // BRKINT stays: a break (Ctrl-Break on the Linux console) raises SIGINT even without ISIG.
  raw.c_iflag &= ~(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_iflag |= BRKINT;
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  InstallHandlers();
  if (!g_term.at_exit) {
    std::atexit(RestoreTerminal);  // also when something calls exit() on the way
    g_term.at_exit = true;
  }
  tcsetattr(in_fd, TCSAFLUSH, &raw);
  g_term.active = 1;
  WriteAll(out_fd, kEnter, sizeof kEnter - 1);
  if (mouse) WriteAll(out_fd, kMouseOn, sizeof kMouseOn - 1);
  return true;
}

void LeaveTerminal() {
  RestoreTerminal();
  RemoveHandlers();
  for (int& fd : g_term.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void TerminalSize(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = TextScreen::kRows;
    cols = TextScreen::kCols;
  }
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool SamePointer(const pc::PointerView& a, const pc::PointerView& b) {
  return a.visible == b.visible && a.x == b.x && a.y == b.y && a.graphics == b.graphics &&
         a.text_screen_mask == b.text_screen_mask && a.text_cursor_mask == b.text_cursor_mask;
}

// What the terminal shows of the program's screen, for the CPU thread's halts: a halt that
// changed nothing there leaves the event loop asleep.
struct Shown {
  std::atomic<bool> quiet{false};  // the loop may sleep long: a halt with changes wakes it
  std::mutex mu;
  bool valid = false;
  uint64_t changes = 0;
  pc::PointerView pointer;
};

// Characters beyond ASCII have no key on the US keyboard: they go into the BIOS ring as keys
// without a scan code, on the CPU thread.
struct ForeignKeys {
  std::mutex mu;
  std::deque<uint8_t> chars;
  bool calm = false;  // CPU thread: the last service pass found no scan codes on their way
};

class TerminalLoop {
 public:
  TerminalLoop(HostSession& s, const TerminalOptions& opt, ForeignKeys& foreign, Shown& shown)
      : s_(s), opt_(opt), foreign_(foreign), shown_(shown) {
    pc::Machine& m = s.machine();
    video_ = m.Part<pc::Video>();
    graphics_ = m.Part<pc::Graphics>();
    keyboard_ = m.Part<pc::Keyboard>();
    mouse_ = m.Part<pc::Mouse>();
    TerminalSize(opt.out_fd, rows_, cols_);
  }

  // Whether the program switched to the graphics mode (it is being ended).
  bool GraphicsShown() const {
    return video_->mode() == pc::Video::kModeGraphics || (graphics_ && graphics_->is_open());
  }

  void Run() {
    int64_t next_frame = 0;
    while (!s_.finished()) {
      // The flag goes up before the look at the program, so a halt after the look wakes us.
      shown_.quiet.store(true);
      const int64_t now = NowMs();
      int timeout = Quiet() ? kQuietWaitMs
                            : static_cast<int>(std::clamp<int64_t>(next_frame - now, 0, kFrameMs));
      if (input_.waiting()) timeout = std::min<int>(timeout, TermInput::kEscTimeoutMs);
      pollfd fds[2] = {{opt_.in_fd, POLLIN, 0}, {g_term.wake[0], POLLIN, 0}};
      ::poll(fds, 2, timeout);
      shown_.quiet.store(false);
      if (opt_.on_wake) opt_.on_wake();
      if (g_term.stop) {
        // Give the terminal back first, then end the program through its exit procedures.
        RestoreTerminal();
        s_.link().RequestEnd(128 + g_term.stop);
        return;
      }
      if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(g_term.wake[0], drain, sizeof drain) > 0) {
        }
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        const ssize_t n = ::read(opt_.in_fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          RestoreTerminal();  // the terminal went away: as a hang-up
          s_.link().RequestEnd(128 + SIGHUP);
          return;
        }
        if (n > 0) input_.Feed(std::string_view(buf, static_cast<size_t>(n)), NowMs());
      }
      for (const TermEvent& e : input_.Take(NowMs())) {
        if (IsInterrupt(e)) {
          // Ctrl-C: as SIGINT (a second SIGINT, now that ISIG is back, ends the process).
          g_term.stop = SIGINT;
          RestoreTerminal();
          s_.link().RequestEnd(128 + SIGINT);
          return;
        }
        if (!TooSmall()) Dispatch(e);  // keys typed at the notice are not for the program
      }
      if (g_term.resized) {
        g_term.resized = 0;
        TerminalSize(opt_.out_fd, rows_, cols_);
        shadow_.valid = false;
        notice_shown_ = false;
        Write("\x1b[0m\x1b[2J");
      }
      if (NowMs() >= next_frame) {
        Frame();
        next_frame = NowMs() + kFrameMs;
      }
    }
  }

 private:
  void Write(const std::string& out) {
    if (!out.empty() && g_term.active) WriteAll(opt_.out_fd, out.data(), out.size());
  }

  static bool IsInterrupt(const TermEvent& e) {
    return e.kind == TermEvent::Kind::Key && e.key == "Ctrl+C";
  }

  bool TooSmall() const { return rows_ < TextScreen::kRows || cols_ < TextScreen::kCols; }

  // Nothing but input, a signal or the program's next halt can change what the terminal
  // should show: the program is halted and the terminal shows its screen as it is (or the
  // notice of a small terminal).
  bool Quiet() const {
    if (!s_.link().halted() || GraphicsShown()) return false;
    if (TooSmall()) return notice_shown_;
    const pc::PointerView ptr = mouse_ ? mouse_->View() : pc::PointerView{};
    return shadow_.valid && video_->changes() == last_changes_ && SamePointer(ptr, last_pointer_);
  }

  void Frame() {
    if (GraphicsShown()) {
      // The program is ended at its next check point: make that come soon, draw nothing.
      s_.machine().RaisePending();
      return;
    }
    if (TooSmall()) {
      if (!notice_shown_) Write(SizeNotice(rows_, cols_, shadow_));
      notice_shown_ = true;
      return;
    }
    const pc::PointerView ptr = mouse_ ? mouse_->View() : pc::PointerView{};
    const uint64_t changes = video_->changes();
    if (shadow_.valid && changes == last_changes_ && SamePointer(ptr, last_pointer_)) return;
    last_changes_ = changes;
    last_pointer_ = ptr;
    TextScreen next;
    SnapshotText(*video_, next);
    ApplyTextPointer(next, ptr);
    Write(RenderText(next, shadow_, rows_, cols_));
    std::lock_guard<std::mutex> g(shown_.mu);
    shown_.valid = shadow_.valid;
    shown_.changes = changes;
    shown_.pointer = ptr;
  }

  void Post(const std::optional<std::vector<uint8_t>>& codes) {
    if (!codes || !keyboard_) return;
    for (uint8_t c : *codes) keyboard_->PostScan(c);
    s_.link().Wake();
  }

  void Dispatch(const TermEvent& e) {
    switch (e.kind) {
      case TermEvent::Kind::Key:
        Post(KeyScanCodes(e.key));
        break;
      case TermEvent::Kind::Char:
        if (e.ch < 0x80) {
          Post(TypeScanCodes(static_cast<char>(e.ch)));
        } else {
          {
            std::lock_guard<std::mutex> g(foreign_.mu);
            foreign_.chars.push_back(e.ch);
          }
          s_.machine().RaisePending();
          s_.link().Wake();
        }
        break;
      case TermEvent::Kind::Mouse:
        if (mouse_) {
          // Cells to driver coordinates: 8 per cell in text mode (640x200), 640x480 scaled.
          const int x = (e.col - 1) * 8;
          const int y = GraphicsShown() ? (e.row - 1) * 480 / TextScreen::kRows : (e.row - 1) * 8;
          mouse_->Post(x, y, e.buttons & 3);
          s_.link().Wake();
        }
        break;
    }
  }

  HostSession& s_;
  const TerminalOptions& opt_;
  ForeignKeys& foreign_;
  Shown& shown_;
  pc::Video* video_ = nullptr;
  pc::Graphics* graphics_ = nullptr;
  pc::Keyboard* keyboard_ = nullptr;
  pc::Mouse* mouse_ = nullptr;
  int rows_ = TextScreen::kRows, cols_ = TextScreen::kCols;
  TermInput input_;
  TermShadow shadow_;
  uint64_t last_changes_ = 0;
  pc::PointerView last_pointer_;
  bool notice_shown_ = false;  // the terminal shows the notice for its present size
};

}  // namespace

int RunInTerminal(const pc::Config& cfg, std::function<void()> main) {
  return RunInTerminal(cfg, std::move(main), TerminalOptions{});
}

int RunInTerminal(const pc::Config& cfg, std::function<void()> main, const TerminalOptions& opt) {
  if (!isatty(opt.in_fd)) {
    std::fprintf(stderr, "The terminal host needs a terminal on its input.\n");
    return 1;
  }
  ForeignKeys foreign;
  Shown shown;
  std::atomic<bool> graphics_end{false};
  HostHooks hooks;
  hooks.prepare = [&foreign, &graphics_end, &shown](HostSession& s) {
    pc::Keyboard* kb = s.machine().Part<pc::Keyboard>();
    pc::Machine* m = &s.machine();
    const pc::Video* video = m->Part<pc::Video>();
    const pc::Graphics* graphics = m->Part<pc::Graphics>();
    RealTimeLink* link = &s.link();
    const pc::Mouse* mouse = m->Part<pc::Mouse>();
    link->SetOnHalt([&shown, video, mouse] {
      if (!shown.quiet.load()) return;
      {
        const pc::PointerView ptr = mouse ? mouse->View() : pc::PointerView{};
        std::lock_guard<std::mutex> g(shown.mu);
        if (shown.valid && video->changes() == shown.changes && SamePointer(ptr, shown.pointer))
          return;
      }
      if (shown.quiet.exchange(false)) Poke();
    });
    // The graphics mode: the program ends at the service pass after the switch (the host's
    // loop raises the pending word as soon as it sees it; the timer's ticks would too).
    m->AddServiceHook([&graphics_end, video, graphics, link] {
      if (graphics_end.load(std::memory_order_relaxed) || link->end_requested()) return;
      if (video->mode() != pc::Video::kModeGraphics && !(graphics && graphics->is_open())) return;
      graphics_end.store(true, std::memory_order_relaxed);
      rtl::Halt(kGraphicsExitCode);
    });
    m->AddServiceHook([&foreign, kb, m] {
      std::lock_guard<std::mutex> g(foreign.mu);
      if (foreign.chars.empty()) return;
      // Keys typed before it go first: wait until their scan codes are in the ring (their
      // interrupt comes at the end of the pass that took the last one).
      if (kb->queued() > 0 || !foreign.calm) {
        foreign.calm = kb->queued() == 0;
        m->RaisePending();
        return;
      }
      while (!foreign.chars.empty() && kb->StoreKey(foreign.chars.front()))
        foreign.chars.pop_front();
      foreign.calm = false;
    });
  };
  bool entered = false;
  hooks.loop = [&](HostSession& s) {
    const pc::Mouse* mouse = s.machine().Part<pc::Mouse>();
    entered = EnterTerminal(opt.in_fd, opt.out_fd, mouse && mouse->installed());
    if (!entered) {
      std::fprintf(stderr, "The terminal could not be set up.\n");
      s.link().RequestEnd(1);
      return;
    }
    TerminalLoop(s, opt, foreign, shown).Run();
  };
  hooks.ended = [] { Poke(); };
  hooks.restore = [&] {
    if (entered) LeaveTerminal();
  };
  const int code = RunHosted(cfg, std::move(main), opt.make_machine, hooks);
  if (graphics_end.load()) std::fprintf(stderr, "%s\n", kGraphicsMessage);
  return code;
}

}  // namespace hosts
