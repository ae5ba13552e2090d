/*
 * Builds a machine around a virtual or real clock, makes it the current one, then attaches the
 * parts in a fixed order, each from the same settings.
 */
#include "pc/pc.h"

#include "pc/bios_data.h"
#include "pc/dos/dos.h"
#include "pc/equipment.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/printer.h"
#include "pc/probe.h"
#include "pc/speaker.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace pc {

std::unique_ptr<Machine> CreateMachine(const Config& cfg) {
  std::unique_ptr<Clock> clock;
  if (cfg.virtual_clock) {
    clock = std::make_unique<VirtualClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }
  auto m = std::make_unique<Machine>(std::move(clock));
  // The current machine is set through a plain pointer; ownership stays with the unique_ptr
  // returned to the caller.
  SetCurrentMachine(m.get());
  // The BIOS data area comes first: the other parts read and write it.
  AttachBiosData(*m, cfg);
  AttachEquipment(*m, cfg);
  AttachDos(*m, cfg);
  AttachTimer(*m, cfg);
  AttachSpeaker(*m, cfg);
  AttachKeyboard(*m, cfg);
  AttachVideo(*m, cfg);
  AttachGraphics(*m, cfg);
  AttachMouse(*m, cfg);
  AttachPrinter(*m, cfg);
  // This can add nothing, as with the setting "none".
  AttachProbe(*m, cfg);
  return m;
}

}  // namespace pc
