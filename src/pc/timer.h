// The system timer: IRQ 0 at every tick time and the BIOS interrupt 8 handler that counts
// ticks at 40h:6Ch (with the midnight flag at 40h:70h) and calls the user tick interrupt 1Ch.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

class Timer : public Machine::PartBase {
 public:
  // Sets vector 8 and the service hook, and schedules tick 1.
  explicit Timer(Machine& m);
  // Index of the next tick to raise (tick k is due at TickTimeNs(k)).
  int64_t next_tick() const { return next_tick_; }

 private:
  void ServiceHook();
  void Int8(Regs& r);

  Machine& m_;
  int64_t next_tick_ = 1;
};

// Adds the timer: vector 8, the service hook and the first tick's schedule.
Timer& AttachTimer(Machine& m, const Config& cfg);

}  // namespace pc
