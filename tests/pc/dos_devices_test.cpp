// DOS devices: CON, AUX, COM1..COM4, PRN, LPT1..LPT3 and NUL are devices in every directory,
// in any case and with any extension, never files; host files of such names get aliases.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "dos_fixture.h"

namespace {

using dostest::DosFixture;
namespace fs = std::filesystem;
using Access = pc::Dos::Access;

// Records what reaches the printer service and the screen's teletype, and types keys.
struct DosDevices : DosFixture {
  std::vector<std::pair<uint16_t, char>> printed;  // (printer, byte)
  std::string screen;                              // teletype output
  std::deque<uint16_t> keys;                       // AX values of interrupt 16h function 0

  void SetUp() override {
    DosFixture::SetUp();
    m->SetVector(0x17, m->MakeVector([this](pc::Regs& r) {
      if (r.ah() == 0) printed.push_back({r.dx, static_cast<char>(r.al())});
      r.set_ah(0x90);
    }));
    m->SetVector(0x10, m->MakeVector([this](pc::Regs& r) {
      if (r.ah() == 0x0E) screen += static_cast<char>(r.al());
    }));
    m->SetVector(0x16, m->MakeVector([this](pc::Regs& r) {
      ASSERT_FALSE(keys.empty()) << "the program waits for a key nobody types";
      r.ax = keys.front();
      keys.pop_front();
    }));
  }
  // Every host entry below both drives (paths relative to the base, sorted).
  std::vector<std::string> HostEntries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(base))
      out.push_back(fs::relative(e.path(), base).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DosDevices, DeviceNamesAreDevicesInEveryDirectoryWithAnyExtension) {
  Put(c / "DATA.BIN", "data");
  fs::create_directories(c / "SUB");
  const std::vector<std::string> entries = HostEntries();
  // 'C' console, 'S' a serial port (none is there), 'P' a printer, 'N' NUL.
  const struct {
    const char* name;
    char kind;
    int printer;
  } names[] = {
      {"CON", 'C', 0},  {"con", 'C', 0},  {"AUX", 'S', 0},  {"aux", 'S', 0}, {"COM1", 'S', 0},
      {"Com2", 'S', 0}, {"COM3", 'S', 0}, {"com4", 'S', 0}, {"PRN", 'P', 0}, {"LPT1", 'P', 0},
      {"lpt2", 'P', 1}, {"LPT3", 'P', 2}, {"NUL", 'N', 0},  {"nul", 'N', 0},
  };
  const char* dirs[] = {"", "C:", "C:\\", "SUB\\", "c:\\SUB\\", "D:\\", "\\SUB\\..\\"};
  const char* exts[] = {"", ".TXT", ".c", ".$$$", ":"};
  InstallHandler({3});  // fail
  for (const auto& n : names) {
    for (const char* dir : dirs) {
      for (const char* ext : exts) {
        const std::string path = std::string(dir) + n.name + ext;
        SCOPED_TRACE(path);
        printed.clear();
        screen.clear();
        critical.clear();
        int h = -1;
        ASSERT_EQ(dos->Create(path, h), 0);
        size_t done = 0;
        const int written = dos->Write(h, "hi", 2, done);
        EXPECT_EQ(dos->Close(h), 0);
        switch (n.kind) {
          case 'C':
            EXPECT_EQ(written, 0);
            EXPECT_EQ(screen, "hi");
            break;
          case 'S':
            EXPECT_EQ(written, 19 + 2);  // not ready, failed
            ASSERT_EQ(critical.size(), 1u);
            EXPECT_EQ(critical[0].ah & 0x81, 0x81);  // a character device, writing
            EXPECT_EQ(critical[0].di, 2);
            break;
          case 'P':
            EXPECT_EQ(written, 0);
            EXPECT_EQ(printed,
                      (std::vector<std::pair<uint16_t, char>>{{n.printer, 'h'}, {n.printer, 'i'}}));
            break;
          case 'N':
            EXPECT_EQ(written, 0);
            EXPECT_EQ(done, 2u);
            break;
        }
        if (n.kind != 'S') {
          EXPECT_TRUE(critical.empty());
        }
        if (n.kind != 'C') {
          EXPECT_EQ(screen, "");
        }
        if (n.kind != 'P') {
          EXPECT_TRUE(printed.empty());
        }
        // No directory entry takes a device's name.
        EXPECT_EQ(dos->Delete(path), 5);
        EXPECT_EQ(dos->MkDir(path), 5);
        EXPECT_EQ(dos->Rename("C:\\DATA.BIN", path), 5);
      }
    }
  }
  EXPECT_EQ(HostEntries(), entries);
  EXPECT_EQ(Get(c / "DATA.BIN"), "data");
}

// CON reads what is typed, a line at a time, echoed on the screen; Ctrl-Z first is the end.
TEST_F(DosDevices, ConsoleReadsTypedLines) {
  constexpr uint16_t kBackspace = 0x0E08, kEnter = 0x1C0D, kCtrlZ = 0x2C1A, kUp = 0x4800;
  keys = {0x1E61, 0x3062, kBackspace, kUp, 0x2E63, kEnter, kCtrlZ};  // a b BS Up c Enter ^Z
  int h = -1;
  ASSERT_EQ(dos->Open("C:\\SUB\\con.txt", Access::Read, h), 0);
  char buf[16];
  size_t done = 0;
  ASSERT_EQ(dos->Read(h, buf, 3, done), 0);
  EXPECT_EQ(std::string(buf, done), "ac\r");
  ASSERT_EQ(dos->Read(h, buf, sizeof buf, done), 0);
  EXPECT_EQ(std::string(buf, done), "\n");
  ASSERT_EQ(dos->Read(h, buf, sizeof buf, done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(screen, "ab\b \bc\r\n^Z");
  // A serial port that is not there: reading is a critical error too.
  InstallHandler({3});
  ASSERT_EQ(dos->Open("AUX", Access::Read, h), 0);
  EXPECT_EQ(dos->Read(h, buf, sizeof buf, done), 19 + 2);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(critical.size(), 1u);
  EXPECT_EQ(critical[0].ah & 0x81, 0x80);  // a character device, reading
}

// Host files named like devices cannot be DOS files of those names: they get aliases, under
// which DOS reads them, while the device names stay devices.
TEST_F(DosDevices, HostFilesNamedLikeDevicesGetAliases) {
  Put(c / "con.txt", "host con");
  Put(c / "AUX", "host aux");
  Put(c / "nul", "host nul");
  Put(c / "prn.dat", "host prn");
  std::vector<std::string> found;
  pc::dos::SearchRec rec;
  for (int e = dos->FindFirst("*.*", pc::dos::kAnyFile, rec); e == 0; e = dos->FindNext(rec))
    found.push_back(rec.name);
  EXPECT_EQ(found, (std::vector<std::string>{"AUX~1", "CON~1.TXT", "NUL~1", "PRN~1.DAT"}));
  std::string s;
  ASSERT_EQ(ReadAll("CON~1.TXT", s), 0);
  EXPECT_EQ(s, "host con");
  ASSERT_EQ(ReadAll("aux~1", s), 0);
  EXPECT_EQ(s, "host aux");
  EXPECT_EQ(WriteAll("CON.TXT", "to the screen"), 0);
  EXPECT_EQ(screen, "to the screen");
  EXPECT_EQ(WriteAll("NUL", "gone"), 0);
  EXPECT_EQ(Get(c / "con.txt"), "host con");
  EXPECT_EQ(Get(c / "nul"), "host nul");
}

}  // namespace
