// Where the bytes of one printer port go. The machine's printers (pc/printer.h) talk to their
// sinks through this interface only; whoever builds the machine makes the sinks from the
// printer settings (Config::printer_sinks) and so decides what a setting means.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  // The end of a print job: flushes and closes; the next byte opens the sink again. Waits a
  // bounded time for what the job started (a command) and goes on without it after that.
  virtual void Close() = 0;
  // The last thing that went wrong, as a sentence for the user; empty when nothing did.
  virtual const std::string& problem() const = 0;

  // The print jobs that failed since the last call, each once, as sentences for the user: a
  // byte that could not be written, a close that failed, a command that ended with an error or
  // was killed, a picture that could not be written. A job's failure may come after the job
  // (a command that ends later); it is given at the first call after it came.
  virtual std::vector<std::string> TakeFailures() { return {}; }
  // Waits up to wait_ms for what earlier jobs left running (their failures then come through
  // TakeFailures) and says, as sentences for the user, what still runs after that.
  virtual std::vector<std::string> AwaitJobs(int wait_ms) {
    (void)wait_ms;
    return {};
  }
};

}  // namespace pc
