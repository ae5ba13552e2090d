// What the system permits to keep a sampling loop from being stalled: while a SamplingPriority
// lives, the calling thread runs at real-time priority (SCHED_RR) on the CPU it started on,
// and the program's resident memory is locked so that no page of it is paged out. Each part
// is taken only when the system permits it (the capabilities CAP_SYS_NICE and CAP_IPC_LOCK,
// or the rtprio and memlock limits) and skipped silently otherwise; real-time priority and the
// pinning need a second CPU that the process may run on, so that the host's own threads keep
// one. Relax ends the real-time part early (a loop that has run at it long enough); the
// destructor puts back what was changed. Under the virtual clock nothing is changed.
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdint>

namespace acquisition {

class SamplingPriority {
 public:
  // `touch`/`bytes`: memory the loop is going to write, brought in (and locked) beforehand
  // without changing its contents.
  SamplingPriority(bool real_clock, uint8_t* touch, size_t bytes);
  ~SamplingPriority();
  // Back to the scheduling and the CPUs from before (the memory stays locked).
  void Relax();
  SamplingPriority(const SamplingPriority&) = delete;
  SamplingPriority& operator=(const SamplingPriority&) = delete;

  bool locked() const { return locked_; }
  bool real_time() const { return real_time_; }

 private:
  bool locked_ = false;
  bool real_time_ = false;
  int old_policy_ = 0;
  sched_param old_param_{};
  cpu_set_t old_cpus_{};
};

}  // namespace acquisition
