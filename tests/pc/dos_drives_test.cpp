/*
 * Checks what DOS tells a program about its drives: the current drive and the count, disk sizes,
 * the floppy and fixed disk bytes in low memory, the clock, and a current directory for each
 * drive. Most checks raise interrupt 21h with a function in AH, and some compare the answer with
 * the DOS object's own methods. Tests that need other drives change the configuration first and
 * then call Start() again.
 */
#include <gtest/gtest.h>

#include <string>

#include "dos_fixture.h"

namespace {

using dostest::DosFixture;
namespace fs = std::filesystem;

struct DosDrives : DosFixture {
  // Starts from fresh registers at each call and returns them as the interrupt left them, carry
  // flag included.
  pc::Regs Int21(uint8_t ah, uint8_t dl = 0) {
    pc::Regs r;
    r.set_ah(ah);
    r.set_dl(dl);
    m->Int(0x21, r);
    return r;
  }
};

TEST_F(DosDrives, SelectDriveAndDriveCount) {
  cfg.drives['G'].host_dir = d.string();
  Start();
  const struct {
    uint8_t select;  // 0 = A
    uint8_t want_current;
  } cases[] = {{3, 3}, {0, 3}, {6, 6}, {25, 6}, {2, 2}, {4, 2}};
  // The cases share one DOS, so order matters: 3 selects D, 0 asks for A, which is not there, and
  // D stays; 6 selects G, and 25 leaves G current.
  for (const auto& k : cases) {
    SCOPED_TRACE(int{k.select});
    EXPECT_EQ(Int21(0x0E, k.select).al(), 7);  // up to G:
    EXPECT_EQ(Int21(0x19).al(), k.want_current);
    EXPECT_EQ(dos->CurrentDrive(), k.want_current);
  }
  cfg.drives.erase('G');
  Start();
  EXPECT_EQ(Int21(0x0E, 2).al(), 5);  // DOS counts up to E: at least
}

TEST_F(DosDrives, DiskSizeOfValidAndInvalidDrives) {
  const struct {
    uint8_t dl;  // 0 the current drive, 1 = A
    bool valid;
  } cases[] = {{0, true}, {3, true}, {4, true}, {1, false}, {5, false}, {26, false}, {27, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int{k.dl});
    const pc::Regs r = Int21(0x36, k.dl);
    if (k.valid) {
      EXPECT_NE(r.ax, 0xFFFF);
      EXPECT_EQ(r.cx, 512);
      // BX counts the free clusters and DX all of them.
      EXPECT_LE(r.bx, r.dx);
      EXPECT_GT(dos->DiskSize(k.dl), 0);
    } else {
      EXPECT_EQ(r.ax, 0xFFFF);
      EXPECT_EQ(dos->DiskSize(k.dl), -1);
    }
  }
  // A drive that is not ready is invalid for the size once the handler fails the call.
  dos->SetNotReady('C', true);
  EXPECT_EQ(Int21(0x36, 3).ax, 0xFFFF);
}

TEST_F(DosDrives, FloppiesAndFixedDisksInTheBiosDataArea) {
  const struct {
    const char* name;
    std::map<char, bool> drives;  // letter -> removable
    uint16_t equipment_floppy_bits;
    // byte_504 is 1 just where B is the only floppy.
    uint8_t fixed, byte_504;
  } cases[] = {
      {"no floppies", {{'C', false}, {'D', false}}, 0x00, 2, 0},
      {"one floppy A", {{'A', true}, {'C', false}}, 0x01, 1, 0},
      {"one floppy B", {{'B', true}, {'C', false}}, 0x01, 1, 1},
      {"two floppies", {{'A', true}, {'B', true}, {'C', false}, {'E', false}}, 0x41, 1, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    cfg.drives.clear();
    for (const auto& [letter, removable] : k.drives) {
      cfg.drives[letter].host_dir = c.string();
      cfg.drives[letter].removable = removable;
    }
    Start();
    // The mask keeps bit 0 and bits 7..6 and drops the video bits; two floppies give 0x40 + 0x01 =
    // 0x41.
    EXPECT_EQ(m->Peek16(pc::Machine::Bda(0x10)) & 0xC1, k.equipment_floppy_bits);
    EXPECT_EQ(m->Peek8(pc::Machine::Bda(0x75)), k.fixed);
    EXPECT_EQ(m->Peek8(0x504), k.byte_504);
  }
}

TEST_F(DosDrives, TimeOfDayFollowsTheMachineClock) {
  const pc::Regs a = Int21(0x2C);
  auto hundredths = [](const pc::Regs& r) {
    return ((r.ch() * 60 + r.cl()) * 60 + r.dh()) * 100 + r.dl();
  };
  static_cast<pc::VirtualClock&>(m->clock()).Advance(1234LL * 10000000LL);  // 12.34 s
  const pc::Regs b = Int21(0x2C);
  EXPECT_LT(a.ch(), 24);
  EXPECT_LT(a.dl(), 100);
  // A day has 8640000 hundredths. Adding it before the remainder keeps the difference right when
  // midnight falls between the readings: 8639900 to 1134 is still 1234.
  EXPECT_EQ((hundredths(b) - hundredths(a) + 8640000) % 8640000, 1234);
  const pc::Regs date = Int21(0x2A);
  EXPECT_GE(date.cx, 2020);
  EXPECT_TRUE(date.dh() >= 1 && date.dh() <= 12);
  EXPECT_TRUE(Int21(0x77).cf);
}

TEST_F(DosDrives, CurrentDirectoryPerDrive) {
  fs::create_directories(c / "Prog" / "Sub");
  fs::create_directories(d / "other");
  ASSERT_EQ(dos->ChDir("C:\\PROG\\SUB"), 0);
  ASSERT_EQ(dos->ChDir("D:OTHER"), 0);
  EXPECT_EQ(dos->CurrentDrive(), 2);  // DOS's change of directory keeps the drive
  const struct {
    int drive;
    int want_err;
    const char* want;
  } cases[] = {
      {0, 0, "PROG\\SUB"}, {3, 0, "PROG\\SUB"}, {4, 0, "OTHER"}, {1, 15, ""}, {27, 15, ""}};
  // Drive 0 means the current one, C here, and 1 is A. Error 15 is an invalid drive.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.drive);
    std::string dir = "unchanged";
    EXPECT_EQ(dos->GetCurrentDir(k.drive, dir), k.want_err);
    if (k.want_err == 0) {
      EXPECT_EQ(dir, k.want);
    }
  }
  EXPECT_EQ(dos->ChDir("Q:\\"), 3);
}

}  // namespace
