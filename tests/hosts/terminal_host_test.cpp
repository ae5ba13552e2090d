/*
 * Checks the terminal host in layers, from the escape sequences it renders to a whole process in a
 * terminal. MiniTerm turns output bytes into a grid, which is compared cell by cell with the
 * expected look of the text screen. One test runs the host on a pseudo terminal and counts event
 * loop wakes; the tmux tests start this same binary again in a pane, where it runs DemoProgram,
 * and drive it with keys and screen captures. The two processes meet through files: the exit
 * procedures write the marker, the child then writes its exit code, and it stays until the test
 * has looked at the terminal and created the .go file.
 */
#include "hosts/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "hosts/term_screen.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "rtl/cp437.h"
#include "rtl/halt.h"

namespace hosts {
namespace {

// ---- a small terminal: applies cursor moves, SGR colours and UTF-8 text to a grid ----------

// ANSI colour numbers of the PC colours 0..15 (blue is ANSI 4, red ANSI 1, bright = 8 + ...).
constexpr int kAnsiColour[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Expected sets both colours to 0..15, so a cell that was never drawn, still at -1, does not pass
// for a black one.
struct TermCell {
  std::string ch = " ";  // UTF-8
  int fg = -1, bg = -1;  // ANSI colour 0..15, -1 the default
  bool blink = false;
  bool operator==(const TermCell&) const = default;
};

// Google Test finds this by its name and prints cells readably when a comparison fails.
void PrintTo(const TermCell& c, std::ostream* os) {
  *os << "'" << c.ch << "' fg " << c.fg << " bg " << c.bg << (c.blink ? " blink" : "");
}

// Knows colours, cursor position, cursor visibility, line feed and carriage return; other CSI
// sequences are skipped without effect. It neither wraps nor scrolls. It reads both the renderer's
// output and tmux captures.
struct MiniTerm {
  int rows, cols;
  std::vector<TermCell> grid;
  int row = 0, col = 0;
  TermCell pen;
  bool cursor_shown = true;
  int written = 0;  // characters written

  MiniTerm(int r, int c) : rows(r), cols(c), grid(r * c) {}
  TermCell& At(int r, int c) { return grid[r * cols + c]; }

  // Parameters change the pen from left to right: 0;93;44 resets it, then sets foreground 93 - 90
  // + 8 = 11 and background 4.
  void Sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0)
        pen = TermCell{};
      else if (v == 5)
        pen.blink = true;
      else if (v >= 30 && v <= 37)
        pen.fg = v - 30;
      else if (v >= 90 && v <= 97)
        pen.fg = v - 90 + 8;
      else if (v >= 40 && v <= 47)
        pen.bg = v - 40;
      else if (v >= 100 && v <= 107)
        pen.bg = v - 100 + 8;
      else if (v == 39)
        pen.fg = -1;
      else if (v == 49)
        pen.bg = -1;
      else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? pen.fg : pen.bg) = p[i + 2];
        // Steps over the 5 and the colour index, so that in 38;5;11 the 5 is not taken for blink.
        i += 2;
      }
    }
  }

  void Feed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const unsigned char b = s[i];
      if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        // A CSI sequence ends at its first byte in 0x40..0x7e. No state is kept between calls, so
        // a sequence must arrive whole in one Feed.
        size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        const std::string params = s.substr(i + 2, j - i - 2);
        const char fin = j < s.size() ? s[j] : 0;
        std::vector<int> p;
        std::string num;
        // The added semicolon closes the last number, so p has at least one entry and p[0] exists
        // even for an empty parameter string. The '?' is dropped here, which is why the cursor
        // modes below compare the raw text.
        for (char c : params + ";") {
          if (c == ';') {
            p.push_back(num.empty() ? 0 : std::atoi(num.c_str()));
            num.clear();
          } else if (c >= '0' && c <= '9') {
            num += c;
          }
        }
        if (fin == 'm') Sgr(p);
        if (fin == 'H') {
          // Terminal positions count from 1, and a missing or zero value means 1: 6;11 becomes row
          // 5, column 10.
          row = std::max(1, p[0]) - 1;
          col = p.size() > 1 ? std::max(1, p[1]) - 1 : 0;
        }
        if (fin == 'h' && params == "?25") cursor_shown = true;
        if (fin == 'l' && params == "?25") cursor_shown = false;
        i = j + 1;
        continue;
      }
      // A line feed also returns to column 0, because captured lines end in a line feed alone.
      if (b == '\n') {
        ++row;
        col = 0;
        ++i;
        continue;
      }
      if (b == '\r') {
        col = 0;
        ++i;
        continue;
      }
      // The lead byte gives the length in UTF-8: 0xC3 starts two bytes, 0xE2 three. Each character
      // takes one column, whatever its length.
      const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (row < rows && col < cols) {
        TermCell c = pen;
        c.ch = s.substr(i, len);
        At(row, col) = c;
      }
      // Column and count advance outside the grid too, so output that does not fit still shows up
      // in written.
      ++col;
      ++written;
      i += len;
    }
  }
};

// What a cell with this cp437 character and attribute looks like in the terminal.
TermCell Expected(uint8_t ch, uint8_t attr) {
  TermCell c;
  c.ch = rtl::Cp437ToUtf8(std::string(1, static_cast<char>(ch == 0 ? ' ' : ch)));
  // The low four bits are the foreground, the next three the background and the top bit blink:
  // 0x8A is light green on black, blinking. A background is therefore never bright.
  c.fg = kAnsiColour[attr & 15];
  c.bg = kAnsiColour[(attr >> 4) & 7];
  c.blink = (attr & 0x80) != 0;
  return c;
}

TextScreen Blank() {
  TextScreen s;
  // A cell holds the attribute in its high byte and the character in its low byte: 0x0720 is a
  // space in grey on black.
  for (uint16_t& c : s.cells) c = 0x0720;
  return s;
}

void Put(TextScreen& s, int row, int col, const std::string& cp437, uint8_t attr) {
  // The cast to uint8_t keeps characters from 0x80 up from spilling sign bits into the attribute:
  // 0x1E with 0x81 gives 0x1E81.
  for (size_t i = 0; i < cp437.size(); ++i)
    s.cells[row * 80 + col + static_cast<int>(i)] =
        static_cast<uint16_t>(attr << 8 | uint8_t(cp437[i]));
}

void ExpectShows(MiniTerm& t, const TextScreen& s, int rows, int cols) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // The screen keeps its stride of 80 even when fewer columns are compared.
      const uint16_t cell = s.cells[r * 80 + c];
      SCOPED_TRACE("row " + std::to_string(r) + " col " + std::to_string(c));
      EXPECT_EQ(t.At(r, c), Expected(cell & 0xFF, cell >> 8));
    }
  }
}

// ---- the renderer ---------------------------------------------------------------------

TEST(TermScreen, SgrForAttributes) {
  // 0x1E is foreground 14, ANSI 11, written 93, on background 1, ANSI 4, written 44. Each string
  // starts with 0, so nothing carries over from the colour before. In mono, attribute 0x01 comes
  // out as underlined grey, not blue.
  const struct {
    uint8_t attr;
    bool mono;
    std::string_view sgr;
  } cases[] = {
      {0x07, false, "\x1b[0;37;40m"},   {0x1E, false, "\x1b[0;93;44m"},
      {0x4F, false, "\x1b[0;97;41m"},   {0x70, false, "\x1b[0;30;47m"},
      {0x8A, false, "\x1b[0;92;40;5m"}, {0x36, false, "\x1b[0;33;46m"},
      {0x07, true, "\x1b[0;37;40m"},    {0x70, true, "\x1b[0;30;47m"},
      {0x0F, true, "\x1b[0;97;40m"},    {0x01, true, "\x1b[0;37;40;4m"},
      {0x00, true, "\x1b[0;30;40m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("attr " + std::to_string(c.attr) + (c.mono ? " mono" : ""));
    EXPECT_EQ(SgrFor(c.attr, c.mono), c.sgr);
  }
}

// The shadow holds what the terminal was last sent. Each test gets a new one, so its first
// RenderText draws everything that fits and later calls send differences.
struct TermScreenTest : ::testing::Test {
  TextScreen screen = Blank();
  TermShadow shadow;
  void SetUp() override {
    Put(screen, 0, 0,
        "Gr\x81\xE1"
        "e",
        0x1E);                                // Grüße, yellow on blue
    Put(screen, 0, 6, "\xC9\xCD\xBB", 0x4F);  // ╔═╗ white on red
    Put(screen, 1, 0, "\x01\x84", 0x8A);      // ☺ä blinking light green
    // Fills columns 78 and 79, so the end of a row is covered.
    Put(screen, 2, 78, "AB", 0x70);
  }
};

TEST_F(TermScreenTest, FirstPictureShowsEveryCellInUtf8AndColour) {
  MiniTerm t(25, 80);
  t.Feed(RenderText(screen, shadow, 25, 80));
  ExpectShows(t, screen, 25, 80);
  // Expected converts through rtl::Cp437ToUtf8; these literal bytes check the characters without
  // relying on that conversion.
  EXPECT_EQ(t.At(0, 2).ch, "\xC3\xBC");      // ü
  EXPECT_EQ(t.At(0, 6).ch, "\xE2\x95\x94");  // ╔
  EXPECT_EQ(t.At(1, 0).ch, "\xE2\x98\xBA");  // ☺
  EXPECT_FALSE(t.cursor_shown);
}

TEST_F(TermScreenTest, OnlyChangedCellsAreRewritten) {
  MiniTerm t(25, 80);
  t.Feed(RenderText(screen, shadow, 25, 80));
  EXPECT_EQ(RenderText(screen, shadow, 25, 80), "");  // nothing changed: nothing sent
  // The edits reach the middle, a coloured word, the bottom right corner and a text with blanks
  // inside. They add up, as the screen is not reset between them.
  const struct {
    int row, col;
    std::string text;
    uint8_t attr;
  } edits[] = {
      {5, 10, "x", 0x07}, {0, 1, "R", 0x1E}, {24, 79, "Z", 0x2F}, {12, 0, "ab   cd", 0x34}};
  for (const auto& e : edits) {
    SCOPED_TRACE(e.text + " at row " + std::to_string(e.row));
    Put(screen, e.row, e.col, e.text, e.attr);
    // Counts characters alone; cursor moves and colour sequences do not add to it.
    t.written = 0;
    t.Feed(RenderText(screen, shadow, 25, 80));
    ExpectShows(t, screen, 25, 80);
    EXPECT_LE(t.written, static_cast<int>(e.text.size()));
  }
}

TEST_F(TermScreenTest, SmallTerminalGetsOnlyWhatFitsAndTheCursorFollows) {
  MiniTerm t(2, 5);
  t.Feed(RenderText(screen, shadow, 2, 5));
  ExpectShows(t, screen, 2, 5);
  // 2 rows of 5 columns: nothing was written beyond the edge, not even text that the terminal
  // would have clipped.
  EXPECT_EQ(t.written, 10);
  screen.cursor_visible = true;
  screen.cursor_row = 1;
  screen.cursor_col = 3;
  // No cell changed, so this output has to place and show the cursor on its own.
  t.Feed(RenderText(screen, shadow, 2, 5));
  EXPECT_TRUE(t.cursor_shown);
  EXPECT_EQ(t.row, 1);
  EXPECT_EQ(t.col, 3);
  screen.cursor_row = 20;  // beyond the terminal: hidden
  t.Feed(RenderText(screen, shadow, 2, 5));
  EXPECT_FALSE(t.cursor_shown);
}

TEST(TermScreen, SizeNoticeFitsTheTerminalItIsShownIn) {
  // Lines break between words: the first 30 characters fill a width of 30 exactly. A word longer
  // than the width is cut, as "Pleas" is at 5 columns, and lines beyond the height are dropped.
  const struct {
    int rows, cols;
    std::vector<std::string> lines;  // the rows of the notice, centred
  } cases[] = {
      {20, 60, {"Please enlarge the terminal to at least 80x25 characters.", "It is 60x20 now."}},
      {24, 80, {"Please enlarge the terminal to at least 80x25 characters.", "It is 80x24 now."}},
      {10,
       16,
       {"Please enlarge", "the terminal to", "at least 80x25", "characters.", "It is 16x10 now."}},
      {2, 30, {"Please enlarge the terminal to", "at least 80x25 characters."}},
      {3, 5, {"Pleas", "enlar", "the"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    MiniTerm t(c.rows, c.cols);
    for (auto& cell : t.grid) cell.ch = '#';  // what the terminal showed before
    TermShadow shadow;
    // Starts from a shadow that claims to know the terminal, so that the checks below show
    // SizeNotice withdrawing that claim.
    shadow.valid = true;
    shadow.cursor_known = true;
    const std::string out = SizeNotice(c.rows, c.cols, shadow);
    ASSERT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);  // cleared first
    // MiniTerm ignores the clear sequence, so the prefix is checked as text and the grid is
    // emptied by hand.
    for (auto& cell : t.grid) cell = TermCell{};
    t.Feed(out);
    EXPECT_FALSE(t.cursor_shown);
    EXPECT_FALSE(shadow.valid);  // the next picture is drawn whole
    EXPECT_FALSE(shadow.cursor_known);
    // Both directions round down: 5 lines in 10 rows start at row 2, and the 16 characters of "It
    // is 60x20 now." in 60 columns start at column 22.
    const int top = (c.rows - static_cast<int>(c.lines.size())) / 2;
    for (int r = 0; r < c.rows; ++r) {
      std::string row;
      for (int col = 0; col < c.cols; ++col) row += t.At(r, col).ch;
      const int i = r - top;
      std::string want(c.cols, ' ');
      if (i >= 0 && i < static_cast<int>(c.lines.size()))
        want.replace((c.cols - c.lines[i].size()) / 2, c.lines[i].size(), c.lines[i]);
      EXPECT_EQ(row, want) << "row " << r;
    }
  }
}

// ---- the host on a pseudo terminal ---------------------------------------------------------

// While the program waits for a key and the terminal shows its screen, the event loop sleeps:
// the tick's halts change nothing and leave it asleep; a key still comes through at once.
TEST(TerminalHostPty, TheLoopSleepsWhileTheProgramWaitsAndWakesForAKey) {
  // O_NOCTTY keeps the pseudo terminal from becoming the test process's controlling terminal. The
  // slave can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The size is set before the host starts; at 80x25 the whole screen fits and no size notice
  // takes its place.
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
  std::atomic<bool> done{false};
  // Unread output would fill the pseudo terminal's buffer and could block the host. The 20 ms poll
  // lets the thread notice done when no more output comes.
  std::thread reader([&] {  // the terminal's side takes what the host writes
    char buf[4096];
    while (!done) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && read(master, buf, sizeof buf) < 0) break;
    }
  });
  std::atomic<int> wakes{0};
  TerminalOptions opt;
  opt.in_fd = slave;
  opt.out_fd = slave;
  opt.on_wake = [&] { ++wakes; };
  // Stays -1 if the program never reaches the measurement, which the lower bound at the end
  // catches.
  int wakes_while_waiting = -1;
  uint16_t key = 0;
  constexpr int64_t kMs = 1'000'000;
  const int code = RunInTerminal(
      pc::Config{},
      [&] {
        pc::Machine& m = pc::M();
        pc::Video& v = *m.Part<pc::Video>();
        // Characters lie at even offsets and attributes at odd ones, so i * 2 changes the text and
        // keeps the colours.
        for (int i = 0; i < 80; ++i) v.WriteText(static_cast<uint16_t>(i * 2), 'A' + i % 26);
        pc::Regs r;
        // Function 0x11 looks for a key without removing it, so the key is still there for the
        // read at the end.
        const auto poll_keys_until = [&](int64_t t) {
          while (m.Now() < t) {
            r = {};
            r.ax = 0x1100;
            m.Int(0x16, r);
          }
        };
        poll_keys_until(m.Now() + 200 * kMs);  // the screen goes out
        // Counting starts after 200 ms, so the wakes that send the first picture are left out.
        const int w0 = wakes;
        poll_keys_until(m.Now() + 1000 * kMs);
        wakes_while_waiting = wakes - w0;
        // A failed assertion here leaves only the lambda; the program then ends and key stays 0.
        ASSERT_EQ(write(master, "x", 1), 1);
        const int64_t deadline = m.Now() + 10'000 * kMs;  // a guard against hanging only
        // A set zero flag means no key is waiting; it is set beforehand so that the loop is
        // entered.
        for (r = {}, r.zf = true; r.zf && m.Now() < deadline;) {
          r = {};
          r.ax = 0x1100;
          m.Int(0x16, r);
        }
        r = {};
        r.ax = 0x1000;
        m.Int(0x16, r);
        key = r.ax;
      },
      opt);
  // The reader must be joined before the descriptors close, since it polls master until then.
  done = true;
  reader.join();
  close(slave);
  close(master);
  EXPECT_EQ(code, 0);
  // AX holds the scan code 0x2D in its high byte and the character 0x78 in its low byte.
  EXPECT_EQ(key, 0x2D78);  // x
  EXPECT_GE(wakes_while_waiting, 0);
  EXPECT_LE(wakes_while_waiting, 4) << "the loop woke although nothing changed";
}

// ---- the host under tmux ---------------------------------------------------------------

// The program the tmux test runs: a text screen with colours, then every key typed and the
// mouse position shown on row 11 and 12 until "q"; "g" switches to the graphics mode.
void DemoProgram(const std::string& marker) {
  // The file proves that the exit procedures ran, which the end of the process alone would not.
  rtl::AddExitProc([marker] { std::ofstream(marker) << "exit procedures ran"; });
  pc::Machine& m = pc::M();
  pc::Video& v = *m.Part<pc::Video>();
  const auto put = [&](int row, int col, const std::string& cp437, uint8_t attr) {
    for (size_t i = 0; i < cp437.size(); ++i) {
      // Two bytes per cell, the character first and its attribute next: row 10, column 0 is offset
      // 1600.
      const auto off = static_cast<uint16_t>((row * 80 + col + static_cast<int>(i)) * 2);
      v.WriteText(off, static_cast<uint8_t>(cp437[i]));
      v.WriteText(off + 1, attr);
    }
  };
  pc::Regs r;
  r.ax = 0x0100;
  r.cx = 0x2607;  // cursor off
  m.Int(0x10, r);
  put(0, 0,
      "Demo Gr\x81\xE1"
      "e \xC9\xCD\xBB",
      0x1E);
  put(1, 0, "Red", 0x4F);
  put(1, 10, "Grey", 0x70);
  put(2, 0, "Cyan", 0x03);
  put(24, 74, "Bottom", 0x2F);
  for (;;) {
    r = {};
    // Function 1 only looks for a key, so the loop goes on updating the mouse row while none is
    // typed; function 0 then removes the key it found.
    r.ax = 0x0100;
    m.Int(0x16, r);
    if (!r.zf) {
      r.ax = 0;
      m.Int(0x16, r);
      if ((r.ax & 0xFF) == 'q') return;
      if ((r.ax & 0xFF) == '!') std::abort();  // a crash
      if ((r.ax & 0xFF) == 'g') m.Part<pc::Graphics>()->Open();
      char buf[32];
      std::snprintf(buf, sizeof buf, "Key %04X", r.ax);
      put(10, 0, buf, 0x07);
    }
    r = {};
    r.ax = 3;
    m.Int(0x33, r);
    char buf[48];
    // The fixed widths make each text overwrite the one before it completely.
    std::snprintf(buf, sizeof buf, "Mouse %3d %3d %d", r.cx, r.dx, r.bx);
    put(11, 0, buf, 0x07);
  }
}

// Run by the tmux test in a pane of its own (not on its own).
TEST(TerminalDemo, DISABLED_Program) {
  const char* marker = std::getenv("WC_DEMO_MARKER");
  ASSERT_NE(marker, nullptr);
  const std::string path = marker;
  const int code = RunInTerminal(pc::Config{}, [path] { DemoProgram(path); });
  // Tell the test the exit code, then stay a moment so that it can look at the terminal as
  // the host left it (tmux changes a dead pane's modes).
  std::ofstream(path + ".code") << code;
  // Waits at most 400 times 25 ms, 10 seconds, so the child also ends when the test that should
  // create the file has gone.
  for (int i = 0; i < 400 && !std::filesystem::exists(path + ".go"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::fflush(stdout);
  // Exits with the program's own code instead of returning to Google Test, which would give its
  // own result.
  std::exit(code);
}

// Returns standard output alone. A command that cannot be started and one that prints nothing both
// give an empty string, and the exit status is not looked at.
std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Quotes a string for the shell. Inside single quotes only the quote itself needs care: it closes,
// adds an escaped quote and opens again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// SetUp starts a tmux server of its own with the demo in a detached session; the tests then wait
// for text, send keys and read the terminal's modes. Every wait has a limit, so a demo that hangs
// fails the test instead of blocking it.
class TerminalHostTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    dir_ = std::filesystem::temp_directory_path() / ("wc_tmux_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // A pane normally vanishes with its process; remain-on-exit keeps it for inspection and lets
    // pane_dead be read. Without the status line the pane has the full height of the window.
    std::ofstream(dir_ / "tmux.conf") << "set -g remain-on-exit on\nset -g status off\n";
    // A socket named after the process id keeps this server apart from the user's own and from
    // other test processes.
    tmux_ = "tmux -L wc_test_" + std::to_string(getpid()) + " -f " +
            Quote((dir_ / "tmux.conf").string());
    marker_ = (dir_ / "marker").string();
    char self[4096];
    // readlink adds no terminating zero, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // exec and env both replace the process they run in, so pane_pid is the demo itself and a
    // signal sent to it is not taken by a shell. The demo's name starts with DISABLED_, so it
    // needs the extra flag as well as the filter.
    const std::string cmd =
        "exec env WC_DEMO_MARKER=" + Quote(marker_) + " " + Quote(self) +
        " --gtest_filter=TerminalDemo.DISABLED_Program --gtest_also_run_disabled_tests 2>" +
        Quote((dir_ / "stderr").string());
    const auto [cols, rows] = PaneSize();
    // The command is quoted once more, because the shell started here takes off one layer before
    // tmux passes the rest to the pane's shell.
    ASSERT_EQ(std::system((tmux_ + " new-session -d -x " + std::to_string(cols) + " -y " +
                           std::to_string(rows) + " -s demo " + Quote(cmd))
                              .c_str()),
              0);
  }
  // The pane's columns and rows when the demo starts.
  virtual std::pair<int, int> PaneSize() const { return {80, 25}; }
  void TearDown() override {
    // After a skip both names are still empty, and then there is nothing to stop or remove.
    if (!tmux_.empty()) std::system((tmux_ + " kill-server >/dev/null 2>&1").c_str());
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string Format(const std::string& f) {
    std::string s = Output(tmux_ + " display-message -p -t demo " + Quote(f));
    while (!s.empty() && (s.back() == '\n')) s.pop_back();
    return s;
  }
  MiniTerm Capture() {
    // The -e option of the capture keeps the colour sequences, which Feed turns back into cell
    // colours.
    MiniTerm t(25, 80);  // a smaller pane fills its top left
    t.Feed(Output(tmux_ + " capture-pane -p -e -t demo"));
    return t;
  }
  std::string Row(MiniTerm& t, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += t.At(row, c).ch;
    return s;
  }
  // Waits (a few seconds at most) until the pane shows text somewhere.
  bool WaitText(const std::string& utf8) {
    for (int i = 0; i < 200; ++i) {
      if (Output(tmux_ + " capture-pane -p -t demo").find(utf8) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // Waits (a few seconds at most) until the pane shows text on a row.
  bool WaitRow(int row, const std::string& utf8) {
    for (int i = 0; i < 200; ++i) {
      MiniTerm t = Capture();
      // Matches only at the start of the row, so the text has to begin in column 0.
      if (Row(t, row).rfind(utf8, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // Waits (a few seconds at most) until the host has given the terminal back; the program's
  // exit code, or "" when it did not end.
  std::string WaitEnded() {
    const std::string code_file = marker_ + ".code";
    for (int i = 0; i < 200; ++i) {
      std::string code;
      // The read also fails on a file that exists but is still empty, so a file caught between
      // creation and writing only costs another try.
      if (std::ifstream(code_file) >> code) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "";
  }
  // Call this after WaitEnded: by then the host has let go of the terminal, but the child still
  // holds the pane. The .go file comes last because it lets the child exit, and tmux changes the
  // modes of a dead pane.
  void ExpectRestored() {
    EXPECT_EQ(Format("#{alternate_on}"), "0");
    EXPECT_EQ(Format("#{cursor_flag}"), "1");
    EXPECT_EQ(Format("#{mouse_any_flag}"), "0");
    EXPECT_EQ(Format("#{mouse_sgr_flag}"), "0");
    EXPECT_TRUE(std::filesystem::exists(marker_)) << "the exit procedures did not run";
    std::ofstream(marker_ + ".go") << "";
  }
  bool WaitDead() {
    for (int i = 0; i < 200; ++i) {
      if (Format("#{pane_dead}") == "1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  // The arguments go through the shell as they are, so callers must quote characters that are
  // special to it.
  void Keys(const std::string& args) {
    std::system((tmux_ + " send-keys -t demo " + args).c_str());
  }

  std::filesystem::path dir_;
  std::string tmux_, marker_;
};

TEST_F(TerminalHostTmux, ScreenAppearsWithColoursAndKeysReachTheProgram) {
  // Row takes a modifiable reference, which a temporary cannot bind to; the unique_ptr gives the
  // capture a place to live until the message is built.
  ASSERT_TRUE(WaitRow(0, "Demo Grüße ╔═╗")) << Row(*std::make_unique<MiniTerm>(Capture()), 0);
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  EXPECT_EQ(Format("#{cursor_flag}"), "0");
  MiniTerm t = Capture();
  // Columns count characters, not UTF-8 bytes: after "Demo Gr" the ü is in column 7 and the ╔ in
  // column 11.
  const struct {
    int row, col;
    uint8_t ch, attr;
  } cells[] = {{0, 0, 'D', 0x1E}, {0, 7, 0x81, 0x1E}, {0, 11, 0xC9, 0x1E},
               {1, 0, 'R', 0x4F}, {1, 10, 'G', 0x70}, {2, 3, 'n', 0x03}};
  for (const auto& c : cells) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    EXPECT_EQ(t.At(c.row, c.col), Expected(c.ch, c.attr));
  }
  // The high byte is the scan code and the low byte the character. Alt+X and the arrows have no
  // character, so it is 0; ä has no scan code and arrives as its code page 437 value 0x84.
  const struct {
    std::string keys, shows;
  } keys[] = {
      {"x", "Key 2D78"},      {"Enter", "Key 1C0D"}, {"Up", "Key 4800"},       {"F1", "Key 3B00"},
      {"F10", "Key 4400"},    {"Home", "Key 4700"},  {"PageDown", "Key 5100"}, {"C-a", "Key 1E01"},
      {"BSpace", "Key 0E08"}, {"Tab", "Key 0F09"},   {"DC", "Key 5300"},       {"M-x", "Key 2D00"},
      {"Escape", "Key 011B"}, {"-l ä", "Key 0084"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.keys);
    Keys(k.keys);
    // Each key overwrites the same row, so neighbouring entries must differ, or the old text would
    // satisfy the wait.
    EXPECT_TRUE(WaitRow(10, k.shows)) << Row(*std::make_unique<MiniTerm>(Capture()), 10);
  }
  // A mouse report for column 11, row 6 with the left button down.
  Keys("-H 1b 5b 3c 30 3b 31 31 3b 36 4d");
  // The report counts from 1 and the mouse driver gives 8 units per cell: column 11 is 10 * 8 =
  // 80, row 6 is 5 * 8 = 40.
  EXPECT_TRUE(WaitRow(11, "Mouse  80  40 1")) << Row(*std::make_unique<MiniTerm>(Capture()), 11);
  EXPECT_EQ(Format("#{mouse_any_flag}"), "1");
  Keys("q");
  EXPECT_EQ(WaitEnded(), "0");
  ExpectRestored();
}

TEST_F(TerminalHostTmux, SigtermRestoresTheTerminalAndRunsTheExitProcedures) {
  ASSERT_TRUE(WaitRow(0, "Demo"));
  const pid_t pid = std::atoi(Format("#{pane_pid}").c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // SIGTERM is 15, so the code is 143.
  EXPECT_EQ(WaitEnded(), std::to_string(128 + SIGTERM));
  ExpectRestored();
}

TEST_F(TerminalHostTmux, CtrlCEndsTheProgramAsSigintDoes) {
  ASSERT_TRUE(WaitRow(0, "Demo"));
  Keys("x");
  ASSERT_TRUE(WaitRow(10, "Key 2D78"));  // keys reach the program
  Keys("C-c");
  EXPECT_EQ(WaitEnded(), std::to_string(128 + SIGINT))
      << Row(*std::make_unique<MiniTerm>(Capture()), 10);
  ExpectRestored();
}

TEST_F(TerminalHostTmux, TheGraphicsModeEndsTheProgramAndSaysHowToRunIt) {
  ASSERT_TRUE(WaitRow(0, "Demo"));
  Keys("g");
  EXPECT_EQ(WaitEnded(), std::to_string(kGraphicsExitCode));
  ExpectRestored();
  // SetUp sends the demo's standard error to this file, so the message can be read apart from the
  // pane's contents.
  std::ifstream in(dir_ / "stderr");
  const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* option : {"--window", "--headless", "--batch"})
    EXPECT_NE(err.find(option), std::string::npos) << option << " not named in: " << err;
}

// The demo in a pane smaller than the text screen.
class TerminalHostSmallTmux : public TerminalHostTmux {
 protected:
  std::pair<int, int> PaneSize() const override { return {60, 20}; }
  void Resize(int cols, int rows) {
    std::system((tmux_ + " resize-window -t demo -x " + std::to_string(cols) + " -y " +
                 std::to_string(rows))
                    .c_str());
  }
};

TEST_F(TerminalHostSmallTmux, ANoticeShowsUntilTheTerminalIsLargeEnoughThenTheWholeScreen) {
  ASSERT_TRUE(WaitText("Please enlarge the terminal to at least 80x25 characters."))
      << Output(tmux_ + " capture-pane -p -t demo");
  EXPECT_TRUE(WaitText("It is 60x20 now."));
  EXPECT_EQ(Output(tmux_ + " capture-pane -p -t demo").find("Demo"), std::string::npos);
  Keys("x");  // typed at the notice: not for the program
  // Gives the key time to arrive while the notice is still up; after the resize it could rightly
  // reach the program.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The notice must stay at 79 columns and be redrawn with the new size.
  Resize(79, 25);  // one column short
  EXPECT_TRUE(WaitText("It is 79x25 now.")) << Output(tmux_ + " capture-pane -p -t demo");
  Resize(80, 25);
  ASSERT_TRUE(WaitRow(0, "Demo Grüße ╔═╗")) << Row(*std::make_unique<MiniTerm>(Capture()), 0);
  MiniTerm t = Capture();
  // Includes the last cell of the screen, row 24 column 79, where "Bottom" starting at column 74
  // ends.
  const struct {
    int row, col;
    uint8_t ch, attr;
  } cells[] = {{0, 0, 'D', 0x1E}, {1, 0, 'R', 0x4F},   {1, 10, 'G', 0x70},
               {2, 3, 'n', 0x03}, {24, 74, 'B', 0x2F}, {24, 79, 'm', 0x2F}};
  for (const auto& c : cells) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    EXPECT_EQ(t.At(c.row, c.col), Expected(c.ch, c.attr));
  }
  EXPECT_EQ(Output(tmux_ + " capture-pane -p -t demo").find("enlarge"), std::string::npos);
  EXPECT_EQ(Row(t, 10).find("Key"), std::string::npos) << "a key typed at the notice arrived";
  Keys("y");
  // The next key shows that input works again once the notice is gone: scan code 0x15, character
  // 0x79.
  EXPECT_TRUE(WaitRow(10, "Key 1579")) << Row(*std::make_unique<MiniTerm>(Capture()), 10);
  Keys("q");
  EXPECT_EQ(WaitEnded(), "0");
  ExpectRestored();
}

TEST_F(TerminalHostTmux, CrashGivesTheTerminalBack) {
  ASSERT_TRUE(WaitRow(0, "Demo"));
  EXPECT_EQ(Format("#{alternate_on}"), "1");
  // The inner quotes are for the shell. The demo answers this key with abort, so no exit code file
  // appears and the test waits for the dead pane instead.
  Keys("'!'");
  ASSERT_TRUE(WaitDead());
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(Format("#{mouse_any_flag}"), "0");
  EXPECT_FALSE(std::filesystem::exists(marker_ + ".code"));  // it did not end normally
}

}  // namespace
}  // namespace hosts
