/*
 * Rereads the equipment word at each interrupt 11h, so later changes reach AX.
 */
#include "pc/equipment.h"

#include "pc/bios_data.h"

namespace pc {

Equipment& AttachEquipment(Machine& m, const Config&) {
  m.SetVector(0x11,
              m.MakeVector([&m](Regs& r) { r.ax = m.Peek16(Machine::Bda(bda::kEquipment)); }));
  return m.AddPart<Equipment>();
}

}  // namespace pc
