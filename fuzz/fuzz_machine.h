// The machine every fuzz target runs its reader on: one virtual-clock PC for the whole fuzzing
// run, its drive C: a scratch directory, the reader run as a small program on the fuzzer's own
// thread. Keys queued before a run are typed one at a time whenever the program waits for
// input; once they are used up, the next wait ends the program with Halt(0), so no input can
// leave a reader waiting. A program that stays busy past the run's virtual-time limit is a
// finding (the run aborts with a message), as is a file that appears outside the scratch
// directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace fuzz {

constexpr int64_t kDefaultLimitMs = 600000;  // virtual time one run may take at most

// The harness's host: hands queued keys to the program, ends it when they are used up.
class FuzzHost : public pc::HostLink {
 public:
  void Idle() override;
};

struct FuzzMachineState {
  std::string root;     // host directory holding only the scratch drive
  std::string drive_c;  // host directory of C:
  std::unique_ptr<pc::Machine> machine;
  FuzzHost host;
  std::vector<pc::Vector> vectors;        // the vectors of the fresh machine
  std::vector<uint8_t> low;               // its low memory (BIOS data area and the rest)
  std::deque<std::vector<uint8_t>> keys;  // scan codes of the key presses still to type
  bool running = false;
  int64_t deadline_ns = 0;
  std::function<void()> between_keys;  // runs before each queued key is typed (may be empty)
};
FuzzMachineState& FuzzMachine();

// Builds the machine and the scratch directory on the first call; later calls do nothing.
// The scratch directory goes when the process ends.
void InitFuzzMachine();

// The host path of a file or directory of C:'s root.
std::string HostPath(const std::string& name);
// Writes bytes into a file of C:'s root, replacing it.
void WriteHostFile(const std::string& name, std::string_view bytes);
// The bytes of a file of C:'s root; empty when it cannot be read.
std::string ReadHostFile(const std::string& name);
// Empties C:.
void ClearDrive();

// Keys for the next run, by name (hosts/key_names.h), and typed text (printable ASCII).
void QueueKey(std::string_view name);
void QueueText(std::string_view text);

// Puts every module and the machine back to their start, then runs body as a program
// (rtl::RunProgram, error messages silenced) with at most max_virtual_ms of virtual time.
// Returns the exit code. Aborts on a limit passed or a file written outside the scratch drive.
int RunBounded(const std::function<void()>& body, int64_t max_virtual_ms = kDefaultLimitMs);

// Ends the fuzzing run with a finding: the message on stderr, then abort().
[[noreturn]] void Finding(const std::string& what);

// The input split into the bytes of a fuzz target: a little-endian number of `bytes` bytes
// taken from the front (0 when the input is shorter).
uint32_t TakeNumber(std::string_view& data, int bytes);

}  // namespace fuzz
