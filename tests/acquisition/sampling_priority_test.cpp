#include "acquisition/sampling_priority.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace {

struct Scheduling {
  int policy = 0;
  int priority = 0;
  cpu_set_t cpus{};
  static Scheduling Now() {
    Scheduling s;
    s.policy = sched_getscheduler(0);
    sched_param p{};
    sched_getparam(0, &p);
    s.priority = p.sched_priority;
    sched_getaffinity(0, sizeof s.cpus, &s.cpus);
    return s;
  }
  bool operator==(const Scheduling& o) const {
    return policy == o.policy && priority == o.priority && CPU_EQUAL(&cpus, &o.cpus);
  }
};

TEST(SamplingPriority, RealTimeOnOneCpuWhilePermittedAndAsBeforeAfterwards) {
  std::vector<uint8_t> buffer(3 * 4096 + 17);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> kept = buffer;
  for (bool real_clock : {false, true}) {
    SCOPED_TRACE(real_clock ? "real clock" : "virtual clock");
    const Scheduling before = Scheduling::Now();
    {
      const acquisition::SamplingPriority p(real_clock, buffer.data(), buffer.size());
      const Scheduling during = Scheduling::Now();
      if (!real_clock) {
        EXPECT_FALSE(p.real_time());
        EXPECT_FALSE(p.locked());
      }
      if (p.real_time()) {
        EXPECT_EQ(during.policy, SCHED_RR);
        EXPECT_GT(during.priority, 0);
        EXPECT_EQ(CPU_COUNT(&during.cpus), 1);
      } else {
        // Not permitted (or not asked): nothing changed, silently.
        EXPECT_TRUE(during == before);
      }
    }
    EXPECT_TRUE(Scheduling::Now() == before);
    EXPECT_EQ(buffer, kept);  // brought in, not changed
  }
}

// A process held to one CPU keeps it for its other threads (the host's, the machine's timer):
// no real-time priority then, whatever the machine has.
TEST(SamplingPriority, NoRealTimeWhenTheThreadMayUseOneCpuOnly) {
  const Scheduling before = Scheduling::Now();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const Scheduling held = Scheduling::Now();
  {
    const acquisition::SamplingPriority p(true, nullptr, 0);
    EXPECT_FALSE(p.real_time());
    EXPECT_TRUE(Scheduling::Now() == held);
  }
  sched_setaffinity(0, sizeof before.cpus, &before.cpus);
  EXPECT_TRUE(Scheduling::Now() == before);
}

// Relax ends the real-time part at once and for good; the destructor then changes nothing.
TEST(SamplingPriority, RelaxPutsTheSchedulingBackAndKeepsTheLock) {
  const Scheduling before = Scheduling::Now();
  acquisition::SamplingPriority p(true, nullptr, 0);
  const bool locked = p.locked();
  if (!p.real_time()) GTEST_SKIP() << "real-time priority is not permitted here";
  EXPECT_FALSE(Scheduling::Now() == before);
  p.Relax();
  EXPECT_FALSE(p.real_time());
  EXPECT_EQ(p.locked(), locked);
  EXPECT_TRUE(Scheduling::Now() == before);
  p.Relax();
  EXPECT_TRUE(Scheduling::Now() == before);
}

}  // namespace
