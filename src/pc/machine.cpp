#include "pc/machine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

namespace pc {

namespace {
Machine* g_machine = nullptr;

uint64_t NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

// The longest an idle wait of a machine without a host blocks (the timer wakes it sooner).
constexpr int64_t kMaxIdleWaitNs = 100'000'000;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Port 20h (command: end of interrupt) and 21h (mask) of the interrupt controller.
void PicOut(Machine& m, uint16_t port, uint8_t v) {
  Pic& p = m.pic();
  if (port == 0x21) {
    p.imr = v;
  } else if (v == 0x20) {
    p.NonSpecificEoi();
  } else if ((v & 0xF8) == 0x60) {
    p.SpecificEoi(v & 7);
  }
  if (p.Deliverable() >= 0) m.RaisePending();
}
}  // namespace

RealClock::RealClock() : start_(SteadyNs()) {}
int64_t RealClock::Now() const {
  return SteadyNs() - start_;
}

int64_t TickTimeNs(int64_t k) {
  // k * 65536 / 1193180 s, exactly, in nanoseconds.
  return static_cast<int64_t>((static_cast<__int128>(k) * 65536 * 1000000000) / 1193180);
}

int Pic::Deliverable() const {
  for (int level = 0; level < 8; ++level) {
    const uint8_t bit = 1u << level;
    if (isr & bit) return -1;  // a request of lower priority waits for this one's end
    if ((irr & bit) && !(imr & bit)) return level;
  }
  return -1;
}

void Pic::NonSpecificEoi() {
  for (int level = 0; level < 8; ++level) {
    if (isr & (1u << level)) {
      isr &= ~(1u << level);
      return;
    }
  }
}

void Pic::SpecificEoi(int level) {
  isr &= ~(1u << level);
}

// Under the real clock the scheduled times come from timers of the kernel, which a new time
// sets anew without waking anyone. While the CPU runs, a small thread sleeps on one and raises
// the pending word when the time comes. While the CPU is halted the CPU sleeps on a timer of
// its own for the same time and the thread's is off, so a waiting program wakes once for each
// tick and nothing else wakes with it.
struct Machine::RealTimer {
  explicit RealTimer(Machine& m) : m(m) {
    for (int* fd : {&timer_fd, &halt_fd})
      *fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    for (int* fd : {&wake_fd, &stop_fd}) *fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer_fd < 0 || halt_fd < 0 || wake_fd < 0 || stop_fd < 0) {
      const int err = errno;
      CloseAll();
      throw std::system_error(err, std::generic_category(), "the machine's timer");
    }
    // Machine time to the steady clock's: read in this order, a timer never fires early.
    const int64_t machine_now = m.Now();
    offset = SteadyNs() - machine_now;
    th = std::thread([this] { Run(); });
  }
  ~RealTimer() {
    stop.store(true);
    Signal(stop_fd);
    th.join();
    CloseAll();
  }
  void CloseAll() {
    for (int fd : {timer_fd, halt_fd, wake_fd, stop_fd})
      if (fd >= 0) close(fd);
  }
  static void Signal(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(fd, &one, sizeof one);
  }
  static void Drain(int fd) {
    uint64_t n;
    [[maybe_unused]] const ssize_t r = read(fd, &n, sizeof n);
  }
  // Sets timer fd to machine time t (INT64_MAX: off).
  void Set(int fd, int64_t t) {
    itimerspec its{};
    if (t != INT64_MAX) {
      const int64_t at = std::max<int64_t>(offset + t, 1);  // 0 would turn the timer off
      its.it_value.tv_sec = at / 1'000'000'000;
      its.it_value.tv_nsec = at % 1'000'000'000;
    }
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &its, nullptr);
  }

  void Schedule(int64_t t) {
    std::lock_guard<std::mutex> g(mu);
    if (t >= next) return;
    next = t;
    if (halted) {
      Set(halt_fd, std::min(halt_until, next));
    } else {
      Set(timer_fd, next);
    }
  }

  // CPU thread: sleeps until the pending word is raised, the scheduled time comes (the word is
  // raised then) or max_ns have passed. True when the word was raised.
  bool Halt(int64_t max_ns) {
    {
      std::lock_guard<std::mutex> g(mu);
      halted = true;
      halt_until = m.Now() + max_ns;
      Set(timer_fd, INT64_MAX);
      Set(halt_fd, std::min(halt_until, next));
    }
    // Sequentially consistent with RaisePending: either this sees the word raised, or the
    // raiser sees the flag and signals wake_fd.
    m.sleeping_.store(true, std::memory_order_seq_cst);
    bool raised = false;
    for (;;) {
      if (m.pending_.load(std::memory_order_seq_cst)) {
        raised = true;
        break;
      }
      pollfd fds[2] = {{halt_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;  // EINTR
      Drain(wake_fd);
      Drain(halt_fd);
      const int64_t now = m.Now();
      std::lock_guard<std::mutex> g(mu);
      if (now >= next) {
        next = INT64_MAX;
        m.pending_.store(1, std::memory_order_seq_cst);
        raised = true;
        break;
      }
      if (now >= halt_until) break;
      Set(halt_fd, std::min(halt_until, next));  // woken early: sleep on
    }
    m.sleeping_.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(mu);
    halted = false;
    Set(halt_fd, INT64_MAX);
    Set(timer_fd, next);  // the thread watches the time while the CPU runs
    return raised;
  }

  // Any thread, while the CPU sleeps in Halt.
  void WakeSleeper() { Signal(wake_fd); }

  void Run() {
    while (!stop.load()) {
      pollfd fds[2] = {{timer_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;  // EINTR
      wakeups.fetch_add(1, std::memory_order_relaxed);
      Drain(timer_fd);
      std::lock_guard<std::mutex> g(mu);
      if (halted || next == INT64_MAX) continue;  // a halted CPU sees the time itself
      if (m.Now() >= next) {
        next = INT64_MAX;
        m.RaisePending();
      } else {
        Set(timer_fd, next);
      }
    }
  }

  Machine& m;
  std::mutex mu;
  int64_t next = INT64_MAX;  // the earliest scheduled time not yet come
  bool halted = false;       // the CPU sleeps in Halt, until halt_until at the latest
  int64_t halt_until = 0;
  int64_t offset = 0;  // steady clock minus machine time
  int timer_fd = -1, halt_fd = -1, wake_fd = -1, stop_fd = -1;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> wakeups{0};
  std::thread th;
};

Machine::Machine(std::unique_ptr<Clock> clock)
    : clock_(std::move(clock)), serial_(NextSerial()), vectors_(256), port_map_(65536, nullptr) {
  virt_ = clock_->IsVirtual();
  if (virt_) vclock_ = static_cast<VirtualClock*>(clock_.get());
  // Every vector starts as a plain return, each with its own identity.
  for (auto& v : vectors_) v = MakeVector(nullptr);
  if (!virt_) real_timer_ = std::make_unique<RealTimer>(*this);
}

Machine::~Machine() {
  real_timer_.reset();
  if (g_machine == this) g_machine = nullptr;
}

Vector Machine::MakeVector(std::function<void(Regs&)> fn) {
  Vector v;
  v.fn = std::move(fn);
  v.id = next_vector_id_++;
  return v;
}

void Machine::AdvanceVirtual(int64_t ns) {
  if (!virt_) return;
  const int64_t end = vclock_->Now() + ns;
  // Stop at each scheduled event on the way so that it is delivered at its time. Something
  // already pending (input, or an event that fell due while the last pass ran its handlers)
  // is served before time moves on; time moves on after one pass at the same moment, so a
  // hook that keeps asking for the present cannot stop the clock.
  int64_t served_at = -1;
  while (vclock_->Now() < end) {
    const bool due = pending_.load(std::memory_order_relaxed) || vclock_->Now() >= next_event_;
    if (!due || served_at == vclock_->Now()) {
      const int64_t step = std::min(end, next_event_) - vclock_->Now();
      vclock_->Advance(step > 0 ? step : end - vclock_->Now());
      if (vclock_->Now() >= next_event_) pending_.store(1, std::memory_order_relaxed);
    }
    if (pending_.load(std::memory_order_relaxed)) {
      served_at = vclock_->Now();
      Service();
    }
  }
}

int64_t Machine::PassQuietCheckPoints(int64_t cost, int64_t most) {
  if (!virt_ || cost <= 0 || most <= 0 || pending_.load(std::memory_order_relaxed)) return 0;
  // The check point that reaches the next event serves it: only those before it are passed.
  const int64_t room = next_event_ - vclock_->Now();
  if (room <= cost) return 0;
  const int64_t n = std::min(most, (room - 1) / cost);
  vclock_->Advance(n * cost);
  return n;
}

void Machine::Wait(int64_t ns) {
  if (virt_) {
    AdvanceVirtual(ns);
    return;
  }
  // The CPU sleeps until the end or until something is pending, which the check point serves.
  const int64_t end = Now() + ns;
  for (;;) {
    CheckPoint(0);
    const int64_t left = end - Now();
    if (left <= 0) break;
    WaitForPending(left);
  }
}

void Machine::ScheduleAt(int64_t t) {
  if (virt_) {
    if (t < next_event_) next_event_ = t;
    if (vclock_->Now() >= next_event_) pending_.store(1, std::memory_order_relaxed);
  } else if (real_timer_) {
    real_timer_->Schedule(t);
  }
}

void Machine::RaisePending() {
  // Sequentially consistent with the sleeper's flag and its look at the word: either the
  // sleeper sees the word raised, or this sees it sleeping and wakes it.
  pending_.store(1, std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_seq_cst) && real_timer_) real_timer_->WakeSleeper();
}

bool Machine::WaitForPending(int64_t max_ns) {
  if (pending_.load(std::memory_order_relaxed)) return true;
  return real_timer_ && real_timer_->Halt(max_ns);
}

uint64_t Machine::TimerWakeups() const {
  return real_timer_ ? real_timer_->wakeups.load(std::memory_order_relaxed) : 0;
}

int64_t Machine::IdleWait(int64_t max_ns) {
  ++idle_waits_;
  if (max_ns <= 0 || pending_.load(std::memory_order_relaxed)) return 0;
  int64_t waited = 0;
  if (host_) host_->HaltBegins();
  if (virt_) {
    // Nothing can come before the next scheduled event: time jumps there.
    const int64_t now = vclock_->Now();
    waited = std::max<int64_t>(0, std::min(max_ns, next_event_ - now));
    vclock_->Advance(waited);
    if (vclock_->Now() >= next_event_) pending_.store(1, std::memory_order_relaxed);
  } else {
    // The timer thread raises the pending word when a scheduled time comes.
    const int64_t start = Now();
    WaitForPending(max_ns);
    waited = Now() - start;
  }
  if (host_) host_->HaltEnds();
  waited_ns_ += waited;
  return waited;
}

bool Machine::IdlePoll() {
  // The count stops at the threshold, so a program idle for days does not overflow it.
  if (idle_polls_ < idle_threshold && ++idle_polls_ < idle_threshold) return false;
  const uint64_t waits = idle_waits_;
  if (host_) {
    host_->Idle();
  } else if (!virt_) {
    // Real clock: the idle CPU halts until input, the next timed event or kMaxIdleWaitNs.
    IdleWait(kMaxIdleWaitNs);
  }
  return idle_waits_ != waits;
}

void Machine::Sti() {
  if_ = true;
  if (pic_.Deliverable() >= 0) RaisePending();
}

void Machine::RaiseIrq(int irq) {
  pic_.irr |= static_cast<uint8_t>(1u << irq);
  RaisePending();
}

void Machine::Service() {
  if (in_service_) return;
  in_service_ = true;
  // A hook may end the program (a host turns a closed window into Halt here): the unwinding
  // must not leave the pass marked as running.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{in_service_};
  pending_.store(0, std::memory_order_relaxed);
  if (virt_) next_event_ = INT64_MAX;
  for (auto& hook : service_hooks_) hook();
  DeliverInterrupts();
}

void Machine::DeliverInterrupts() {
  while (if_) {
    const int irq = pic_.Deliverable();
    if (irq < 0) break;
    pic_.irr &= static_cast<uint8_t>(~(1u << irq));
    pic_.isr |= static_cast<uint8_t>(1u << irq);
    if_ = false;  // the CPU enters a hardware interrupt with interrupts disabled
    Regs r;
    const Vector v = vectors_[8 + irq];
    v(r);
    if_ = true;
    idle_polls_ = 0;
  }
}

void Machine::Int(uint8_t n, Regs& r) {
  CheckPoint(costs_.service_call);
  const Vector v = vectors_[n];
  v(r);
}

void Machine::MapPorts(uint16_t first, uint16_t last, PortDevice* dev) {
  for (uint32_t p = first; p <= last; ++p) port_map_[p] = dev;
}

PortDevice* Machine::DeviceAt(uint16_t port) const {
  return port_map_[port];
}

uint8_t Machine::In(uint16_t port) {
  if (port == 0x20 || port == 0x21) {
    CheckPoint(500);
    const uint8_t v = port == 0x21 ? pic_.imr : pic_.irr;
    if (log_ports) port_log.push_back({false, port, v});
    return v;
  }
  PortDevice* d = port_map_[port];
  CheckPoint(d ? d->BusTimeNs() : 1000);
  const uint8_t v = d ? d->In(port) : 0xFF;
  if (log_ports) port_log.push_back({false, port, v});
  return v;
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (log_ports) port_log.push_back({true, port, value});
  if (port == 0x20 || port == 0x21) {
    CheckPoint(500);
    PicOut(*this, port, value);
    return;
  }
  PortDevice* d = port_map_[port];
  CheckPoint(d ? d->BusTimeNs() : 1000);
  if (d) d->Out(port, value);
}

uint8_t Machine::Peek8(uint32_t a) const {
  return a < sizeof(low_) ? low_[a] : 0;
}
uint16_t Machine::Peek16(uint32_t a) const {
  return Peek8(a) | (Peek8(a + 1) << 8);
}
uint32_t Machine::Peek32(uint32_t a) const {
  return Peek16(a) | (uint32_t(Peek16(a + 2)) << 16);
}
void Machine::Poke8(uint32_t a, uint8_t v) {
  if (a < sizeof(low_)) low_[a] = v;
}
void Machine::Poke16(uint32_t a, uint16_t v) {
  Poke8(a, v & 0xFF);
  Poke8(a + 1, v >> 8);
}
void Machine::Poke32(uint32_t a, uint32_t v) {
  Poke16(a, v & 0xFFFF);
  Poke16(a + 2, v >> 16);
}

Machine& M() {
  return *g_machine;
}
void SetCurrentMachine(Machine* m) {
  g_machine = m;
}
bool HasMachine() {
  return g_machine != nullptr;
}

}  // namespace pc
