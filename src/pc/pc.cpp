#include "pc/pc.h"

namespace pc {

std::unique_ptr<Machine> CreateMachine(const Config& cfg) {
  std::unique_ptr<Clock> clock;
  if (cfg.virtual_clock) {
    clock = std::make_unique<VirtualClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }
  auto m = std::make_unique<Machine>(std::move(clock));
  SetCurrentMachine(m.get());
  // Parts attach here, each through its module's Attach function.
  return m;
}

}  // namespace pc
