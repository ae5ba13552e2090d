#include "acquisition/sampling_priority.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>

namespace acquisition {

namespace {

constexpr int kWantedPriority = 50;  // above ordinary real-time work, below the kernel's own
constexpr size_t kPage = 4096;

// The SCHED_RR priority this process may take: the wanted one when it is privileged, else
// what RLIMIT_RTPRIO allows (0: none).
int PermittedPriority() {
  sched_param p{};
  p.sched_priority = std::min(kWantedPriority, sched_get_priority_max(SCHED_RR));
  if (sched_setscheduler(0, SCHED_RR, &p) == 0) return p.sched_priority;
  rlimit r{};
  if (getrlimit(RLIMIT_RTPRIO, &r) != 0 || r.rlim_cur == 0) return 0;
  p.sched_priority = static_cast<int>(std::min<rlim_t>(r.rlim_cur, kWantedPriority));
  return sched_setscheduler(0, SCHED_RR, &p) == 0 ? p.sched_priority : 0;
}

}  // namespace

SamplingPriority::SamplingPriority(bool real_clock, uint8_t* touch, size_t bytes) {
  if (!real_clock) return;
#ifdef MCL_ONFAULT
  // The resident pages now and every page touched later; pages never touched stay unmapped
  // (a program with large reserved areas is not made to fill them).
  locked_ = mlockall(MCL_CURRENT | MCL_ONFAULT) == 0;
#endif
  // A write of the same byte brings each page in now rather than in the loop.
  for (size_t i = 0; i < bytes; i += kPage) {
    volatile uint8_t* p = touch + i;
    *p = *p;
  }
  // The CPUs this process may use, not those of the machine: a process held to one CPU (a
  // container, taskset) would otherwise take the one its other threads need.
  const int cpu = sched_getcpu();
  if (cpu < 0 || sched_getaffinity(0, sizeof old_cpus_, &old_cpus_) != 0) return;
  if (CPU_COUNT(&old_cpus_) < 2) return;
  old_policy_ = sched_getscheduler(0);
  if (old_policy_ < 0 || sched_getparam(0, &old_param_) != 0) return;
  if (PermittedPriority() == 0) return;
  real_time_ = true;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

void SamplingPriority::Relax() {
  if (!real_time_) return;
  sched_setscheduler(0, old_policy_, &old_param_);
  sched_setaffinity(0, sizeof old_cpus_, &old_cpus_);
  real_time_ = false;
}

SamplingPriority::~SamplingPriority() {
  Relax();
  if (locked_) munlockall();
}

}  // namespace acquisition
