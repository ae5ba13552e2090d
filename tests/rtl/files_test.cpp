/*
 * Exercises text, byte and record files and the directory calls against real files in a temporary
 * host directory that the emulated DOS sees as drive C. Put and Get work on the host side and
 * bypass the run-time, so they prepare input and check what really arrived. Run turns a run-time
 * error into an exit code; with I/O checks off, the error waits for IOResult instead. The file
 * mode, the I/O checks and the pending error are shared by the file variables, so the order of
 * calls within a test matters.
 */
#include "rtl/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/halt.h"

namespace {

namespace fs = std::filesystem;

// DOS on a temporary directory as C:, the run-time's file state fresh.
struct FilesFixture : ::testing::Test {
  fs::path dir;
  std::unique_ptr<pc::Machine> m;
  // Borrowed from AttachDos, so nothing here deletes it; it is not used once m is gone.
  pc::Dos* dos = nullptr;

  void SetUp() override {
    // mkdtemp writes the final name over the XXXXXX in place, so it needs a modifiable string.
    // canonical then resolves links, and both drive C and the start directory get that same path.
    std::string tmpl = (fs::path(::testing::TempDir()) / "files_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    pc::Config cfg;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    m = std::make_unique<pc::Machine>(std::make_unique<pc::VirtualClock>());
    pc::SetCurrentMachine(m.get());
    dos = &pc::AttachDos(*m, cfg);
    rtl::ResetFiles();
    rtl::ResetRuntime();
  }
  void TearDown() override {
    // File state is dropped while the machine still exists, and the host directory goes last.
    rtl::ResetFiles();
    m.reset();
    // With an error_code, a failed cleanup is ignored instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Binary mode keeps CR, LF and Ctrl-Z exactly as given. The stream closes on return, so the
  // content is on disk before the test opens the file.
  void Put(const std::string& name, const std::string& content) {
    std::ofstream f(dir / name, std::ios::binary);
    f << content;
  }
  // A file that cannot be opened gives an empty string, so an empty result does not prove that the
  // file exists.
  std::string Get(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Runs body as a program; its exit code (the run-time error code when one ended it).
  static int Run(const std::function<void()>& body) {
    // Discards the error message, since the tests look at the code alone.
    rtl::SetErrorOutput([](const std::string&) {});
    return rtl::RunProgram(body);
  }
};

// Eof is asked before each read, so an empty file, or one starting with Ctrl-Z, gives no lines. A
// line longer than max is cut and its rest skipped: with max 3, "abcdefgh" gives "abc" and the
// next read starts at "ij".
std::vector<std::string> ReadLines(const std::string& name, size_t max = 255) {
  rtl::TextFile f;
  rtl::Assign(f, name);
  rtl::Reset(f);
  std::vector<std::string> lines;
  while (!rtl::Eof(f)) {
    std::string s;
    rtl::ReadLn(f, s, max);
    lines.push_back(s);
  }
  rtl::Close(f);
  return lines;
}

using Lines = std::vector<std::string>;

TEST_F(FilesFixture, TextLinesEndInCrLfOrLfAndStopAtCtrlZ) {
  const struct {
    std::string content;
    size_t max;
    Lines want;
  } cases[] = {
      {"one\r\ntwo\r\n", 255, {"one", "two"}},
      {"one\ntwo", 255, {"one", "two"}},
      {"one\r\n\r\nthree", 255, {"one", "", "three"}},
      {"a\r\nb\x1A"
       "hidden\r\n",
       255,
       {"a", "b"}},
      {"\x1A"
       "nothing",
       255,
       {}},
      {"", 255, {}},
      {"abcdefgh\r\nij\r\n", 3, {"abc", "ij"}},
      {std::string(300, 'x') + "\r\nnext", 255, {std::string(255, 'x'), "next"}},
      {std::string(70000, 'y') + "\nz", 100000, {std::string(70000, 'y'), "z"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.content.substr(0, 40)));
    Put("t.txt", k.content);
    // The host file is "t.txt", so opening "T.TXT" also shows that names match regardless of case.
    EXPECT_EQ(ReadLines("T.TXT", k.max), k.want);
  }
}

TEST_F(FilesFixture, IntegersSkipBlanksAndLineEnds) {
  const struct {
    // The number of values expected is also the number of reads made: {1, 2, 0} asks a two-number
    // file for a third and so runs into error 100.
    std::string content;
    std::vector<long long> want;
    int want_error;  // the run-time error that ends the reading (0: none)
  } cases[] = {
      {"629\r\n", {629}, 0},
      {"  12 -7\r\n\r\n  +3\t$1F\r\n", {12, -7, 3, 31}, 0},
      {"1\r\n2\r\n", {1, 2, 0}, 100},  // a third number past the end
      {"12x\r\n", {0}, 106},
      {"- 5", {0}, 106},
      {"99999999999999999999", {0}, 106},
      {"-9223372036854775808", {-9223372036854775807LL - 1}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.content));
    Put("n.dat", k.content);
    std::vector<long long> got;
    const int code = Run([&] {
      rtl::TextFile f;
      rtl::Assign(f, "n.dat");
      rtl::Reset(f);
      for (size_t i = 0; i < k.want.size(); ++i) {
        // The slot starts at -1, a value that no error-free case expects, so a read that stored
        // nothing would be noticed.
        long long v = -1;
        got.push_back(v);
        rtl::ReadInt(f, got.back());
      }
      rtl::Close(f);
    });
    EXPECT_EQ(code, k.want_error);
    // After an error the values are left unchecked; the zeros in those rows just set the number of
    // reads.
    if (k.want_error == 0) {
      EXPECT_EQ(got, k.want);
    }
  }
}

TEST_F(FilesFixture, ReadLnOfAnIntegerSkipsTheRestOfTheLine) {
  Put("cfg", "2: printer port\r\n1 laser\r\n7\r\n");
  rtl::TextFile f;
  rtl::Assign(f, "CFG");
  rtl::Reset(f);
  std::string s;
  rtl::ReadLn(f, s, 50);
  EXPECT_EQ(s, "2: printer port");
  long long v = 0;
  // Takes the 1 and drops " laser" with the line end, so the next read starts at the 7.
  rtl::ReadLn(f, v);
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(rtl::Eoln(f));
  rtl::ReadLn(f, v);
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(rtl::Eof(f));
  // Reading at the end of the file is no error for a string. It clears s, which still held the
  // first line.
  rtl::ReadLn(f, s);
  EXPECT_EQ(s, "");
  rtl::Close(f);
}

TEST_F(FilesFixture, WrittenTextEndsLinesInCrLfAndReachesTheFileAtClose) {
  rtl::TextFile f;
  rtl::Assign(f, "speed.dat");
  rtl::Rewrite(f);
  rtl::WriteText(f, "V1 = ");
  rtl::WriteLn(f, "1.5");
  rtl::WriteLn(f);
  // Get would also return "" for a missing file, so this shows just that no text has arrived yet.
  EXPECT_EQ(Get("speed.dat"), "");  // still buffered
  rtl::Close(f);
  EXPECT_EQ(Get("speed.dat"), "V1 = 1.5\r\n\r\n");
  Put("log", "old\r\n\x1A");
  rtl::Assign(f, "LOG");
  // The old Ctrl-Z is overwritten, not kept in front of the new text. Otherwise "new" would lie
  // behind the end mark and text reads would never reach it.
  rtl::Append(f);
  rtl::WriteLn(f, "new");
  rtl::Close(f);
  EXPECT_EQ(Get("log"), "old\r\nnew\r\n");
}

// Each operation runs twice and makes its own file variable, so the second run does not inherit an
// open file from the first. With checks on, the error becomes the exit code; with checks off, the
// program ends with 0 and the code is kept.
TEST_F(FilesFixture, ErrorsEndTheProgramOrWaitInIOResult) {
  const struct {
    const char* name;
    std::function<void()> op;
    int code;
  } cases[] = {
      {"missing file",
       [] {
         rtl::TextFile f;
         rtl::Assign(f, "NONE.TXT");
         rtl::Reset(f);
       },
       2},
      {"missing directory",
       [] {
         rtl::TextFile f;
         rtl::Assign(f, "NO\\X.TXT");
         rtl::Rewrite(f);
       },
       3},
      {"not assigned",
       [] {
         rtl::TextFile f;
         rtl::Reset(f);
       },
       102},
      {"not open",
       [] {
         rtl::TextFile f;
         rtl::Assign(f, "x");
         rtl::Close(f);
       },
       103},
      {"write to input",
       [] {
         rtl::TextFile f;
         rtl::Assign(f, "HERE.TXT");
         rtl::Reset(f);
         rtl::WriteLn(f, "x");
       },
       105},
      {"read from output",
       [] {
         rtl::TextFile f;
         rtl::Assign(f, "NEW.TXT");
         rtl::Rewrite(f);
         std::string s;
         rtl::ReadLn(f, s);
       },
       104},
      {"record past the end",
       [] {
         // HERE.TXT holds one byte, too few for a record of 73.
         rtl::RecordFile f(73);
         rtl::Assign(f, "HERE.TXT");
         rtl::Reset(f);
         char rec[73];
         rtl::Read(f, rec);
       },
       100},
      {"chdir to nowhere", [] { rtl::ChDir("C:\\NOWHERE"); }, 3},
      {"chdir to an invalid drive", [] { rtl::ChDir("Q:"); }, 15},
  };
  Put("here.txt", "x");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    rtl::SetIoChecks(true);
    EXPECT_EQ(Run(k.op), k.code);
    rtl::SetIoChecks(false);
    EXPECT_EQ(Run(k.op), 0);
    EXPECT_EQ(rtl::IOResult(), k.code);
    // The first IOResult handed over the code and cleared it. Without that, the kept error would
    // make later file operations be skipped.
    EXPECT_EQ(rtl::IOResult(), 0);
  }
}

TEST_F(FilesFixture, AKeptErrorStopsFileOperationsUntilIOResult) {
  Put("a.txt", "line\r\n");
  rtl::SetIoChecks(false);
  rtl::TextFile missing, a;
  rtl::Assign(missing, "NONE");
  rtl::Reset(missing);
  rtl::Assign(a, "A.TXT");
  rtl::Reset(a);  // skipped
  // The skipped Reset left the file unopened, yet Eof answers true, so a loop like the one in
  // ReadLines would end.
  EXPECT_TRUE(rtl::Eof(a));
  // The code is still 2 from the first Reset: neither the skipped call nor Eof replaced it.
  EXPECT_EQ(rtl::IOResult(), 2);
  rtl::Reset(a);
  EXPECT_FALSE(rtl::Eof(a));
  rtl::Close(a);
  EXPECT_EQ(rtl::IOResult(), 0);
}

TEST_F(FilesFixture, ByteFilesOpenReadWriteByDefault) {
  Put("src.bin", std::string(40960, 'a'));
  Put("ro.bin", "locked");
  // Without write permission the default mode 2, read and write, is refused with error 5, while
  // mode 0 opens the file for reading.
  fs::permissions(dir / "ro.bin", fs::perms::owner_write, fs::perm_options::remove);
  rtl::SetIoChecks(false);
  rtl::ByteFile f;
  rtl::Assign(f, "RO.BIN");
  rtl::Reset(f);
  EXPECT_EQ(rtl::IOResult(), 5);
  rtl::SetFileMode(0);
  rtl::Reset(f);
  EXPECT_EQ(rtl::IOResult(), 0);
  EXPECT_EQ(rtl::FileSize(f), 6);
  rtl::Close(f);
  // The mode applies to later Resets of other files too, so the default is restored before the
  // copy.
  rtl::SetFileMode(2);

  // The copy loop of the installer: the second read of a 40960-byte file gives 0 bytes.
  rtl::ByteFile src, dst;
  rtl::Assign(src, "SRC.BIN");
  rtl::Reset(src);
  rtl::Assign(dst, "DST.BIN");
  rtl::Rewrite(dst);
  std::vector<char> buf(40960);
  std::vector<size_t> reads;
  size_t n = 0, w = 0;
  do {
    rtl::BlockRead(src, buf.data(), buf.size(), &n);
    reads.push_back(n);
    rtl::BlockWrite(dst, buf.data(), n, &w);
  } while (n > 0 && w == n);
  EXPECT_TRUE(rtl::Eof(src));
  rtl::Close(dst);
  rtl::Close(src);
  EXPECT_EQ(reads, (std::vector<size_t>{40960, 0}));
  EXPECT_EQ(Get("DST.BIN"), std::string(40960, 'a'));
  EXPECT_EQ(rtl::IOResult(), 0);
  // Without a count, a short read is an error.
  rtl::Assign(src, "RO.BIN");
  rtl::SetFileMode(0);
  rtl::Reset(src);
  // Ten bytes are asked of a six-byte file, and there is no count to report the shortfall.
  rtl::BlockRead(src, buf.data(), 10);
  EXPECT_EQ(rtl::IOResult(), 100);
  rtl::Close(src);
}

TEST_F(FilesFixture, AFullDiskIsAWriteError) {
  dos->SetDiskFullAfter('C', 10);
  rtl::SetIoChecks(false);
  rtl::TextFile f;
  rtl::Assign(f, "FULL.TXT");
  rtl::Rewrite(f);
  // Text and line end make 21 bytes, but the disk takes 10, so the file ends after "more than ".
  // Since text is buffered, the error is looked for after Close.
  rtl::WriteLn(f, "more than ten bytes");
  rtl::Close(f);
  EXPECT_EQ(rtl::IOResult(), 101);
  EXPECT_EQ(Get("FULL.TXT"), "more than ");
  rtl::ByteFile b;
  // Starts at 99 so that the 0 below must have been stored by BlockWrite.
  size_t w = 99;
  rtl::Assign(b, "B.BIN");
  rtl::Rewrite(b);
  rtl::BlockWrite(b, "abc", 3, &w);  // with a count: no error, the count tells
  EXPECT_EQ(w, 0u);
  rtl::Close(b);
  EXPECT_EQ(rtl::IOResult(), 0);
}

TEST_F(FilesFixture, RecordFilesOfManyRecords) {
  // The help compiler's shape: many 73-byte records written in order, then read back anywhere.
  constexpr int kRecords = 200000;
  {
    rtl::RecordFile out(73);
    rtl::Assign(out, "BIG.HLP");
    rtl::Rewrite(out);
    std::string rec(73, ' ');
    for (int i = 0; i < kRecords; ++i) {
      rec[0] = 72;
      const std::string num = std::to_string(i);
      // Replaces eight characters by exactly eight, the number padded with blanks, so the record
      // stays 73 bytes long.
      rec.replace(1, 8, num + std::string(8 - num.size(), ' '));
      rtl::Write(out, rec.data());
    }
    EXPECT_EQ(rtl::FileSize(out), kRecords);
    rtl::Close(out);
  }
  EXPECT_EQ(fs::file_size(dir / "BIG.HLP"), 73u * kRecords);
  rtl::RecordFile in(73);
  rtl::Assign(in, "big.hlp");
  rtl::Reset(in);
  EXPECT_EQ(rtl::FileSize(in), kRecords);
  char rec[73];
  for (int at : {0, 199999, 38, 39, 100000}) {
    SCOPED_TRACE(at);
    rtl::Seek(in, at);
    rtl::Read(in, rec);
    // Compares just as many digits as the number has, leaving the padding out. Record 38 is
    // checked against "38".
    EXPECT_EQ(std::string(rec + 1, 8).substr(0, std::to_string(at).size()), std::to_string(at));
    // Positions count records, not bytes, and a read moves on by one.
    EXPECT_EQ(rtl::FilePos(in), at + 1);
  }
  // Overwrite one record in place, then read it back through the same file.
  rtl::Seek(in, 5);
  rtl::Close(in);
  // Close keeps the assigned name, so the file can be opened again without Assign.
  rtl::Reset(in);
  std::string mark(73, '#');
  rtl::Seek(in, 5);
  rtl::Write(in, mark.data());
  rtl::Seek(in, 5);
  rtl::Read(in, rec);
  EXPECT_EQ(std::string(rec, 73), mark);
  // The read goes on with record 6. Its intact number shows that the write stayed within record 5.
  rtl::Read(in, rec);
  EXPECT_EQ(std::string(rec + 1, 1), "6");
  rtl::Close(in);
  EXPECT_EQ(fs::file_size(dir / "BIG.HLP"), 73u * kRecords);
}

TEST_F(FilesFixture, DirectoryProceduresAndTheCurrentDrive) {
  fs::create_directories(dir / "prog");
  rtl::MkDir("C:\\PROG\\NEW");
  rtl::ChDir("C:\\PROG\\NEW");
  EXPECT_EQ(rtl::GetDir(), "C:\\PROG\\NEW");
  // Drives are numbered from 1 for A, so 3 is C.
  EXPECT_EQ(rtl::GetDir(3), "C:\\PROG\\NEW");
  rtl::ChDir("..");
  EXPECT_EQ(rtl::GetDir(), "C:\\PROG");
  // The relative name is looked up in C:\PROG, which is why the program first moves up out of NEW.
  rtl::RmDir("NEW");
  EXPECT_FALSE(fs::exists(dir / "prog" / "NEW"));
  Put("prog/a.txt", "a");
  rtl::RenameFile("A.TXT", "B.TXT");
  EXPECT_EQ(Get("prog/B.TXT"), "a");
  rtl::Erase("B.TXT");
  EXPECT_FALSE(fs::exists(dir / "prog" / "B.TXT"));
  rtl::ChDir("C:\\");
  // The root keeps its trailing backslash, unlike the directories above.
  EXPECT_EQ(rtl::GetDir(), "C:\\");
}

}  // namespace
