// Every way the three programs end runs their exit procedures: the interrupt vectors and the
// interrupt mask are as the program found them, the printer's output has reached its sink, and
// in a terminal the terminal is given back (line mode, echo, the normal screen).
//
// In-process on the headless host: normal ends, Halt with a code, run-time errors, Abort in the
// critical-error box and the host ending a waiting program. In-process on a pseudo terminal:
// SIGTERM while wavecap calibrates; SIGTERM, SIGINT and a typed Ctrl-C while a capture waits
// for its trigger; the switch to the graphics screen, which the terminal cannot show.
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "acquisition/startup.h"
#include "hosts/terminal_host.h"
#include "pc/printer.h"
#include "program_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class CleanEnds : public ProgramFixture {};

// No temporary file ("NAME.$$$") and no memo of helpmake's dialog ("temp.dat") under root.
void ExpectNoTemporaryFiles(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    const bool temporary = name == "temp.dat" || name.find(".$$") != std::string::npos;
    EXPECT_FALSE(temporary && e.is_regular_file()) << "left behind: " << e.path();
  }
}

TEST_F(CleanEnds, EveryEndPutsTheMachineBackAndFlushesThePrinter) {
  struct Case {
    std::string name;
    Program program;
    std::vector<std::string> before;  // keys
    char protect;                     // then this drive is write-protected (0: none)
    std::vector<std::string> after;   // then these keys; the host ends a program still running
    int code;
  };
  // wavecap prints the screen first each time (Print is three up from Quit).
  const std::vector<std::string> print = {"End", "Up", "Up", "Up", "Enter"};
  const auto then = [&](std::vector<std::string> keys) {
    keys.insert(keys.begin(), print.begin(), print.end());
    return keys;
  };
  // clang-format off
  const Case cases[] = {
      {"wavecap: Quit", Program::Wavecap, then({"Esc", "Enter"}), 0, {}, 0},
      {"wavecap: run-time error writing log_data", Program::Wavecap, then({"Home", "Down"}),
       'C', {"Enter"}, 150},
      {"wavecap: ended by the host at the main screen", Program::Wavecap, then({}), 0, {}, 0},
      {"wavecap: ended by the host in the Speed Info window", Program::Wavecap,
       then({"End", "Up", "Enter"}), 0, {}, 0},
      {"helpmake: Esc in the dialog (Halt 1)", Program::Helpmake, {"Esc"}, 0, {}, 1},
      {"helpmake: a file converted", Program::Helpmake, {"Enter"}, 0, {}, 0},
      {"helpmake: run-time error writing the help file", Program::Helpmake, {}, 'D', {"Enter"},
       150},
      {"helpmake: ended by the host in the dialog", Program::Helpmake, {}, 0, {}, 0},
      {"install: help left with Esc", Program::Install, {"Esc"}, 0, {}, 255},
      {"install: Esc on the menu", Program::Install, {"F10", "Esc"}, 0, {}, 0},
      {"install: Abort in the critical-error box", Program::Install, {"F10", "Enter", "Enter"},
       'D', {"Enter", "a"}, 3},
      {"install: copy error screen", Program::Install, {"F10", "Enter", "Enter", "Enter", "Enter"},
       0, {}, 1},
      {"install: ended by the host in the drive prompt", Program::Install, {"F10", "Enter"}, 0,
       {}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDrives();
    const fs::path prn = root_ / "lpt1.prn";
    cfg_.printers[0] = "file:" + prn.string();
    Put(D() / "WAVE.HL0", "a help source\r\n");
    cfg_.start_dir = D().string();  // helpmake lists D:\ (its memo is D:\temp.dat)
    if (c.program == Program::Install) {
      // "ci SUB*" matches nothing but a directory: the copy error.
      Put(C() / "DIST" / "install.dat", "ti Ends\r\ndr D\r\ndi PROG\r\nci SUB*\r\n");
      Put(C() / "DIST" / "ih.hlp", HelpRecords({"Introduction"}));
      fs::create_directories(C() / "DIST" / "SUB");
      cfg_.start_dir = (C() / "DIST").string();
    }
    if (c.program == Program::Wavecap) cfg_.start_dir = C().string();
    Start(c.program, [&] { M().Part<pc::Printer>()->SetCapture(true); });
    ASSERT_FALSE(H().Finished()) << H().ScreenText();
    if (!c.before.empty()) Keys(c.before);
    if (c.protect) Dos().SetWriteProtected(c.protect, true);
    if (!c.after.empty()) Keys(c.after);
    if (!H().Finished()) H().Finish();
    EXPECT_EQ(H().ExitCode(), c.code);
    ExpectMachineAsAtStart();
    EXPECT_FALSE(analyser::KeyboardExtension().installed);
    EXPECT_FALSE(install::CriticalError().Installed);
    if (!c.protect) ExpectNoTemporaryFiles(root_);  // a write-protected drive keeps its files
    if (c.program == Program::Wavecap) {
      // Every byte the program printed is in the file while the machine is still there.
      const auto& sent = M().Part<pc::Printer>()->Written(0);
      EXPECT_GT(sent.size(), 10000u);
      EXPECT_EQ(fs::exists(prn) ? fs::file_size(prn) : 0, sent.size());
    }
    Stop();
  }
}

// ---- a pseudo terminal -------------------------------------------------------------------------

// wavecap on the terminal host, in this process, on a pseudo terminal whose output is read and
// dropped. Service hooks tell the test (atomics) where the program is.
//
// The terminal cannot show wavecap's graphics screen, so the capture runs without it: the
// module start-ups, the port file and the calibration as at a start, then Capture.
class CleanEndsPty : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    reader_ = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) {
        std::lock_guard<std::mutex> g(mu_);
        out_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  void TearDown() override {
    if (program_.joinable()) program_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);  // ends the reader
    if (reader_.joinable()) reader_.join();
    ProgramFixture::TearDown();
  }

  enum class Body { Wavecap, Capture };
  // Runs wavecap, or its capture, in the terminal; the exit procedure registered first runs
  // last and records the vectors and the mask after all the program's own have run.
  void Run(Body body, uint8_t trigger_mode) {
    ResetPrograms();
    rtl::ResetRuntime();
    hosts::TerminalOptions opt;
    opt.in_fd = opt.out_fd = slave_;
    opt.make_machine = [this](const pc::Config& cfg) {
      auto m = pc::CreateMachine(cfg);
      m->AddServiceHook([this] {
        const auto& hw = analyser::Hardware();
        calibrating_ = hw.TickCounterInstalled;
        armed_ = hw.AbortArmed;
      });
      return m;
    };
    program_ = std::thread([this, opt, body, trigger_mode] {
      code_ = hosts::RunInTerminal(
          cfg_,
          [this, body, trigger_mode] {
            pc::Machine& m = pc::M();
            start_vectors_ = m.SnapshotVectors();
            start_mask_ = m.pic().imr;
            rtl::AddExitProc([this] {
              end_vectors_ = pc::M().SnapshotVectors();
              end_mask_ = pc::M().pic().imr;
            });
            ResetPrograms();
            rtl::SetErrorOutput([](const std::string&) {});
            analyser::Analyser().acq.Timebase = 1.0;
            analyser::Analyser().acq.TriggerMode = trigger_mode;
            analyser::Analyser().acq.TriggerValue = 1;  // mode 2: a pattern that never comes
            if (body == Body::Wavecap) {
              wavecap::WavecapMain();
            } else {
              acquisition::StartModules();
              acquisition::ReadPortFile();
              acquisition::CalibrateSpeed();
              acquisition::Capture();
            }
          },
          opt);
      done_ = true;
    });
  }
  bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 1000 && !flag && !done_; ++i) std::this_thread::sleep_for(10ms);
    return flag;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    std::this_thread::sleep_for(150ms);
  }
  void ExpectEndedCleanly(int code) {
    for (int i = 0; i < 1000 && !done_; ++i) std::this_thread::sleep_for(10ms);
    if (!done_) {
      ADD_FAILURE() << "the program did not end";
      kill(getpid(), SIGTERM);
    }
    program_.join();
    EXPECT_EQ(code_, code);
    ASSERT_EQ(end_vectors_.size(), start_vectors_.size());
    for (size_t n = 0; n < end_vectors_.size(); ++n)
      EXPECT_TRUE(end_vectors_[n] == start_vectors_[n]) << "interrupt vector " << std::hex << n;
    EXPECT_EQ(int(end_mask_), int(start_mask_)) << "interrupt mask";
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << "line mode and echo";
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> g(mu_);
    const size_t entered = out_.rfind("\x1b[?1049h"), left = out_.rfind("\x1b[?1049l");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_TRUE(left != std::string::npos && left > entered) << "still on the alternate screen";
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
  std::thread reader_, program_;
  std::mutex mu_;
  std::string out_;
  std::atomic<bool> calibrating_{false}, armed_{false}, done_{false};
  int code_ = -1;
  std::vector<pc::Vector> end_vectors_;
  uint8_t end_mask_ = 0;
};

TEST_F(CleanEndsPty, SigtermWhileCalibratingPutsTheTickVectorBack) {
  Run(Body::Wavecap, 1);
  ASSERT_TRUE(WaitFor(calibrating_));
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ExpectEndedCleanly(128 + SIGTERM);
}

TEST_F(CleanEndsPty, SigtermWhileACaptureWaitsPutsTheKeyboardVectorAndTheMaskBack) {
  Run(Body::Capture, 2);
  ASSERT_TRUE(WaitFor(armed_));
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ExpectEndedCleanly(128 + SIGTERM);
}

TEST_F(CleanEndsPty, SigintAndCtrlCWhileACaptureWaitsEndWithCode130) {
  const struct {
    const char* name;
    bool typed;  // Ctrl-C typed in the terminal, else SIGINT sent
  } cases[] = {{"SIGINT", false}, {"Ctrl-C", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    done_ = false;
    armed_ = false;
    Run(Body::Capture, 2);
    ASSERT_TRUE(WaitFor(armed_));
    if (c.typed)
      Type("\x03");
    else
      ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ExpectEndedCleanly(128 + SIGINT);
  }
}

TEST_F(CleanEndsPty, TheGraphicsScreenEndsWavecapThroughItsExitProcedures) {
  Run(Body::Wavecap, 1);
  ExpectEndedCleanly(hosts::kGraphicsExitCode);
}

// ---- the built programs in tmux ---------------------------------------------------------------

// Each program in a tmux pane (80x25) through its own ways to end; then the shell of the pane
// records the exit code, the error output and `stty -a`, and tmux tells whether the alternate
// screen is still on. No end leaves a temporary file or helpmake's directory memo behind.
class CleanEndsTmux : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    socket_ = "wc_ends_" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
    ProgramFixture::TearDown();
  }
  std::string Tmux(const std::string& args) {
    std::string out;
    if (FILE* p = popen(("tmux -u -L " + socket_ + " " + args).c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(50ms);
    return done();
  }
  // The program's process: the child of the pane's shell.
  pid_t ProgramPid() {
    const std::string shell = Tmux("display -p -t ends '#{pane_pid}'");
    const std::string kids = Get("/proc/" + shell + "/task/" + shell + "/children");
    return static_cast<pid_t>(std::atoi(kids.c_str()));
  }

  std::string socket_;
};

TEST_F(CleanEndsTmux, TheTerminalIsBackInLineModeOnTheNormalScreenAfterEveryEnd) {
  enum class End { Keys, Sigterm, Sigint };
  struct Case {
    std::string name, program, shows;
    End end;
    std::vector<std::string> keys;  // tmux key names, sent one by one
    bool memo_blocked;  // helpmake's temp.dat is a directory: the memo cannot be written
    int code;
    std::vector<std::string> says = {};  // the error output names each of these
  };
  const Case cases[] = {
      {"helpmake: Esc", "helpmake", "Datei wählen", End::Keys, {"Escape"}, false, 1},
      {"helpmake: SIGTERM", "helpmake", "Datei wählen", End::Sigterm, {}, false, 128 + SIGTERM},
      {"helpmake: SIGINT", "helpmake", "Datei wählen", End::Sigint, {}, false, 128 + SIGINT},
      {"helpmake: run-time error", "helpmake", "", End::Keys, {}, true, 5},
      {"install: Esc in the help", "install", "< Hilfe >", End::Keys, {"Escape"}, false, 255},
      {"install: SIGTERM in the help",
       "install",
       "< Hilfe >",
       End::Sigterm,
       {},
       false,
       128 + SIGTERM},
      {"helpmake: Ctrl-C", "helpmake", "Datei wählen", End::Keys, {"C-c"}, false, 128 + SIGINT},
      {"install: Ctrl-C in the help",
       "install",
       "< Hilfe >",
       End::Keys,
       {"C-c"},
       false,
       128 + SIGINT},
      {"install: Ctrl-C in the drive prompt",
       "install",
       "< Hilfe >",
       End::Keys,
       {"F10", "Enter", "C-c"},
       false,
       128 + SIGINT},
      {"wavecap: the graphics screen",
       "wavecap",
       "",
       End::Keys,
       {},
       false,
       hosts::kGraphicsExitCode,
       {"graphics", "--window", "--headless", "--batch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path binary = fs::path(WC_BINARY_DIR) / "src" / "apps" / c.program;
    ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
    FreshDrives();
    fs::path dir = C();
    if (c.program == "install") {
      dir = C() / "DIST";
      Put(dir / "install.dat", "ti Ends\r\ndr D\r\ndi PROG\r\n");
      Put(dir / "ih.hlp", HelpRecords({"Introduction"}));
    }
    Put(C() / "WAVE.HL0", "a help source\r\n");  // a list to leave with Esc
    if (c.memo_blocked) fs::create_directories(C() / "temp.dat");
    const fs::path code = root_ / "code", stty = root_ / "stty", err = root_ / "stderr";
    const std::string command = "cd '" + dir.string() + "' && '" + binary.string() +
                                "' --terminal --drive C='" + C().string() + "' --drive D='" +
                                D().string() + "' 2>'" + err.string() + "'; echo \\$? > '" +
                                code.string() + "'; stty -a > '" + stty.string() + "'; sleep 60";
    // A server of its own for each case: a server that is still going away takes no session.
    Tmux("kill-server 2>/dev/null");
    socket_ = "wc_ends_" + std::to_string(::getpid()) + "_" + std::to_string(&c - cases);
    Tmux("new-session -d -s ends -x 80 -y 25 \"" + command + "\"");
    if (!c.shows.empty()) {
      ASSERT_TRUE(WaitFor([&] {
        return Tmux("capture-pane -p -t ends").find(c.shows) != std::string::npos;
      })) << Tmux("capture-pane -p -t ends");
      EXPECT_EQ(Tmux("display -p -t ends '#{alternate_on}'"), "1");
    }
    std::this_thread::sleep_for(300ms);  // the program is at its first wait for a key
    for (const auto& k : c.keys) {
      Tmux("send-keys -t ends " + k);
      std::this_thread::sleep_for(300ms);  // so that Esc and the next key stay two keys
    }
    if (c.end != End::Keys) {
      const pid_t pid = ProgramPid();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, c.end == End::Sigterm ? SIGTERM : SIGINT), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return fs::exists(stty) && !Get(stty).empty(); }))
        << Tmux("capture-pane -p -t ends");
    EXPECT_EQ(std::atoi(Get(code).c_str()), c.code);
    std::string modes = ' ' + Get(stty) + ' ';
    std::replace(modes.begin(), modes.end(), '\n', ' ');
    for (const char* on : {" icanon ", " echo ", " isig ", " icrnl ", " opost "}) {
      EXPECT_NE(modes.find(on), std::string::npos) << "not back:" << on << "\n" << modes;
    }
    EXPECT_EQ(Tmux("display -p -t ends '#{alternate_on}'"), "0");
    EXPECT_EQ(Tmux("display -p -t ends '#{cursor_flag}'"), "1");
    const std::string said = Get(err);
    for (const std::string& word : c.says)
      EXPECT_NE(said.find(word), std::string::npos) << word << " not in: " << said;
    ExpectNoTemporaryFiles(root_);
  }
}

// Ctrl-C while the installer copies a large file: the program ends with 130 and neither the
// half-written temporary file nor a partial target is left in the target directory.
TEST_F(CleanEndsTmux, CtrlCInTheMiddleOfACopyLeavesNothingHalfWritten) {
  const fs::path binary = fs::path(WC_BINARY_DIR) / "src" / "apps" / "install";
  ASSERT_TRUE(fs::exists(binary)) << binary << " is not built";
  FreshDrives();
  const fs::path dist = C() / "DIST", target = D() / "PROG";
  Put(dist / "install.dat", "ti Ends\r\ndr D\r\ndi PROG\r\nci BIG.BIN\r\n");
  Put(dist / "ih.hlp", HelpRecords({"Introduction"}));
  Put(dist / "BIG.BIN", "");
  fs::resize_file(dist / "BIG.BIN", uintmax_t{8} << 30);  // sparse: quick to make, slow to copy
  const fs::path code = root_ / "code", stty = root_ / "stty";
  const std::string command = "cd '" + dist.string() + "' && '" + binary.string() +
                              "' --terminal --drive C='" + C().string() + "' --drive D='" +
                              D().string() + "'; echo \\$? > '" + code.string() + "'; stty -a > '" +
                              stty.string() + "'; sleep 60";
  Tmux("kill-server 2>/dev/null");
  socket_ = "wc_ends_copy_" + std::to_string(::getpid());
  Tmux("new-session -d -s ends -x 80 -y 25 \"" + command + "\"");
  ASSERT_TRUE(WaitFor([&] {
    return Tmux("capture-pane -p -t ends").find("< Hilfe >") != std::string::npos;
  })) << Tmux("capture-pane -p -t ends");
  std::this_thread::sleep_for(300ms);
  for (const char* k : {"F10", "Enter", "Enter", "Enter"}) {
    Tmux(std::string("send-keys -t ends ") + k);
    std::this_thread::sleep_for(300ms);
  }
  // The copy has begun once its temporary file is in the target directory.
  const auto copying = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(target, ec))
      if (e.path().filename().string().find(".$") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(copying)) << Tmux("capture-pane -p -t ends");
  Tmux("send-keys -t ends C-c");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(stty) && !Get(stty).empty(); }))
      << Tmux("capture-pane -p -t ends");
  EXPECT_EQ(std::atoi(Get(code).c_str()), 128 + SIGINT);
  EXPECT_FALSE(fs::exists(target / "BIG.BIN")) << "a partial target was left";
  ExpectNoTemporaryFiles(root_);
}

}  // namespace
}  // namespace e2e
