// The files batch mode writes where the command line says: devices, FIFOs and the program's own
// output are written through, a link's file is replaced in its place, other kinds of entries are
// refused, no file of the user's is touched by a temporary name, and a write that fails on the
// way out ends with exit code 1.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "e2e/batch_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::ProgramRun;

struct BatchFiles : e2e::WavecapRunTest {
  void SetUp() override {
    WavecapRunTest::SetUp();
    const ProgramRun cap = Wavecap("--batch capture --virtual-clock --samples 1000 --out cap");
    ASSERT_EQ(cap.code, 0) << cap.Said();
    ASSERT_EQ(Wavecap("--batch export cap --vcd ref.vcd").code, 0);
  }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  // wavecap with its stdout to `stdout_to`, its stderr kept in run.err, after the shell
  // command `first`, each within a time limit.
  ProgramRun WavecapTo(const std::string& args, const std::string& stdout_to,
                       const std::string& first = "true") {
    const std::string line = "cd '" + dir.string() + "' && " + first +
                             "; timeout -s KILL 30 env -u DISPLAY '" + Program().string() + "' " +
                             args + " 2>'" + P("run.err") + "' >" + stdout_to + " </dev/null";
    const int status = std::system(line.c_str());
    ProgramRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = Get(dir / "run.err");
    return r;
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
};

// What each option writes, as a regular file gets it; the same bytes must come out of a device,
// a FIFO and a link.
struct Writer {
  const char* option;
  const char* command;  // the rest of the command line before the option
};
constexpr Writer kWriters[] = {
    {"--vcd", "--batch export cap"},
    {"--csv", "--batch export cap"},
    {"--sr", "--batch export cap"},
    {"--out", "--batch import ref.vcd"},
    {"--png", "--batch capture --virtual-clock --samples 1000 --out cap2"},
};

TEST_F(BatchFiles, DevicesFifosAndLinksAreWrittenWithoutBeingReplaced) {
  ASSERT_EQ(mknod(P("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "needs root";
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0666), 0);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.option);
    const std::string ext = std::string(w.option).substr(2);
    const ProgramRun ref = Wavecap(std::string(w.command) + " " + w.option + " ref." + ext);
    ASSERT_EQ(ref.code, 0) << ref.Said();
    const std::string want = Get(dir / ("ref." + ext));
    ASSERT_FALSE(want.empty());

    // A character device takes the bytes and stays a device.
    const ProgramRun dev = Wavecap(std::string(w.command) + " " + w.option + " null");
    EXPECT_EQ(dev.code, 0) << dev.Said();
    struct stat st;
    ASSERT_EQ(lstat(P("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A FIFO's reader gets the whole file.
    const ProgramRun fifo = WavecapTo(std::string(w.command) + " " + w.option + " fifo",
                                      "/dev/null", "(timeout -s KILL 30 cat fifo >from_fifo &)");
    EXPECT_EQ(fifo.code, 0) << fifo.Said();
    ASSERT_EQ(lstat(P("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    for (int i = 0; i < 300 && Get(dir / "from_fifo").size() < want.size(); ++i) usleep(10000);
    if (ext != "sr") {
      EXPECT_EQ(Get(dir / "from_fifo"), want);  // a zip holds its times
    }
    EXPECT_EQ(Get(dir / "from_fifo").substr(0, 2), want.substr(0, 2));

    // A link stays a link; the file it leads to, in another directory, gets the new content.
    fs::create_directories(dir / "elsewhere");
    Put("elsewhere/file", "old");
    fs::remove(dir / "link");
    fs::create_symlink("elsewhere/file", dir / "link");
    const ProgramRun link = Wavecap(std::string(w.command) + " " + w.option + " link");
    EXPECT_EQ(link.code, 0) << link.Said();
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    const std::string got = Get(dir / "elsewhere" / "file");
    if (ext != "sr") {
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(got.substr(0, 2), want.substr(0, 2));
    EXPECT_EQ(fs::directory_iterator(dir / "elsewhere")->path().filename(), "file");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), {}), 1);
  }
}

// /dev/fd/1 (as /dev/stdout, which the test leaves alone) is the program's own output, also when
// that is a file the shell opened.
TEST_F(BatchFiles, TheProgramsOwnOutputIsWrittenThrough) {
  ASSERT_EQ(Wavecap("--batch export cap --csv ref.csv").code, 0);
  for (const std::string name : {"/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const ProgramRun r = Wavecap("--batch export cap --csv " + name);
    ASSERT_EQ(r.code, 0) << r.Said();
    EXPECT_EQ(r.out, Get(dir / "ref.csv") + "samples: 801\ncsv: " + name + "\n");
    struct stat st;
    ASSERT_EQ(lstat(P("run.out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

TEST_F(BatchFiles, OtherKindsOfEntriesAreRefused) {
  fs::create_directories(dir / "a_dir");
  ASSERT_EQ(mknod(P("block").c_str(), S_IFBLK | 0600, makedev(7, 250)), 0) << "needs root";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = P("sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const struct {
    const char* name;
    const char* why;
    mode_t kind;
  } targets[] = {{"a_dir", "it is a directory", S_IFDIR},
                 {"block", "it is a block device", S_IFBLK},
                 {"sock", "it is a socket", S_IFSOCK}};
  const std::set<std::string> before = Entries();
  for (const Writer& w : kWriters) {
    for (const auto& t : targets) {
      SCOPED_TRACE(std::string(w.option) + " " + t.name);
      const ProgramRun r = Wavecap(std::string(w.command) + " " + w.option + " " + t.name);
      EXPECT_EQ(r.code, 1) << r.Said();
      if (std::string(w.option) == "--png")
        EXPECT_NE(r.err.find("cannot write the picture " + std::string(t.name)), std::string::npos)
            << r.err;
      else
        EXPECT_NE(r.err.find("cannot write " + std::string(t.name) + ": " + t.why),
                  std::string::npos)
            << r.err;
      struct stat st;
      ASSERT_EQ(lstat(P(t.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, t.kind);
      std::set<std::string> now = Entries();
      now.erase("run.out");
      now.erase("run.err");
      now.erase("cap2");  // the capture before its picture failed
      std::set<std::string> was = before;
      was.erase("run.out");
      was.erase("run.err");
      EXPECT_EQ(now, was);
    }
  }
  close(sock);
}

// Files that happen to have the names other programs give their temporary files stay as they
// are, and no temporary file is left.
TEST_F(BatchFiles, TemporaryNamesNeverTakeAUsersFile) {
  const char* notes[] = {"out.vcd.part", "out.sr.tmp", "out.csv.part", "out.sr.part",
                         "X.part",       "X.tmp",      "log_data.$$$", "shot.png.part"};
  for (const char* n : notes) Put(n, "notes");
  const ProgramRun runs[] = {
      Wavecap("--batch export cap --vcd out.vcd --sr out.sr --csv out.csv"),
      Wavecap("--batch import ref.vcd --out X"),
      Wavecap("--batch capture --virtual-clock --samples 1000 --out X --png shot.png"),
  };
  for (const ProgramRun& r : runs) EXPECT_EQ(r.code, 0) << r.Said();
  for (const char* n : notes) EXPECT_EQ(Get(dir / n), "notes") << n;
  std::set<std::string> want = {"cap", "ref.vcd",  "out.vcd", "out.sr", "out.csv",
                                "X",   "shot.png", "run.out", "run.err"};
  for (const char* n : notes) want.insert(n);
  EXPECT_EQ(Entries(), want);
}

// Output that cannot be written is a failure, on stdout and in files.
TEST_F(BatchFiles, AWriteThatFailsEndsWithExitCodeOne) {
  // A device of its own that is always full, as /dev/full.
  ASSERT_EQ(mknod(P("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "needs root";
  const std::string decode = "--batch decode cap --decoder uart:rx=CH1:baudrate=9600";
  const ProgramRun fine = Wavecap(decode);
  ASSERT_EQ(fine.code, 0) << fine.Said();
  ASSERT_FALSE(fine.out.empty());
  const std::string full = "'" + P("full") + "'";
  const struct {
    const char* what;
    std::string args;
    std::string stdout_to;
    const char* says;
  } cases[] = {
      {"decode to a full stdout", decode, full, "cannot write the results"},
      {"export's lines to a full stdout", "--batch export cap --vcd v.vcd", full,
       "cannot write the results"},
      {"csv to a full device", "--batch export cap --csv full", "/dev/null",
       "cannot write full: No space left on device"},
      {"sr to a full device", "--batch export cap --sr full", "/dev/null", "cannot write full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun r = WavecapTo(c.args, c.stdout_to);
    EXPECT_EQ(r.code, 1) << r.Said();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// On a file system that is full, exports and the results on stdout fail, and an older file
// stays whole.
TEST_F(BatchFiles, AFullDiskFailsAndKeepsTheOlderFile) {
  const fs::path small = dir / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  std::ofstream(small / "cap.csv") << "older";
  std::ofstream(small / "cap.vcd") << "older";
  {
    std::ofstream fill(small / "fill", std::ios::binary);
    const std::string block(512, 'x');
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
  }
  const struct {
    const char* what;
    std::string args;
    const char* stdout_to;
    const char* says;
  } cases[] = {
      {"csv", "--batch export cap --csv small/cap.csv", "/dev/null",
       "cannot write small/cap.csv: "},
      {"vcd", "--batch export cap --vcd small/cap.vcd", "/dev/null",
       "cannot write small/cap.vcd: "},
      {"sr", "--batch export cap --sr small/cap.sr", "/dev/null", "cannot write small/cap.sr"},
      {"decode's stdout", "--batch decode cap --decoder uart:rx=CH1:baudrate=9600", "small/out.txt",
       "cannot write the results to the standard output"},
      {"export's stdout", "--batch export cap --vcd v.vcd", "small/out.txt",
       "cannot write the results to the standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun r = WavecapTo(c.args, c.stdout_to);
    EXPECT_EQ(r.code, 1) << r.Said();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(Get(small / "cap.csv"), "older");
  EXPECT_EQ(Get(small / "cap.vcd"), "older");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(small)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"cap.csv", "cap.vcd", "fill", "out.txt"}));
  umount(small.c_str());
}

// Temporary capture files that killed runs left (marked, held by no process) do not block the
// next capture: it removes them. A file of such a name that is no temporary file stays.
TEST_F(BatchFiles, ACaptureRemovesTheTemporaryFilesOfKilledRuns) {
  for (int n = 0; n <= 99; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, n == 0 ? "log_data.$$$" : "log_data.$%02d", n);
    Put(name, "WVFM\r\n");
    if (n != 42) {
      ASSERT_EQ(setxattr(P(name).c_str(), "user.wavecap.temp", "1", 1, 0), 0) << name;
    }
  }
  const ProgramRun r = Wavecap("--batch capture --virtual-clock --samples 1000");
  ASSERT_EQ(r.code, 0) << r.Said();
  EXPECT_EQ(r.Value("capture"), "log_data");
  std::set<std::string> left = Entries();
  EXPECT_EQ(left, (std::set<std::string>{"cap", "ref.vcd", "log_data", "log_data.$42", "run.out",
                                         "run.err"}));
  EXPECT_EQ(Get(dir / "log_data.$42"), "WVFM\r\n");
}

// With no drive at all, the batch commands on host paths run; those on the machine refuse, as
// every program does whose start directory no drive holds.
TEST_F(BatchFiles, HostPathCommandsRunWithoutADrive) {
  const std::string none = "--drive C=none --drive D=none ";
  const ProgramRun exp = Wavecap(none + "--batch export cap --vcd nodrive.vcd");
  EXPECT_EQ(exp.code, 0) << exp.Said();
  EXPECT_EQ(Get(dir / "nodrive.vcd"), Get(dir / "ref.vcd"));
  const ProgramRun imp = Wavecap(none + "--batch import ref.vcd --out back");
  EXPECT_EQ(imp.code, 0) << imp.Said();
  const ProgramRun dec = Wavecap(none + "--batch decode cap --decoder uart:rx=CH1:baudrate=9600");
  EXPECT_EQ(dec.code, 0) << dec.Said();
  const ProgramRun cap = Wavecap(none + "--batch capture --virtual-clock --samples 1000");
  EXPECT_EQ(cap.code, 2) << cap.Said();
  EXPECT_NE(cap.err.find("is on no drive"), std::string::npos) << cap.err;
  EXPECT_FALSE(fs::exists(dir / "log_data"));
}

}  // namespace
