#include "devices/printer_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "pc/printer.h"

namespace {

namespace fs = std::filesystem;
using Fault = pc::Printer::Fault;

// Settings for printers on this host's sinks.
pc::Config SinkConfig() {
  pc::Config cfg;
  cfg.printer_sinks = devices::PrinterSinks("");
  return cfg;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A file that cannot be opened gives an empty string, so missing output shows up as a mismatch
  // in the caller's comparison.
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct PrinterFixture : ::testing::Test {
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  fs::path dir;
  std::unique_ptr<pc::Printer> own;  // a printer made outside the machine, for a fresh setting

  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it needs this writable string, which holds the
    // real directory name afterwards.
    std::string tmpl = (fs::path(::testing::TempDir()) / "printer_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The printer goes before the directory it writes to. The error_code overload keeps a failed
    // removal from throwing.
    own.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A printer whose LPT1 has this setting ("@" stands for the test directory).
  pc::Printer& Make(std::string setting) {
    if (auto at = setting.find('@'); at != std::string::npos) setting.replace(at, 1, dir.string());
    pc::Config cfg = SinkConfig();
    cfg.printers[0] = setting;
    // Without this reset the new printer would be built while the old one still lives, and both
    // could hold the same target.
    own.reset();
    own = std::make_unique<pc::Printer>(m, cfg);
    return *own;
  }
  // Calls interrupt 17h with the function in AH, the character in AL and the printer number in DX,
  // and returns the status from AH. The tests use it only after AttachPrinter.
  uint8_t Bios(uint8_t fn, uint16_t printer, uint8_t ch = 0) {
    pc::Regs r;
    r.set_ah(fn);
    r.set_al(ch);
    r.dx = printer;
    m.Int(0x17, r);
    return r.ah();
  }
};

TEST_F(PrinterFixture, StatusAndPrintResultFollowTheSinkAndTheFault) {
  // Opening a FIFO for writing normally blocks until a reader comes, so the fifo row also shows
  // that the sink does not hang. dev.ok has to exist beforehand, because a device target is not
  // created, as the dev.out row shows.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  { std::ofstream(dir / "dev.ok"); }
  struct Case {
    std::string setting;
    Fault fault;
    uint8_t status;       // function 2
    uint8_t printed;      // function 0 with 'X'
    const char* out;      // file (in the test directory) that must hold "X" afterwards
    const char* problem;  // part of the problem text, or nullptr for none
  };
  // In the BIOS status byte bit 7 means not busy, bit 4 selected, bit 3 I/O error and bit 0
  // time-out. So 0x90 is a ready printer, 0x18 a selected one with an error and 0x11 a selected
  // one that timed out. The time-out shows only when printing; the status call still gives 0x90.
  const Case cases[] = {
      {"file:@/a.prn", Fault::None, 0x90, 0x90, "a.prn", nullptr},
      {"file:@/a.prn", Fault::TimeOut, 0x90, 0x11, nullptr, nullptr},
      {"file:@/a.prn", Fault::IoError, 0x18, 0x18, nullptr, nullptr},
      {"file:@/a.prn", Fault::NotReady, 0x08, 0x08, nullptr, nullptr},
      {"file:@/missing/a.prn", Fault::None, 0x08, 0x08, nullptr, "missing"},
      {"file:@", Fault::None, 0x08, 0x08, nullptr, "directory"},
      {"device:@/dev.ok", Fault::None, 0x90, 0x90, "dev.ok", nullptr},
      {"device:@/dev.out", Fault::None, 0x08, 0x08, nullptr, "dev.out"},
      {"device:/nonexistent/lp0", Fault::None, 0x08, 0x08, nullptr, "/nonexistent/lp0"},
      {"device:@/fifo", Fault::None, 0x08, 0x08, nullptr, "fifo"},  // nobody reads it
      {"command:cat > @/c.prn", Fault::None, 0x90, 0x90, "c.prn", nullptr},
      {"none", Fault::None, 0x08, 0x08, nullptr, nullptr},
      {"png:@/page.png", Fault::None, 0x90, 0x90, nullptr, nullptr},
      {"lpt:whatever", Fault::None, 0x08, 0x08, nullptr, "lpt:whatever"},
      {"file:", Fault::None, 0x08, 0x08, nullptr, "no target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + " fault " + std::to_string(static_cast<int>(c.fault)));
    // Four rows share a.prn and the file sink appends, so a file left by an earlier row would
    // spoil both the content check and the check that a fault creates nothing.
    fs::remove(dir / "a.prn");
    pc::Printer& p = Make(c.setting);
    p.SetFault(0, c.fault);
    EXPECT_EQ(p.Status(0), c.status);
    EXPECT_EQ(p.PrintChar(0, 'X'), c.printed);
    // Close comes before the read because bytes may be buffered, and because cat must have
    // finished writing c.prn.
    p.Close();
    if (c.out) {
      EXPECT_EQ(ReadFile(dir / c.out), "X");
    }
    if (c.fault != Fault::None) {
      EXPECT_FALSE(fs::exists(dir / "a.prn"));
    }
    if (c.problem) {
      EXPECT_NE(p.Problem(0).find(c.problem), std::string::npos) << p.Problem(0);
    } else {
      EXPECT_EQ(p.Problem(0), "");
    }
  }
}

TEST_F(PrinterFixture, InterruptServesAllThreePrintersAndRefusesOthers) {
  pc::Config cfg = SinkConfig();
  cfg.printers = {"file:" + (dir / "1").string(), "none", "file:" + (dir / "3").string()};
  pc::AttachPrinter(m, cfg);
  struct Case {
    uint8_t fn;
    uint16_t printer;
    uint8_t status;
  };
  // Printer 0 gets only functions 2 and 1, so the missing file at the end covers initialise as
  // well as status. The one successful print is {0, 2}, which leaves a single Z in file 3. Numbers
  // 3 and 0xFFFF lie outside the three printers and get 0x08.
  const Case cases[] = {{2, 0, 0x90}, {2, 1, 0x08}, {2, 2, 0x90}, {2, 3, 0x08},     {1, 0, 0x90},
                        {1, 1, 0x08}, {0, 2, 0x90}, {0, 1, 0x08}, {0, 0xFFFF, 0x08}};
  for (const Case& c : cases) {
    SCOPED_TRACE("function " + std::to_string(c.fn) + " printer " + std::to_string(c.printer));
    EXPECT_EQ(Bios(c.fn, c.printer, 'Z'), c.status);
  }
  m.Part<pc::Printer>()->Close();
  EXPECT_EQ(ReadFile(dir / "3"), "Z");
  EXPECT_FALSE(fs::exists(dir / "1"));  // status calls do not create the file
}

TEST_F(PrinterFixture, TimedOutCharacterArrivesOnceWhenSentAgain) {
  pc::Config cfg = SinkConfig();
  cfg.printers[1] = "file:" + (dir / "t.prn").string();
  pc::Printer& p = pc::AttachPrinter(m, cfg);
  p.SetCapture(true);
  // The next three sends time out and the fourth is accepted, which is why attempts ends at 4.
  p.SetFault(1, Fault::TimeOut, 3);
  // The hardcopy's rule: send again while bit 0 is set and bit 3 clear.
  int attempts = 0;
  uint8_t st;
  do {
    st = Bios(0, 1, 'A');
    ++attempts;
  } while ((st & 0x01) && !(st & 0x08) && attempts < 10);
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(st, 0x90);
  EXPECT_EQ(Bios(0, 1, 'B'), 0x90) << "the fault ends after its count";
  p.Close();
  EXPECT_EQ(ReadFile(dir / "t.prn"), "AB");
  // The capture holds accepted characters only: the three timed-out tries at A leave no trace.
  EXPECT_EQ(std::string(p.Written(1).begin(), p.Written(1).end()), "AB");
}

TEST_F(PrinterFixture, IoErrorDropsTheCharacterAndSendingGoesOn) {
  pc::Printer& p = Make("file:@/e.prn");
  // Unlike a time-out, the error is not followed by another try here, so a and b are lost and c
  // and d arrive.
  p.SetFault(0, Fault::IoError, 2);
  std::string sent = "abcd";
  for (char ch : sent) p.PrintChar(0, static_cast<uint8_t>(ch));
  EXPECT_EQ(p.Status(0), 0x90);
  p.Close();
  EXPECT_EQ(ReadFile(dir / "e.prn"), "cd");
}

TEST_F(PrinterFixture, FileSinkAppendsEveryByteInOrder) {
  const fs::path out = dir / "order.prn";
  { std::ofstream(out, std::ios::binary) << "old|"; }
  pc::Printer& p = Make("file:" + out.string());
  std::string expected = "old|";
  // All 256 values must pass unchanged, including zero, line ends and control codes, so the sink
  // may not translate text.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(p.PrintChar(0, static_cast<uint8_t>(b)), 0x90);
    expected.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(p.Initialise(0), 0x90);
  EXPECT_EQ(ReadFile(out), expected) << "initialise pushes the bytes out";
  p.Close();
  // Printing after Close opens the file again and appends to it. The explicit length of 8 counts
  // ESC, the five characters after it, CR and LF.
  for (char ch : std::string("\x1B*b66W\r\n", 8)) p.PrintChar(0, static_cast<uint8_t>(ch));
  p.Close();
  expected += std::string("\x1B*b66W\r\n", 8);
  EXPECT_EQ(ReadFile(out), expected);
  EXPECT_TRUE(p.Written(0).empty()) << "nothing is kept unless asked";
}

TEST_F(PrinterFixture, CaptureIsBounded) {
  pc::Printer& p = Make("file:/dev/null");
  p.SetCapture(true);
  for (size_t i = 0; i < pc::Printer::kCaptureLimit + 100; ++i)
    ASSERT_EQ(p.PrintChar(0, static_cast<uint8_t>(i)), 0x90);
  EXPECT_EQ(p.Written(0).size(), pc::Printer::kCaptureLimit);
  // The capture keeps the first bytes, not the latest: had the oldest 100 been dropped, index 255
  // would hold 355 mod 256 = 99. Characters beyond the limit are still printed with 0x90.
  EXPECT_EQ(p.Written(0)[255], 255);
  p.Reset();
  EXPECT_TRUE(p.Written(0).empty());
}

TEST_F(PrinterFixture, DefaultSinkIsMadeLazilyInTheProgramsDirectory) {
  struct Case {
    std::string default_dir;  // the program's choice; "": none (the current directory is used)
    fs::path file;
  };
  // share/prog does not exist yet, so the first row also needs the missing directories to be made.
  // Printer index 1 is LPT2.
  const Case cases[] = {
      {(dir / "share/prog").string(), dir / "share/prog/LPT2.prn"},
      {"", dir / "LPT2.prn"},
  };
  // The current directory belongs to the whole process and must be put back. The loop uses EXPECT,
  // which does not return early, so a failed check still reaches the restore.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.default_dir.empty() ? "(no directory)" : c.default_dir);
    pc::Config cfg;
    cfg.printer_sinks = devices::PrinterSinks(c.default_dir);
    pc::Printer p(m, cfg);
    EXPECT_EQ(p.Status(1), 0x90);
    EXPECT_FALSE(fs::exists(c.file)) << "nothing is created before the first character";
    EXPECT_EQ(p.PrintChar(1, 'q'), 0x90);
    p.Close();
    EXPECT_EQ(ReadFile(c.file), "q");
  }
  fs::current_path(old_cwd);
}

TEST_F(PrinterFixture, DeviceThatTakesNothingTimesOutAndKeepsTheBytes) {
  const fs::path fifo = dir / "lp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A non-blocking open for reading succeeds without a writer, and with a reader present the sink
  // can then open its end.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  pc::Printer& p = Make("device:" + fifo.string());
  ASSERT_EQ(p.Status(0), 0x90);
  // The reader takes nothing: once the pipe and the buffer are full a byte times out.
  std::string sent;
  uint8_t st = 0x90;
  while (st == 0x90 && sent.size() < (1u << 21)) {
    // The letters repeat every 23 bytes, which does not divide a power-of-two block, so a lost or
    // doubled block would shift the pattern.
    const char ch = static_cast<char>('a' + sent.size() % 23);
    st = p.PrintChar(0, static_cast<uint8_t>(ch));
    // A timed-out byte was not taken, so it must not be expected later.
    if (st == 0x90) sent.push_back(ch);
  }
  EXPECT_EQ(st, 0x11);
  std::string got;
  char buf[8192];
  auto drain = [&] {
    // On an empty pipe read gives -1 while the writer is open and 0 once it is gone; both end the
    // loop.
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  };
  drain();
  EXPECT_EQ(p.PrintChar(0, '!'), 0x90) << "the byte goes once the printer takes bytes again";
  sent.push_back('!');
  // The first drain empties only the pipe. Bytes still in the printer's buffer, with the '!'
  // behind them, need this push before the second drain.
  p.Flush();
  drain();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  p.Close();
  close(reader);
}

TEST_F(PrinterFixture, CommandThatStopsReadingIsReportedNotFatal) {
  // The shell exits without reading. Writing to a pipe with no reader raises SIGPIPE, which by
  // default ends the process, so getting past the loop shows that the sink copes with it.
  pc::Printer& p = Make("command:exit 3");
  EXPECT_EQ(p.Status(0), 0x90);
  // The pipe holds a bounded number of bytes, so the end of the reader shows up in time;
  // a full pipe reads as a time-out meanwhile, as a busy printer does.
  uint8_t st = 0x90;
  for (int i = 0; i < 200000 && st != 0x08; ++i) {
    st = p.PrintChar(0, 'x');
    EXPECT_TRUE(st == 0x90 || st == 0x11 || st == 0x08) << int(st);
  }
  ASSERT_EQ(st, 0x08);
  EXPECT_EQ(p.PrintChar(0, 'x'), 0x08) << "a failed command is not started again";
  p.Close();
  EXPECT_NE(p.Problem(0).find("exit 3"), std::string::npos) << p.Problem(0);
}

// A full disk for a test: a tmpfs of 16 KiB mounted in dir (only root may mount one).
struct FullDisk {
  fs::path dir;
  bool mounted = false;
  explicit FullDisk(fs::path d) : dir(std::move(d)) {
    fs::create_directories(dir);
    mounted = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
  }
  ~FullDisk() {
    if (mounted) umount(dir.c_str());
  }
};

// A character device like /dev/full (writes fail with ENOSPC) that a test may lose: a node of
// its own when root may make one, /dev/full itself otherwise (its directory is then read-only,
// so nothing can be put in its place).
fs::path FullDevice(const fs::path& dir) {
  const fs::path node = dir / "full";
  if (geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return node;
  return "/dev/full";
}

bool IsCharDevice(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Every way a job can fail is told once, when the job ends, and leaves the printer in error
// (status and characters 08h) until it is initialised; the sinks that work tell nothing.
TEST_F(PrinterFixture, AFailedJobIsToldOnceAndLeavesThePrinterInError) {
  const FullDisk disk(dir / "disk");
  const fs::path full = FullDevice(dir);
  struct Case {
    const char* name;
    std::string setting;
    const char* failure;  // part of the one failure of the job; nullptr: the job went well
  };
  std::vector<Case> cases = {
      {"a file", "file:@/ok.prn", nullptr},
      {"a command", "command:cat > /dev/null", nullptr},
      {"a full device as file", "file:" + full.string(), "No space left on device"},
      {"a command that fails", "command:false", "\"false\" ended with status 1"},
      {"a command that is killed", "command:kill -9 $$", "was killed by signal 9"},
      {"a command that stops reading", "command:head -c 10 > /dev/null", "stopped reading"},
      {"a full device as picture", "png:" + full.string(), "No space left on device"},
  };
  if (disk.mounted) {
    cases.push_back({"a file on a full disk", "file:@/disk/page.prn", "No space left on device"});
  }
  // A page of text larger than a pipe holds, sent as the hardcopy does: again on a time-out.
  const std::string page(200000, 'X');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Printer& p = Make(c.setting);
    ASSERT_EQ(p.Status(0), pc::Printer::kReady) << p.Problem(0);
    for (char ch : page) {
      uint8_t st;
      while ((st = p.PrintChar(0, static_cast<uint8_t>(ch))) == pc::Printer::kTimeOut) {
      }
      ASSERT_TRUE(st == pc::Printer::kReady || st == pc::Printer::kNotReady) << int(st);
    }
    EXPECT_FALSE(p.JobFailed(0) && c.failure == nullptr);
    p.EndJob(0);
    if (!c.failure) {
      EXPECT_TRUE(p.Failures().empty()) << p.Failures().front();
      EXPECT_EQ(p.Status(0), pc::Printer::kReady);
      continue;
    }
    ASSERT_EQ(p.Failures().size(), 1u);
    EXPECT_NE(p.Failures()[0].find(c.failure), std::string::npos) << p.Failures()[0];
    EXPECT_EQ(p.Failures()[0].rfind("LPT1: ", 0), 0u) << p.Failures()[0];
    EXPECT_TRUE(p.JobFailed(0));
    EXPECT_EQ(p.Status(0), pc::Printer::kNotReady) << "the printer is in error";
    EXPECT_EQ(p.PrintChar(0, 'Y'), pc::Printer::kNotReady) << "and drops characters";
    EXPECT_EQ(p.Initialise(0), pc::Printer::kReady) << "until it is initialised";
    EXPECT_FALSE(p.JobFailed(0));
    p.Close();
    EXPECT_EQ(p.Failures().size(), 1u) << "each failure is told once";
  }
  EXPECT_TRUE(IsCharDevice(full)) << "the device is still a device, not a picture";
}

// The shell's pid, which the command writes to a file (its exec keeps it).
pid_t ReadPid(const fs::path& file) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// A command that runs on after its input is closed is waited for a bounded time at the end of
// its job and at the end of the program, then left running, and said to be so.
TEST_F(PrinterFixture, ACommandThatRunsOnIsNotWaitedFor) {
  pc::Printer& p = Make("command:echo $$ > @/pid; exec sleep 100");
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (char ch : std::string(1000, 'x')) ASSERT_EQ(p.PrintChar(0, static_cast<uint8_t>(ch)), 0x90);
  p.EndJob(0);
  EXPECT_TRUE(p.Failures().empty());
  EXPECT_EQ(p.Status(0), pc::Printer::kReady) << "nothing failed so far";
  p.Close();
  const auto took = Clock::now() - start;
  const pid_t pid = ReadPid(dir / "pid");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0) << "the command still runs";
  kill(pid, SIGKILL);
  EXPECT_LT(took, std::chrono::seconds(60)) << "the sleep's 100 s were not waited for";
  ASSERT_EQ(p.StillRunning().size(), 1u);
  EXPECT_NE(
      p.StillRunning()[0].find("\"echo $$ > " + dir.string() + "/pid; exec sleep 100\" still runs"),
      std::string::npos)
      << p.StillRunning()[0];
}

// A command that ends with an error after the job went on is told at the next call of the
// printer, which is then in error; its process is gone by then, no zombie.
TEST_F(PrinterFixture, ACommandThatFailsAfterItsJobIsToldLater) {
  pc::Printer& p = Make("command:cat > /dev/null; echo $$ > @/pid; sleep 6; exit 7");
  for (char ch : std::string(1000, 'x')) ASSERT_EQ(p.PrintChar(0, static_cast<uint8_t>(ch)), 0x90);
  p.EndJob(0);
  EXPECT_TRUE(p.Failures().empty()) << "the command had not ended yet";
  const pid_t pid = ReadPid(dir / "pid");
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 600 && !p.JobFailed(0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(p.JobFailed(0));
  ASSERT_EQ(p.Failures().size(), 1u);
  EXPECT_NE(p.Failures()[0].find("ended with status 7"), std::string::npos) << p.Failures()[0];
  EXPECT_EQ(p.Status(0), pc::Printer::kNotReady);
  errno = 0;
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the command was waited for: no zombie is left";
  p.Close();
  EXPECT_TRUE(p.StillRunning().empty());
}

}  // namespace
