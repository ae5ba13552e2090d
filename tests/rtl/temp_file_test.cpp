#include "rtl/temp_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/halt.h"

namespace {

namespace fs = std::filesystem;

// DOS on a temporary directory as C: (with a directory SUB), the run-time fresh.
struct TempFileTest : ::testing::Test {
  fs::path dir;
  std::unique_ptr<pc::Machine> m;
  pc::Dos* dos = nullptr;

  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "tempfile_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    fs::create_directories(dir / "SUB");
    pc::Config cfg;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    m = std::make_unique<pc::Machine>(std::make_unique<pc::VirtualClock>());
    pc::SetCurrentMachine(m.get());
    dos = &pc::AttachDos(*m, cfg);
    rtl::ResetRuntime();
  }
  void TearDown() override {
    rtl::ResetRuntime();
    m.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Put(const fs::path& p) { std::ofstream(p, std::ios::binary) << "x"; }
  // Creates the temporary file on the DOS side.
  void Create(rtl::TempFile& t) {
    int h = -1;
    ASSERT_EQ(dos->Create(t.name(), h), 0);
    dos->Close(h);
    t.Created();
  }
};

TEST_F(TempFileTest, TheNameIsTheFirstOneFreeInTheTargetsDirectory) {
  const struct {
    const char* what;
    std::vector<std::string> there;  // entries of SUB (a trailing "/" makes a directory)
    std::vector<std::string> avoid;
    const char* want;
  } cases[] = {
      {"nothing there", {}, {}, "C:\\SUB\\OUT.$$$"},
      {"a file of that name, another case", {"out.$$$"}, {}, "C:\\SUB\\OUT.$01"},
      {"a directory of that name", {"OUT.$$$/"}, {}, "C:\\SUB\\OUT.$01"},
      {"a host link DOS does not show", {"OUT.$$$>"}, {}, "C:\\SUB\\OUT.$01"},
      {"names of the step's files", {"OUT.$01"}, {"out.$$$", "OUT.$02"}, "C:\\SUB\\OUT.$03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "SUB");
    fs::create_directories(dir / "SUB");
    for (std::string e : c.there) {
      if (e.back() == '/') {
        fs::create_directories(dir / "SUB" / e.substr(0, e.size() - 1));
      } else if (e.back() == '>') {
        fs::create_symlink("/", dir / "SUB" / e.substr(0, e.size() - 1));
      } else {
        Put(dir / "SUB" / e);
      }
    }
    rtl::TempFile t("C:\\SUB\\OUT.DAT", "OUT", c.avoid);
    EXPECT_EQ(t.name(), c.want);
  }
  // Every name taken: none.
  Put(dir / "SUB" / "OUT.$$$");
  for (int n = 1; n <= 99; ++n)
    Put(dir / "SUB" / ("OUT.$" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
  rtl::TempFile full("C:\\SUB\\OUT.DAT", "OUT");
  EXPECT_FALSE(full.ok());
}

// A created file goes when its scope ends unless it was kept, and when the program ends in
// the middle (a Halt unwinding), however the current directory changed meanwhile.
TEST_F(TempFileTest, ACreatedFileIsRemovedUnlessKept) {
  rtl::RunProgram([&] {
    {
      rtl::TempFile t("OUT.DAT", "OUT");
      Create(t);
      EXPECT_TRUE(fs::exists(dir / "OUT.$$$"));
    }
    EXPECT_FALSE(fs::exists(dir / "OUT.$$$"));
    rtl::TempFile kept("OUT.DAT", "KEPT");
    Create(kept);
    kept.Keep();
  });
  EXPECT_TRUE(fs::exists(dir / "KEPT.$$$"));
  EXPECT_TRUE(rtl::PendingTempFiles().empty());

  // The program ends while the file exists, on a write-protected disk at first: the exit
  // procedure asks the program's critical-error handler nothing.
  int asked = 0;
  m->SetVector(0x24, m->MakeVector([&](pc::Regs& r) {
    ++asked;
    r.set_al(3);
  }));
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "write-protected" : "writable");
    const int code = rtl::RunProgram([&] {
      rtl::TempFile t("SUB\\OUT.DAT", "OUT");
      Create(t);
      dos->ChDir("\\SUB");
      dos->SetWriteProtected('C', protect);
      rtl::Halt(3);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(fs::exists(dir / "SUB" / "OUT.$$$"), protect);
    dos->SetWriteProtected('C', false);
    dos->ChDir("\\");
  }
  EXPECT_EQ(asked, 0);
}

// A run killed while it writes leaves its temporary file behind; the next run takes the name
// again, but never the name of a file a live run is writing, nor a file that was kept or is
// the user's own.
TEST_F(TempFileTest, ADeadRunsTemporaryFileIsRemovedALiveOnesIsNot) {
  // A run in a child process creates OUT.$$$ and waits; it is killed when told.
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rtl::TempFile t("OUT.DAT", "OUT");
    int h = -1;
    if (dos->Create(t.name(), h) != 0) _exit(1);
    t.Created();
    char c = 1;
    if (write(from_child[1], &c, 1) != 1) _exit(1);
    read(to_child[0], &c, 1);  // until the parent has looked
    raise(SIGKILL);
  }
  char c = 0;
  ASSERT_EQ(read(from_child[0], &c, 1), 1);
  ASSERT_TRUE(fs::exists(dir / "OUT.$$$"));
  {
    rtl::TempFile live("OUT.DAT", "OUT");  // the child is alive and holds it
    EXPECT_EQ(live.name(), "OUT.$01");
  }
  ASSERT_EQ(write(to_child[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(dir / "OUT.$$$"));  // left by the dead run
  {
    rtl::TempFile after("OUT.DAT", "OUT");
    EXPECT_EQ(after.name(), "OUT.$$$");
    EXPECT_FALSE(fs::exists(dir / "OUT.$$$"));
  }
  // Kept (the only copy of data) and the user's own: passed over, left as they are.
  rtl::RunProgram([&] {
    rtl::TempFile kept("OUT.DAT", "OUT");
    Create(kept);
    kept.Keep();
  });
  Put(dir / "OUT.$01");
  rtl::TempFile next("OUT.DAT", "OUT");
  EXPECT_EQ(next.name(), "OUT.$02");
  EXPECT_TRUE(fs::exists(dir / "OUT.$$$"));
  EXPECT_TRUE(fs::exists(dir / "OUT.$01"));
  close(to_child[0]);
  close(to_child[1]);
  close(from_child[0]);
  close(from_child[1]);
}

// When every name is taken, the end of the program says why; a dead run's file on a disk that
// refuses to remove it is named.
TEST_F(TempFileTest, EveryNameTakenIsSaidAtTheEnd) {
  std::vector<std::string> said;
  rtl::SetErrorOutput([&](const std::string& line) { said.push_back(line); });
  for (int n = 0; n <= 99; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, n == 0 ? ".$$$" : ".$%02d", n);
    Put(dir / ("OUT" + std::string(ext)));
  }
  // OUT.$07 is a dead run's: marked, and no process holds it.
  ASSERT_EQ(setxattr((dir / "OUT.$07").c_str(), "user.wavecap.temp", "1", 1, 0), 0);
  dos->SetWriteProtected('C', true);
  const int code = rtl::RunProgram([&] {
    rtl::TempFile t("OUT.DAT", "OUT");
    EXPECT_FALSE(t.ok());
    rtl::RunError(5);
  });
  dos->SetWriteProtected('C', false);
  EXPECT_EQ(code, 5);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0],
            "no temporary file for OUT.DAT: OUT.$$$ and .$01 .. .$99 are all taken by running "
            "programs or by files that are not this suite's temporary files; OUT.$07 was left "
            "by a run that ended, but cannot be removed");
  EXPECT_EQ(said[1], "Runtime error 5");
  // Writable again: that one is taken back.
  said.clear();
  rtl::TempFile t("OUT.DAT", "OUT");
  EXPECT_EQ(t.name(), "OUT.$07");
  EXPECT_FALSE(fs::exists(dir / "OUT.$07"));
}

}  // namespace
