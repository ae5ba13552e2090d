// The analyser's hardware layer on the current machine (pc::M()): the input port, single port
// writes, the tick counter on interrupt 1Ch, the capture abort hook on interrupt 9 with the
// interrupt mask, the BIOS keyboard buffer tail, and the key flush through interrupt 16h.
//
// TickCount and SampleIndex are shared with interrupt handlers. The readers below are check
// points: a loop that waits on them lets the handlers run between two reads. The writers are
// plain stores (no check point), so a read followed by a write of the new value is one step
// that no handler can split.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {
class TimedProbe;
}

namespace analyser {

// The exit code when the probe (the input port's device) cannot be opened: a failure at run
// time (no such device, a device that is busy or not permitted); and when the probe text names
// what the device lacks (a driver, an option, a channel): a bad command line.
constexpr int kProbeFailedExitCode = 1;
constexpr int kProbeTextRefusedExitCode = 2;

struct HardwareState {
  uint8_t TickCount = 0;     // ticks counted by the tick handler (modulo 256)
  uint16_t SampleIndex = 0;  // the capture's post-trigger index; the abort handler sets 65000
  uint8_t SavedMask = 0;     // interrupt mask saved by ArmCaptureAbort
  pc::Vector SavedInt9;      // interrupt 9 before ArmCaptureAbort
  pc::Vector SavedInt1C;     // interrupt 1Ch before InstallTickCounter
  bool AbortArmed = false;
  bool TickCounterInstalled = false;
  uint8_t StartMask = 0;  // interrupt mask when the program started (for its exit)
  int SettleLooks = 0;    // the waits of the last arming UntilQuiet for the keyboard
};
HardwareState& Hardware();
void ResetHardware();

// Registers the exit procedure that puts back what a capture, the calibration or a measurement
// changes, for a program that ends in the middle of one (a host ends it, a run-time error):
// the abort hook and the tick counter come out, and the interrupt mask is as at this call.
void InstallHardwareExitProc();

// One input from InputPort: the sample byte (channels 1..4 in bits 6..3).
uint8_t ReadInputPort();

// The machine's probe when it has a clock of its own and opened (a logic analyser, --probe
// sigrok:...), else null: captures then run on its clock and the time grid is its rates.
pc::TimedProbe* DeviceProbe();
// One 8-bit output.
void WritePort(uint16_t port, uint8_t value);

// While installed, TickCount goes up by 1 at each timer tick. Callers set TickCount to 0
// themselves before installing.
void InstallTickCounter();
void RemoveTickCounter();
uint8_t TickCount();  // a check point, then the value
void SetTickCount(uint8_t value);

// While armed, only IRQ 1 is open and the first keyboard interrupt sets SampleIndex to
// AbortSentinel and Escaped (uilib::Lib().Escaped) to true; the key goes nowhere. Before that
// the keys go where they always go for a while: 200 ms (Fixed: the measurement dialogs read a
// key that comes in it at once, instead of the abort hook taking it), or until the keyboard
// has no key down and no code on its way, 200 ms at most (UntilQuiet: the release of the key
// that started a capture does not abort it, and with no key down arming waits for nothing).
enum class ArmSettle { Fixed, UntilQuiet };
void ArmCaptureAbort(ArmSettle settle = ArmSettle::Fixed);
void DisarmCaptureAbort();
uint16_t SampleIndex();  // a check point, then the value
void SetSampleIndex(uint16_t value);

// The BIOS keyboard buffer tail offset (40h:1Ch).
uint16_t KeyboardBufferTail();
// Reads every pending key through interrupt 16h function 00h.
void FlushKeysBios();

}  // namespace analyser
