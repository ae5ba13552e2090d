// Interrupt 11h: the equipment word, read from the BIOS data area (40h:10h).
#pragma once

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

struct Equipment : Machine::PartBase {};

Equipment& AttachEquipment(Machine& m, const Config& cfg);

}  // namespace pc
