#include "analyser/hardware.h"

#include <algorithm>

#include "analyser/shared_state.h"
#include "pc/bios_data.h"
#include "pc/keyboard.h"
#include "pc/timed_probe.h"
#include "rtl/halt.h"
#include "uilib/lib_state.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"

namespace analyser {

namespace {

HardwareState g_hw;

constexpr uint8_t kTickVector = 0x1C;
constexpr uint8_t kKeyboardVector = 0x09;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint16_t kKbdData = 0x60;
constexpr uint16_t kKbdStatus = 0x64;
constexpr uint8_t kOnlyKeyboardIrq = 0xFD;
constexpr uint8_t kKeyboardEoi = 0x61;  // specific end of interrupt, IRQ 1
constexpr int64_t kArmSettleNs = 200'000'000;
constexpr int64_t kSettleLookNs = 1'000'000;  // between two looks at the keyboard while settling

// The previous interrupt 1Ch handler is not called while this one is in. The count wraps after 256
// ticks, about 14 seconds.
void TickHandler(pc::Regs&) {
  ++g_hw.TickCount;
}

// Any keyboard interrupt while a capture runs: swallow the code, beep, mark the abort.
void AbortHandler(pc::Regs&) {
  pc::Machine& m = pc::M();
  for (int i = 0; i < 10; ++i) m.In(kKbdData);
  uilib::Beep(10);
  g_hw.SampleIndex = kAbortSentinel;
  uilib::Lib().Escaped = true;
  m.Out(kPicCommand, kKeyboardEoi);
}

}  // namespace

HardwareState& Hardware() {
  return g_hw;
}
void ResetHardware() {
  g_hw = HardwareState{};
}

void InstallHardwareExitProc() {
  g_hw.StartMask = pc::M().In(kPicMask);
  // Disarming writes back the mask saved at arming, so StartMask must be written after it to have
  // the last word.
  rtl::AddExitProc([] {
    DisarmCaptureAbort();
    RemoveTickCounter();
    pc::Machine& m = pc::M();
    m.Cli();
    m.Out(kPicMask, g_hw.StartMask);
    m.Sti();
  });
}

uint8_t ReadInputPort() {
  return pc::M().In(Analyser().hw.InputPort);
}

pc::TimedProbe* DeviceProbe() {
  pc::TimedProbe* p = pc::M().Part<pc::TimedProbe>();
  return p != nullptr && p->OpenError().empty() ? p : nullptr;
}

void WritePort(uint16_t port, uint8_t value) {
  pc::M().Out(port, value);
}

void InstallTickCounter() {
  if (g_hw.TickCounterInstalled) return;
  pc::Machine& m = pc::M();
  g_hw.SavedInt1C = m.GetVector(kTickVector);
  m.Cli();
  m.SetVector(kTickVector, m.MakeVector(TickHandler));
  g_hw.TickCounterInstalled = true;
  m.Sti();
}

void RemoveTickCounter() {
  if (!g_hw.TickCounterInstalled) return;
  pc::Machine& m = pc::M();
  m.Cli();
  m.SetVector(kTickVector, g_hw.SavedInt1C);
  g_hw.TickCounterInstalled = false;
  m.Sti();
}

uint8_t TickCount() {
  pc::M().CheckPoint();
  return g_hw.TickCount;
}

void SetTickCount(uint8_t value) {
  g_hw.TickCount = value;
}

void ArmCaptureAbort(ArmSettle settle) {
  if (g_hw.AbortArmed) return;
  pc::Machine& m = pc::M();
  while (m.In(kKbdStatus) & 0x02) m.In(kKbdData);
  g_hw.SettleLooks = 0;
  if (settle == ArmSettle::Fixed) {
    m.Wait(kArmSettleNs);
  } else {
    // The key that started the capture may still be down, and its release would abort the
    // capture at once: the keyboard goes on as before until no key is down and no code is on
    // its way, for kArmSettleNs at most (a key held longer, or whose release never comes).
    const pc::Keyboard* kbd = m.Part<pc::Keyboard>();
    const int64_t settled_by = m.Now() + kArmSettleNs;
    for (int64_t now = m.Now(); kbd != nullptr && !kbd->Quiet() && now < settled_by;
         now = m.Now()) {
      m.Wait(std::min(kSettleLookNs, settled_by - now));
      ++g_hw.SettleLooks;
    }
  }
  m.Cli();
  g_hw.SavedMask = m.In(kPicMask);
  m.Out(kPicMask, kOnlyKeyboardIrq);
  g_hw.SavedInt9 = m.GetVector(kKeyboardVector);
  m.SetVector(kKeyboardVector, m.MakeVector(AbortHandler));
  g_hw.AbortArmed = true;
  m.Sti();
}

void DisarmCaptureAbort() {
  if (!g_hw.AbortArmed) return;
  pc::Machine& m = pc::M();
  m.Cli();
  m.Out(kPicMask, g_hw.SavedMask);
  m.SetVector(kKeyboardVector, g_hw.SavedInt9);
  g_hw.AbortArmed = false;
  m.Sti();
}

uint16_t SampleIndex() {
  pc::M().CheckPoint();
  return g_hw.SampleIndex;
}

void SetSampleIndex(uint16_t value) {
  g_hw.SampleIndex = value;
}

uint16_t KeyboardBufferTail() {
  pc::Machine& m = pc::M();
  m.CheckPoint();
  return m.Peek16(pc::Machine::Bda(pc::bda::kKbdTail));
}

void FlushKeysBios() {
  pc::Machine& m = pc::M();
  for (;;) {
    pc::Regs r;
    r.ax = 0x0100;
    // Function 01h looks without waiting and sets the zero flag when no key is there.
    m.Int(0x16, r);
    if (r.zf) break;
    // The ordinary read-key call: an extended key's scan code stays pending for the next read.
    uilib::ReadKey();
  }
}

}  // namespace analyser
