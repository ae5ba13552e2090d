#include "pc/timer.h"

#include "pc/bios_data.h"

namespace pc {

namespace {
// The last tick whose time is at or before t.
int64_t TicksUpTo(int64_t t) {
  if (t <= 0) return 0;
  int64_t k = static_cast<int64_t>((static_cast<__int128>(t) * 1193180) / (65536LL * 1000000000));
  while (TickTimeNs(k + 1) <= t) ++k;
  while (k > 0 && TickTimeNs(k) > t) --k;
  return k;
}
}  // namespace

Timer::Timer(Machine& m) : m_(m) {
  m.SetVector(0x08, m.MakeVector([this](Regs& r) { Int8(r); }));
  m.AddServiceHook([this] { ServiceHook(); });
  m.ScheduleAt(TickTimeNs(next_tick_));
}

void Timer::ServiceHook() {
  const int64_t due = TicksUpTo(m_.Now());
  // Ticks missed while IRQ 0 waited merge into the one request, as on the interrupt controller.
  if (due >= next_tick_) {
    m_.RaiseIrq(0);
    next_tick_ = due + 1;
  }
  m_.ScheduleAt(TickTimeNs(next_tick_));
}

void Timer::Int8(Regs&) {
  uint32_t ticks = m_.Peek32(Machine::Bda(bda::kTickCount)) + 1;
  if (ticks >= bda::kTicksPerDay) {
    ticks = 0;
    m_.Poke8(Machine::Bda(bda::kMidnight), 1);
  }
  m_.Poke32(Machine::Bda(bda::kTickCount), ticks);
  Regs user;
  const Vector tick = m_.GetVector(0x1C);
  tick(user);
  m_.Out(0x20, 0x20);
}

Timer& AttachTimer(Machine& m, const Config&) {
  return m.AddPart<Timer>(m);
}

}  // namespace pc
