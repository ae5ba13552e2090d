/*
 * Checks the start values of the BIOS data area against the configuration, and that interrupt 11h
 * answers from that memory. Both tests build a machine on a virtual clock, attach the data area
 * first and the equipment service second, then raise the interrupt.
 */
#include "pc/bios_data.h"

#include <gtest/gtest.h>

#include "pc/equipment.h"

namespace {

TEST(BiosData, StartValuesFollowTheSettings) {
  struct Case {
    const char* name;
    int floppies, fixed;
    bool mono;
    uint16_t equipment;  // bit 0 floppies present, bits 7..6 floppies - 1, bits 5..4 video
    uint8_t video_mode;
  };
  // Two floppies with mono give 0x0071: 0x40 for the count less one, 0x30 for mono video, 0x01 for
  // floppies present. The count has two bits, so it stops at four: 3 << 6 = 0xC0.
  const Case cases[] = {
      {"no floppy, colour", 0, 2, false, 0x0020, 3},
      {"one floppy, colour", 1, 1, false, 0x0021, 3},
      {"two floppies, mono", 2, 0, true, 0x0071, 7},
      {"four floppies", 4, 0, false, 0x00E1, 3},
      {"six removable drives count as four", 6, 0, false, 0x00E1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Config cfg;
    cfg.mono = c.mono;
    char letter = 'A';
    // The letter runs on into the next loop: with no floppy the first fixed disk is A.
    for (int i = 0; i < c.floppies; ++i) cfg.drives[letter++].removable = true;
    for (int i = 0; i < c.fixed; ++i) cfg.drives[letter++].host_dir = "/tmp";
    pc::Machine m{std::make_unique<pc::VirtualClock>()};
    m.Poke32(pc::Machine::Bda(pc::bda::kTickCount), 1234);  // start values replace old ones
    pc::AttachBiosData(m, cfg);
    pc::AttachEquipment(m, cfg);
    pc::Regs r;
    m.Int(0x11, r);
    EXPECT_EQ(r.ax, c.equipment);
    EXPECT_EQ(m.Peek16(pc::Machine::Bda(0x10)), c.equipment);
    EXPECT_EQ(m.Peek8(pc::Machine::Bda(0x49)), c.video_mode);
    EXPECT_EQ(m.Peek16(pc::Machine::Bda(0x1A)), 0x1E);  // ring empty: head = tail = start
    EXPECT_EQ(m.Peek16(pc::Machine::Bda(0x1C)), 0x1E);
    EXPECT_EQ(m.Peek16(pc::Machine::Bda(0x80)), 0x1E);
    EXPECT_EQ(m.Peek16(pc::Machine::Bda(0x82)), 0x3E);
    EXPECT_EQ(m.Peek8(pc::Machine::Bda(0x17)), 0);
    EXPECT_EQ(m.Peek32(pc::Machine::Bda(0x6C)), 0u);
  }
}

TEST(BiosData, Interrupt11ReadsTheWordAProgramChanged) {
  pc::Config cfg;
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  pc::AttachBiosData(m, cfg);
  pc::AttachEquipment(m, cfg);
  // An answer worked out from the configuration would miss this word.
  m.Poke16(pc::Machine::Bda(pc::bda::kEquipment), 0x4461);
  pc::Regs r;
  m.Int(0x11, r);
  EXPECT_EQ(r.ax, 0x4461);
}

}  // namespace
