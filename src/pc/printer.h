// The BIOS printer service, interrupt 17h, for LPT1..LPT3 (DX 0..2), each on its own sink
// (pc/printer_sink.h), made by cfg.printer_sinks from cfg.printers[n].
//
// AH on entry: 0 print the character in AL, 1 initialise, 2 read status; the status comes
// back in AH:
//   90h  not busy and selected: the printer is ready, the character was taken;
//   11h  time-out (busy, selected): the character was not taken, the program may send it again;
//   18h  I/O error (selected): the character was dropped;
//   08h  not ready (I/O error, not selected): the sink cannot take bytes at all ("none", a
//        device that cannot be opened, an unsupported setting, a failed command or file, no
//        sink at all); characters are dropped.
// A printer number above 2 reads as not ready.
//
// A print job that failed (its sink lost bytes, could not close, its command ended with an
// error, also after the job) leaves the printer in error: the status reads 08h and characters
// are dropped until the printer is initialised (AH = 1). Every such failure of the run is
// also kept as a sentence (Failures), for the message at the end of the program.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/printer_sink.h"

namespace pc {

class Printer : public Machine::PartBase {
 public:
  static constexpr int kPorts = 3;
  static constexpr uint8_t kReady = 0x90;
  static constexpr uint8_t kTimeOut = 0x11;
  static constexpr uint8_t kIoError = 0x18;
  static constexpr uint8_t kNotReady = 0x08;

  // Faults for tests; they stand in front of the sink.
  enum class Fault {
    None,
    TimeOut,   // characters time out and are not taken; the status reads 90h meanwhile
    IoError,   // characters are dropped with an I/O error; the status reads 18h
    NotReady,  // the printer is switched off: status 08h, characters dropped
  };
  static constexpr int kUntilCleared = 0;

  Printer(Machine& m, const Config& cfg);
  ~Printer() override;

  // The three services, for the interrupt and for DOS's printer devices. n is 0..2.
  uint8_t PrintChar(int n, uint8_t ch);
  uint8_t Initialise(int n);
  uint8_t Status(int n);

  // Push buffered bytes out / close the sinks (they reopen at the next character). Close is
  // the end of the program's printing: it waits up to kEndWaitMs in all for the commands of
  // earlier jobs still running, and notes the ones that still run after that (StillRunning).
  void Flush();
  void Close();
  static constexpr int kEndWaitMs = 3000;
  // The end of a print job on printer n (0..2): the program closed the printer's device.
  // Its sink is flushed and closed, so the job leaves now (a command's input is closed, a
  // picture's page written); the next character starts a new job on a sink opened again.
  void EndJob(int n);

  // The next `count` characters sent to printer n meet the fault (every attempt counts,
  // so a character timed out twice uses two); kUntilCleared: until SetFault(n, None).
  void SetFault(int n, Fault f, int count = kUntilCleared);
  // Keeps a copy of every byte a sink took (at most kCaptureLimit per printer).
  void SetCapture(bool on) { state_.capture = on; }
  const std::vector<uint8_t>& Written(int n) const;
  static constexpr size_t kCaptureLimit = 1u << 20;

  // The last problem of printer n's sink as a sentence for the user (empty: none).
  std::string Problem(int n) const;
  // Whether printer n is in error after a failed job (one that failed since is taken in).
  // Reads no sink, so a device stays closed between jobs.
  bool JobFailed(int n);
  // The failed jobs of the run in the order they came, at most kMaxFailures of them, and how
  // many more failed.
  const std::vector<std::string>& Failures() const { return state_.failures; }
  int more_failures() const { return state_.more_failures; }
  static constexpr size_t kMaxFailures = 100;
  // What the last Close left running (a command that had not ended), as sentences.
  const std::vector<std::string>& StillRunning() const { return state_.still_running; }

  // Closes the sinks and starts again from the settings: no faults, nothing captured.
  void Reset();

 private:
  friend Printer& AttachPrinter(Machine& m, const Config& cfg);
  void Int17(Regs& r);
  static int Index(int n) { return n >= 0 && n < kPorts ? n : 0; }
  void TakeFailures(int n);

  struct Port {
    std::unique_ptr<PrinterSink> sink;  // null: no factory, the printer is not ready
    Fault fault = Fault::None;
    int fault_left = kUntilCleared;
    bool failed = false;  // a job failed; cleared by Initialise
    std::vector<uint8_t> written;
  };
  struct State {
    std::array<Port, kPorts> ports;
    bool capture = false;
    std::vector<std::string> failures;
    int more_failures = 0;
    std::vector<std::string> still_running;
  };

  std::array<std::string, kPorts> settings_;
  PrinterSinkFactory make_sink_;
  State state_;
};

// Adds the printers and sets vector 17h.
Printer& AttachPrinter(Machine& m, const Config& cfg);

}  // namespace pc
