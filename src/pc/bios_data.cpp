/*
 * Gives the BIOS data area its start state. AttachBiosData writes the values before it adds the
 * part, so the area is filled by the time the caller gets the part.
 */
#include "pc/bios_data.h"

#include <algorithm>

namespace pc::bda {

uint16_t EquipmentWord(const Config& cfg) {
  int floppies = 0;
  for (const auto& [letter, drive] : cfg.drives)
    if (drive.removable) ++floppies;
  floppies = std::min(floppies, 4);
  uint16_t w = cfg.mono ? 0x30 : 0x20;  // initial video mode: mono or colour 80x25
  // Bits 6..7 hold the count less one, hence the cap at 4: two floppies on a colour machine give
  // 0x20 | 0x01 | 0x40 = 0x61.
  if (floppies > 0) w |= 0x01 | ((floppies - 1) << 6);
  return w;
}

void InitBiosData(Machine& m, const Config& cfg) {
  m.Poke16(Machine::Bda(kEquipment), EquipmentWord(cfg));
  m.Poke8(Machine::Bda(kShiftFlags), 0);
  m.Poke8(Machine::Bda(kShiftFlags2), 0);
  m.Poke16(Machine::Bda(kKbdRingStart), kKbdRing);
  m.Poke16(Machine::Bda(kKbdRingStop), kKbdRingEnd);
  // Equal head and tail mean an empty ring.
  m.Poke16(Machine::Bda(kKbdHead), kKbdRing);
  m.Poke16(Machine::Bda(kKbdTail), kKbdRing);
  for (uint16_t a = kKbdRing; a < kKbdRingEnd; a += 2) m.Poke16(Machine::Bda(a), 0);
  m.Poke8(Machine::Bda(kVideoMode), cfg.mono ? 7 : 3);
  m.Poke32(Machine::Bda(kTickCount), 0);
  m.Poke8(Machine::Bda(kMidnight), 0);
}

}  // namespace pc::bda

namespace pc {

BiosData& AttachBiosData(Machine& m, const Config& cfg) {
  bda::InitBiosData(m, cfg);
  return m.AddPart<BiosData>();
}

}  // namespace pc
