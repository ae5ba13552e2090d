/*
 * Checks DOS file handling against real host directories: opening, reading, writing, seeking,
 * devices, directories, handle limits and copying between handles. Faults are switched on per
 * drive, and a test handler for interrupt 24h answers each critical error with 0 ignore, 1 retry
 * or 3 fail while the fixture records the call in critical. A failed critical error comes back to
 * the caller as 19 plus its code. Results are checked twice where it matters, by the DOS error and
 * by what the host files hold afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos_fixture.h"

namespace {

using dostest::DosFixture;
namespace fs = std::filesystem;
using Access = pc::Dos::Access;

struct DosFiles : DosFixture {
  void SetUp() override {
    DosFixture::SetUp();
    // The host name is lower case while the tests ask for DATA.BIN, so opening it also shows that
    // the lookup ignores case.
    Put(c / "data.bin", "0123456789");
    Put(c / "locked.txt", "read only");
    // Comes after the Put, which has to write the file first.
    MakeReadOnly(c / "locked.txt");
  }
};

TEST_F(DosFiles, OpenModesAndTheReadOnlyAttribute) {
  const struct {
    const char* path;
    Access access;
    int want;
  } cases[] = {
      {"DATA.BIN", Access::Read, 0},      {"DATA.BIN", Access::Write, 0},
      {"DATA.BIN", Access::ReadWrite, 0}, {"LOCKED.TXT", Access::Read, 0},
      {"LOCKED.TXT", Access::Write, 5},   {"LOCKED.TXT", Access::ReadWrite, 5},
      {"MISSING.TXT", Access::Read, 2},   {"NODIR\\DATA.BIN", Access::Read, 3},
      {"C:\\", Access::Read, 3},          {"*.BIN", Access::Read, 2},
  };
  // 2 is file not found, 3 path not found, 5 access denied. A missing directory gives 3 even if
  // the file name exists elsewhere, and a wildcard is not expanded but gives 2.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " access " + std::to_string(static_cast<int>(k.access)));
    int h = -1;
    EXPECT_EQ(dos->Open(k.path, k.access, h), k.want);
    if (k.want == 0) {
      EXPECT_EQ(dos->Close(h), 0);
    }
  }
  fs::create_directory(c / "dir");
  int h = -1;
  EXPECT_EQ(dos->Open("DIR", Access::Read, h), 5);
  EXPECT_EQ(dos->Create("LOCKED.TXT", h), 5);
  EXPECT_EQ(dos->Delete("LOCKED.TXT"), 5);
  EXPECT_EQ(Get(c / "locked.txt"), "read only");
}

TEST_F(DosFiles, ReadWriteSeekSizeAndAccessOfHandles) {
  int h = -1;
  ASSERT_EQ(dos->Open("DATA.BIN", Access::ReadWrite, h), 0);
  char buf[16] = {};
  size_t done = 0;
  int64_t pos = 0, size = 0;
  ASSERT_EQ(dos->Seek(h, 4, pc::Dos::From::Start, pos), 0);
  ASSERT_EQ(dos->Read(h, buf, 3, done), 0);
  EXPECT_EQ(std::string(buf, done), "456");
  // The file has 10 bytes, so two before the end is position 8. Writing 4 bytes there replaces the
  // last two and adds two, which makes the size 12.
  ASSERT_EQ(dos->Seek(h, -2, pc::Dos::From::End, pos), 0);
  EXPECT_EQ(pos, 8);
  ASSERT_EQ(dos->Write(h, "abcd", 4, done), 0);
  EXPECT_EQ(done, 4u);
  ASSERT_EQ(dos->FileSize(h, size), 0);
  EXPECT_EQ(size, 12);
  ASSERT_EQ(dos->Seek(h, 5, pc::Dos::From::Start, pos), 0);
  ASSERT_EQ(dos->Write(h, "", 0, done), 0);  // writing nothing cuts the file here
  ASSERT_EQ(dos->Close(h), 0);
  EXPECT_EQ(Get(c / "data.bin"), "01234");
  // The handle is gone after the first close; 6 is DOS's invalid handle.
  EXPECT_EQ(dos->Close(h), 6);
  EXPECT_EQ(dos->Read(h, buf, 1, done), 6);

  // The access given to Open binds the handle: writing through a read handle, and reading through
  // a write handle, both give 5.
  ASSERT_EQ(dos->Open("DATA.BIN", Access::Read, h), 0);
  EXPECT_EQ(dos->Write(h, "x", 1, done), 5);
  dos->Close(h);
  ASSERT_EQ(dos->Open("DATA.BIN", Access::Write, h), 0);
  EXPECT_EQ(dos->Read(h, buf, 1, done), 5);
  dos->Close(h);
  ASSERT_EQ(dos->Create("DATA.BIN", h), 0);  // replaces
  ASSERT_EQ(dos->FileSize(h, size), 0);
  EXPECT_EQ(size, 0);
  dos->Close(h);
}

TEST_F(DosFiles, DevicesGoToThePrinterServiceOrNowhere) {
  std::vector<std::pair<uint16_t, uint8_t>> printed;  // (printer, byte)
  m->SetVector(0x17, m->MakeVector([&](pc::Regs& r) {
    if (r.ah() == 0) printed.push_back({r.dx, r.al()});
    // 0x90 is the status of a ready printer: bit 7 not busy, bit 4 selected. An error bit here
    // would turn the write into a critical error.
    r.set_ah(0x90);
  }));
  const struct {
    const char* name;
    int printer;  // -1: NUL
  } cases[] = {
      {"PRN", 0},      {"prn", 0},           {"LPT1", 0}, {"lpt2:", 1},
      {"LPT3.TXT", 2}, {"C:\\SUB\\LPT1", 0}, {"NUL", -1}, {"nul.dat", -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The handler holds this vector by reference, so it must be emptied for each name.
    printed.clear();
    int h = -1;
    ASSERT_EQ(dos->Open(k.name, Access::Write, h), 0);
    size_t done = 0;
    ASSERT_EQ(dos->Write(h, "hi", 2, done), 0);
    EXPECT_EQ(done, 2u);
    char buf[4];
    ASSERT_EQ(dos->Read(h, buf, 4, done), 5);  // write-only
    dos->Close(h);
    if (k.printer < 0) {
      EXPECT_TRUE(printed.empty());
    } else {
      EXPECT_EQ(printed,
                (std::vector<std::pair<uint16_t, uint8_t>>{{k.printer, 'h'}, {k.printer, 'i'}}));
    }
  }
  // A device name must not leave a host file behind.
  EXPECT_FALSE(fs::exists(c / "PRN"));
  EXPECT_FALSE(fs::exists(c / "nul.dat"));
}

TEST_F(DosFiles, PrinterErrorsAreCriticalDeviceErrors) {
  // Bit 5 says out of paper and bit 3 an I/O error; DOS reports the pair as critical code 9, so
  // Write returns 19 + 9 = 28.
  m->SetVector(0x17, m->MakeVector([](pc::Regs& r) { r.set_ah(0x08 | 0x20); }));  // no paper
  InstallHandler({3});
  int h = -1;
  ASSERT_EQ(dos->Open("PRN", Access::Write, h), 0);
  // Starts at 7 so that the 0 below can only come from Write.
  size_t done = 7;
  EXPECT_EQ(dos->Write(h, "ab", 2, done), 19 + 9);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(critical.size(), 1u);
  EXPECT_EQ(critical[0].ah & 0x81, 0x81);  // a character device, writing
  EXPECT_EQ(critical[0].di, 9);
}

TEST_F(DosFiles, AFullDiskStoresShortWithoutACriticalError) {
  InstallHandler({3});
  // Room for 6 bytes: the first write stores 4, the second the 2 that are left, the third none.
  // Each returns 0, so a caller learns of the full disk only by comparing done with the length.
  dos->SetDiskFullAfter('C', 6);
  int h = -1;
  ASSERT_EQ(dos->Create("FULL.DAT", h), 0);
  size_t done = 0;
  ASSERT_EQ(dos->Write(h, "abcd", 4, done), 0);
  EXPECT_EQ(done, 4u);
  ASSERT_EQ(dos->Write(h, "efgh", 4, done), 0);
  EXPECT_EQ(done, 2u);
  ASSERT_EQ(dos->Write(h, "ijkl", 4, done), 0);
  EXPECT_EQ(done, 0u);
  dos->Close(h);
  // Adds both spellings, so the check holds whichever case the host file got; the absent one
  // counts as empty.
  EXPECT_EQ(Get(c / "full.dat").size() + Get(c / "FULL.DAT").size(), 6u);
  EXPECT_TRUE(critical.empty());
  // -1 lifts the limit, and the next file is stored whole.
  dos->SetDiskFullAfter('C', -1);
  EXPECT_EQ(WriteAll("MORE.DAT", "12345678"), 0);
  EXPECT_EQ(Get(c / "MORE.DAT"), "12345678");
}

// Each operation on a faulty drive, the critical code and direction it reports, and the
// DOS error when the handler answers fail.
struct FaultCase {
  const char* name;
  char fault;  // 'W' write-protected, 'N' not ready
  bool write;
  // 0 is write-protected, 2 is drive not ready.
  int code;
  std::function<int(DosFiles&)> op;
};

std::vector<FaultCase> FaultCases() {
  // The test sets the fault before it runs the operation, so both faults are lifted here;
  // otherwise the open could fail and the write would never be reached.
  auto write_handle = [](DosFiles& t) {
    int h = -1;
    t.dos->SetWriteProtected('C', false);
    t.dos->SetNotReady('C', false);
    t.dos->Open("DATA.BIN", Access::Write, h);
    return h;
  };
  return {
      {"create on a write-protected disk", 'W', true, 0,
       [](DosFiles& t) { return t.WriteAll("NEW.TXT", "x"); }},
      {"write on a write-protected disk", 'W', true, 0,
       [write_handle](DosFiles& t) {
         const int h = write_handle(t);
         // Protection is on for the write alone. Off again before the close, it leaves exactly one
         // critical error to count.
         t.dos->SetWriteProtected('C', true);
         size_t done = 0;
         const int e = t.dos->Write(h, "zz", 2, done);
         t.dos->SetWriteProtected('C', false);
         t.dos->Close(h);
         return e;
       }},
      {"delete on a write-protected disk", 'W', true, 0,
       [](DosFiles& t) { return t.dos->Delete("DATA.BIN"); }},
      {"mkdir on a write-protected disk", 'W', true, 0,
       [](DosFiles& t) { return t.dos->MkDir("NEWDIR"); }},
      {"open on a drive not ready", 'N', false, 2,
       [](DosFiles& t) {
         std::string s;
         return t.ReadAll("DATA.BIN", s);
       }},
      {"search on a drive not ready", 'N', false, 2,
       [](DosFiles& t) {
         pc::dos::SearchRec rec;
         return t.dos->FindFirst("*.*", 0, rec);
       }},
      {"chdir on a drive not ready", 'N', false, 2, [](DosFiles& t) { return t.dos->ChDir("\\"); }},
      {"create on a drive not ready", 'N', false, 2,
       [](DosFiles& t) { return t.WriteAll("NEW.TXT", "x"); }},
  };
}

TEST_F(DosFiles, CriticalErrorsReachInterrupt24hWithCodeAndDrive) {
  for (const auto& k : FaultCases()) {
    SCOPED_TRACE(k.name);
    critical.clear();
    InstallHandler({3});
    if (k.fault == 'W') dos->SetWriteProtected('C', true);
    if (k.fault == 'N') dos->SetNotReady('C', true);
    // The handler fails the call, so a write-protected disk gives 19 and a drive not ready 21.
    EXPECT_EQ(k.op(*this), 19 + k.code);
    // Lifted before the checks, so that a failed ASSERT or the next case does not inherit the
    // fault.
    dos->SetWriteProtected('C', false);
    dos->SetNotReady('C', false);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].al, 2);  // drive C
    EXPECT_EQ(critical[0].di, k.code);
    // Bit 7 of AH is set for character devices and clear for disks; bit 0 is set for a write.
    EXPECT_EQ(critical[0].ah & 0x80, 0);  // a disk error
    if (k.fault == 'W') {
      EXPECT_EQ(critical[0].ah & 1, 1);
    }
    // Whatever the operation, a failed call must leave the existing file whole and create nothing.
    EXPECT_EQ(Get(c / "data.bin"), "0123456789");
    EXPECT_FALSE(fs::exists(c / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(c / "NEWDIR"));
  }
}

TEST_F(DosFiles, RetrySucceedsOnceTheFaultIsLifted) {
  for (char fault : {'W', 'N'}) {
    SCOPED_TRACE(fault);
    critical.clear();
    fault == 'W' ? dos->SetWriteProtected('C', true) : dos->SetNotReady('C', true);
    // Retry twice; the second call lifts the fault (the user removed the write protection).
    int calls = 0;
    // The handler answers retry each time. The first retry meets the fault again; the second call
    // lifts it before answering, so that retry succeeds and two critical errors are recorded.
    InstallHandler({1}, [&] {
      if (++calls == 2) {
        dos->SetWriteProtected('C', false);
        dos->SetNotReady('C', false);
      }
    });
    EXPECT_EQ(WriteAll("RETRY.TXT", "done"), 0);
    EXPECT_EQ(critical.size(), 2u);
    EXPECT_EQ(Get(c / "RETRY.TXT"), "done");
    // Removed so that the second fault also starts without the file.
    fs::remove(c / "RETRY.TXT");
  }
}

TEST_F(DosFiles, IgnoreReportsSuccessAndTheDefaultAnswerIsFail) {
  dos->SetWriteProtected('C', true);
  EXPECT_EQ(WriteAll("NEW.TXT", "x"), 19);  // DOS's own vector: fail
  InstallHandler({0});
  int h = -1;
  // Ignoring the error gives a usable handle with no file behind it: the write below reports all 3
  // bytes as done, yet nothing reaches the disk.
  ASSERT_EQ(dos->Create("NEW.TXT", h), 0);
  size_t done = 0;
  EXPECT_EQ(dos->Write(h, "abc", 3, done), 0);
  EXPECT_EQ(done, 3u);
  dos->Close(h);
  EXPECT_FALSE(fs::exists(c / "NEW.TXT"));
  EXPECT_EQ(dos->Delete("DATA.BIN"), 0);
  EXPECT_TRUE(fs::exists(c / "data.bin"));
  // The ignored write raises no error of its own, and the first WriteAll ran before the handler
  // was installed.
  EXPECT_EQ(critical.size(), 2u);  // the create and the delete
}

TEST_F(DosFiles, RenameMakeAndRemoveDirectories) {
  // Besides 2, 3 and 5, two more DOS errors appear here: 17 for a rename to another drive and 16
  // for removing the current directory.
  EXPECT_EQ(dos->MkDir("HELP"), 0);
  EXPECT_EQ(dos->MkDir("help"), 5);
  EXPECT_EQ(dos->MkDir("NODIR\\X"), 3);
  ASSERT_EQ(dos->Rename("DATA.BIN", "HELP\\Moved.bin"), 0);
  // The host file takes the new name in the case it was given.
  EXPECT_EQ(Get(c / "HELP" / "Moved.bin"), "0123456789");
  EXPECT_EQ(dos->Rename("HELP\\MOVED.BIN", "LOCKED.TXT"), 5);
  EXPECT_EQ(dos->Rename("MISSING", "OTHER"), 2);
  EXPECT_EQ(dos->Rename("LOCKED.TXT", "D:\\LOCKED.TXT"), 17);
  EXPECT_EQ(dos->RmDir("HELP"), 5);  // not empty
  ASSERT_EQ(dos->ChDir("HELP"), 0);
  EXPECT_EQ(dos->RmDir("C:\\HELP"), 16);  // the current directory
  ASSERT_EQ(dos->Delete("MOVED.BIN"), 0);
  // Leaving the directory comes before removing it, or RmDir would answer 16 again; it also has to
  // be empty by then, or the answer would be 5.
  ASSERT_EQ(dos->ChDir(".."), 0);
  EXPECT_EQ(dos->RmDir("HELP"), 0);
  EXPECT_FALSE(fs::exists(c / "HELP"));
  EXPECT_EQ(dos->ChDir("HELP"), 3);
}

TEST_F(DosFiles, HandlesRunOutAndComeBack) {
  std::vector<int> handles;
  int h = -1, e = 0;
  while ((e = dos->Open("DATA.BIN", Access::Read, h)) == 0) handles.push_back(h);
  // 4 is too many open files.
  EXPECT_EQ(e, 4);
  EXPECT_EQ(handles.size(), static_cast<size_t>(pc::dos::Handles::kCount));
  EXPECT_EQ(handles.front(), pc::dos::Handles::kFirst);
  // With every other handle taken, the next open can only get this one back.
  dos->Close(handles[3]);
  ASSERT_EQ(dos->Open("DATA.BIN", Access::Read, h), 0);
  EXPECT_EQ(h, handles[3]);
}

}  // namespace

namespace {

// Copy between two handles as a file copy makes it: the pieces (read, written, read error,
// write error) of each call until a piece reads nothing or fails.
struct Piece {
  size_t read, written;
  int read_error, write_error;
  // Lets the test compare whole vectors of pieces.
  bool operator==(const Piece&) const = default;
};

// Pieces of one buffer each, as Read and Write make them, then the empty read at the end.
std::vector<Piece> ByBuffer(size_t size, size_t buf) {
  std::vector<Piece> out;
  for (size_t at = 0; at < size; at += buf)
    out.push_back({std::min(buf, size - at), std::min(buf, size - at), 0, 0});
  out.push_back({0, 0, 0, 0});
  return out;
}

}  // namespace

TEST_F(DosFiles, CopyMovesWhatAReadAndItsWriteWouldWithTheirFaults) {
  // A part is 12288 bytes, so the file makes two full parts and a last one of 30000 - 24576 =
  // 5424.
  constexpr size_t kBuf = 4096, kPart = 3 * kBuf, kSize = 30000;
  std::string content(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>(i * 31 + 7);
  struct Case {
    const char* name;
    std::function<void(pc::Dos&)> fault;
    const char* target;
    // On the full disk the first 4096 bytes fit and the second write stores 5000 - 4096 = 904,
    // which ends the copy.
    std::vector<Piece> pieces;
    size_t stored;     // bytes in the target file afterwards
    bool buffer_used;  // the read went through the buffer
  };
  const Case cases[] = {
      {"two files: the kernel moves the parts",
       [](pc::Dos&) {},
       "D:\\OUT.BIN",
       {{kPart, kPart, 0, 0},
        {kPart, kPart, 0, 0},
        {kSize - 2 * kPart, kSize - 2 * kPart, 0, 0},
        {0, 0, 0, 0}},
       kSize,
       false},
      {"a full disk: buffer-sized reads, the write stores short",
       [](pc::Dos& d) { d.SetDiskFullAfter('D', 5000); },
       "D:\\OUT.BIN",
       {{kBuf, kBuf, 0, 0}, {kBuf, 5000 - kBuf, 0, 0}},
       5000,
       true},
      {"a source drive not ready: the read fails",
       [](pc::Dos& d) { d.SetNotReady('C', true); },
       "D:\\OUT.BIN",
       {{0, 0, 19 + 2, 0}},
       0,
       false},
      {"a write-protected target: the write fails",
       [](pc::Dos& d) { d.SetWriteProtected('D', true); },
       "D:\\OUT.BIN",
       {{kBuf, 0, 0, 19 + 0}},
       0,
       true},
      {"a device as target: read and written piece by piece", [](pc::Dos&) {}, "NUL",
       ByBuffer(kSize, kBuf), 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Builds the fixture anew, so the fault and the OUT.BIN of one case do not reach the next. The
    // handler and the source file must therefore be set up again below.
    TearDown();
    SetUp();
    critical.clear();
    InstallHandler({3});  // fail
    Put(c / "SRC.BIN", content);
    int from = -1, to = -1;
    ASSERT_EQ(dos->Open("C:\\SRC.BIN", Access::Read, from), 0);
    ASSERT_EQ(dos->Create(k.target, to), 0);
    // The fault comes after both files are open, so that the copy meets it and not Open or Create.
    k.fault(*dos);
    // The fill value shows later whether the copy put anything into the buffer.
    std::vector<uint8_t> buf(kBuf, 0xEE);
    std::vector<Piece> pieces;
    for (;;) {
      Piece p{};
      dos->Copy(from, to, buf.data(), kBuf, kPart, p.read, p.written, p.read_error, p.write_error);
      pieces.push_back(p);
      // A short write ends the loop as well as an error or the end of the file, for a full disk
      // reports no error.
      if (p.read == 0 || p.read_error || p.write_error || p.written != p.read) break;
    }
    dos->Close(from);
    dos->Close(to);
    EXPECT_EQ(pieces, k.pieces);
    if (std::string(k.target) != "NUL") {
      EXPECT_EQ(Get(d / "OUT.BIN"), content.substr(0, k.stored));
    }
    // Still all 0xEE means the data never passed through the buffer, or nothing was read.
    EXPECT_EQ(buf != std::vector<uint8_t>(kBuf, 0xEE), k.buffer_used);
  }
}
