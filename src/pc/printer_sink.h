// Where the bytes of one printer port go. The machine's printers (pc/printer.h) talk to their
// sinks through this interface only; whoever builds the machine makes the sinks from the
// printer settings (Config::printer_sinks) and so decides what a setting means.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class PrinterSink {
 public:
  enum class Result { Taken, Busy, Failed };

  virtual ~PrinterSink() = default;

  // Whether bytes can go out now. Forgets an earlier write failure and tries again.
  virtual bool Ready() = 0;
  // One byte: taken, refused for now (Busy, the BIOS reports a time-out so the program may
  // send it again) or dropped (Failed: every byte fails until the next Ready()).
  virtual Result Put(uint8_t byte) = 0;
  // Pushes buffered bytes out; false when some could not be written.
  virtual bool Flush() = 0;
  // The end of a print job: flushes and closes; the next byte opens the sink again.
  virtual void Close() = 0;
  // The last thing that went wrong, as a sentence for the user; empty when nothing did.
  virtual const std::string& problem() const = 0;
};

}  // namespace pc
