// The virtual PC: one Machine owns the parts a DOS program of the suite talks to.
//
// Programs run on one thread (the "CPU"). Every call into the machine is a check point:
// hardware interrupts (timer, keyboard) are delivered there, between two calls, as the
// CPU would deliver them between two instructions. A check point with nothing pending is
// one relaxed atomic load (plus, under the virtual clock, one addition).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pc {

// Register image passed to interrupt handlers (software and hardware interrupts alike).
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool cf = false;  // carry flag: error return of BIOS and DOS services
  bool zf = false;  // zero flag: "no key" of interrupt 16h function 01h/11h

  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
  void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
  void set_bh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
  void set_cl(uint8_t v) { cx = (cx & 0xFF00) | v; }
  void set_ch(uint8_t v) { cx = (cx & 0x00FF) | (v << 8); }
  void set_dl(uint8_t v) { dx = (dx & 0xFF00) | v; }
  void set_dh(uint8_t v) { dx = (dx & 0x00FF) | (v << 8); }
};

// An interrupt vector: a handler plus an identity, so that "the vector is back exactly as it
// was" can be checked. Chaining is calling a saved Vector.
struct Vector {
  std::function<void(Regs&)> fn;
  uint32_t id = 0;
  void operator()(Regs& r) const {
    if (fn) fn(r);
  }
  bool operator==(const Vector& o) const { return id == o.id; }
};

// A device answering on a range of I/O ports.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // Virtual time one bus cycle to this device costs, in nanoseconds.
  virtual int64_t BusTimeNs() const { return 1000; }
};

// Time in nanoseconds since the machine started.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now() const = 0;
  virtual bool IsVirtual() const = 0;
};

class VirtualClock final : public Clock {
 public:
  int64_t Now() const override { return now_; }
  bool IsVirtual() const override { return true; }
  void Advance(int64_t ns) {
    now_ += ns;
    ++steps_;
  }
  void Set(int64_t ns) { now_ = ns; }
  // How often the clock was moved (each check point and each jump is one step): the real work
  // a loop on this clock did, whatever virtual time it stood for.
  uint64_t steps() const { return steps_; }

 private:
  int64_t now_ = 0;
  uint64_t steps_ = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  int64_t Now() const override;
  bool IsVirtual() const override { return false; }

 private:
  int64_t start_;
};

// The 8259 interrupt controller: request, mask and in-service bytes; ports 20h and 21h.
struct Pic {
  uint8_t irr = 0;  // requests
  uint8_t imr = 0;  // mask (bit set = IRQ disabled)
  uint8_t isr = 0;  // in service
  // Highest-priority request that may be taken now, or -1.
  int Deliverable() const;
  void NonSpecificEoi();
  void SpecificEoi(int level);
};

// One entry of the port log (tests look at it).
struct PortAccess {
  bool out;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

// Costs of check points under the virtual clock, in nanoseconds.
struct VirtualCosts {
  int64_t checkpoint = 100;     // a plain check point (reading a shared variable, a poll)
  int64_t service_call = 2000;  // a BIOS/DOS/mouse service call
};

// Who runs the machine: the host decides what an idle program costs and when input comes.
class HostLink {
 public:
  virtual ~HostLink() = default;
  // The program polled for input many times in a row with nothing pending.
  virtual void Idle() = 0;
  // The program found no input between two steps of a live measurement and measures on until
  // a key comes. The host may take its turn as at Idle, but must neither sleep nor let time
  // jump: the measurement watches the signal and the clock.
  virtual void Measuring() {}
  // The CPU halts in an idle wait (from the input poll or any other wait that halts it), and
  // wakes from it: nothing the program shows changes in between. CPU thread.
  virtual void HaltBegins() {}
  virtual void HaltEnds() {}
};

// Timer tick period of the PC: 65536 / 1193180 s.
constexpr double kTickSeconds = 65536.0 / 1193180.0;
int64_t TickTimeNs(int64_t k);  // the time of tick k (tick 1 is the first after start)

class Machine {
 public:
  explicit Machine(std::unique_ptr<Clock> clock);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- time ---------------------------------------------------------------------------
  Clock& clock() { return *clock_; }
  int64_t Now() const { return clock_->Now(); }
  bool IsVirtualClock() const { return clock_->IsVirtual(); }
  VirtualCosts& costs() { return costs_; }
  // Under the virtual clock: let time pass (check points on the way deliver interrupts).
  void AdvanceVirtual(int64_t ns);
  // Wait ns nanoseconds of machine time, delivering interrupts on the way (millisecond waits).
  void Wait(int64_t ns);
  // Ask to be woken (pending raised) at time t; used by devices with timed events.
  void ScheduleAt(int64_t t);
  // Real clock: how often the thread that watches the scheduled times woke (it sleeps while
  // the CPU is halted and is not woken by a new time); 0 under the virtual clock.
  uint64_t TimerWakeups() const;

  // ---- check points -------------------------------------------------------------------
  // A check point that costs `cost` ns of virtual time; delivers pending interrupts.
  inline void CheckPoint(int64_t cost) {
    if (virt_) {
      vclock_->Advance(cost);
      if (vclock_->Now() >= next_event_) pending_.store(1, std::memory_order_relaxed);
    }
    if (pending_.load(std::memory_order_relaxed)) Service();
  }
  inline void CheckPoint() { CheckPoint(costs_.checkpoint); }
  // Under the virtual clock: passes up to `most` check points of `cost` ns at once, as many as
  // would find nothing to serve (nothing pending, the next scheduled event not reached), and
  // returns how many; 0 under the real clock. A loop that only counts its check points until
  // an event (a calibration waiting for the tick) then costs no real time for its virtual time.
  int64_t PassQuietCheckPoints(int64_t cost, int64_t most);
  // The virtual clock's steps (VirtualClock::steps); 0 under the real clock.
  uint64_t VirtualSteps() const { return virt_ ? vclock_->steps() : 0; }
  // Raise the pending word from any thread (input arrived, a timed event is due); wakes the
  // CPU out of an idle wait.
  void RaisePending();
  // A poll for input found nothing: counts towards idle. True when the idle CPU halted in
  // it (IdleWait): what the poll found may be out of date by then.
  bool IdlePoll();
  // Something happened that is not idling (a key was read, the screen changed ...).
  void NotIdle() { idle_polls_ = 0; }
  // A poll for input that found nothing while the program measures live signals: the host is
  // told at once (HostLink::Measuring) and the run of idle polls ends, so the idle path, which
  // may sleep or let time jump, is not taken. Costs no time.
  void MeasuringPoll() {
    idle_polls_ = 0;
    if (host_) host_->Measuring();
  }
  // The idle CPU halts: blocks until the pending word is raised (input, a due timed event, a
  // request of the host) or max_ns have passed, and returns the time that passed. Under the
  // virtual clock time jumps to the next scheduled event instead (max_ns at most). CPU thread.
  int64_t IdleWait(int64_t max_ns);
  // The time one poll of a waiting program stands for. A loop that counts its polls to pace
  // something (the toolbar's level indicators) adds the polls its idle waits stood for:
  // WaitedPolls grows by one for each kIdlePollNs an IdleWait blocked.
  static constexpr int64_t kIdlePollNs = 50'000;
  int64_t WaitedPolls() const { return waited_ns_ / kIdlePollNs; }
  void SetHostLink(HostLink* link) { host_ = link; }
  HostLink* host_link() const { return host_; }
  int idle_threshold = 50;  // polls in a row with nothing pending before the host is told

  // ---- interrupts ---------------------------------------------------------------------
  Pic& pic() { return pic_; }
  bool interrupts_enabled() const { return if_; }
  void Cli() { if_ = false; }
  void Sti();
  void RaiseIrq(int irq);
  Vector GetVector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, Vector v) { vectors_[n] = std::move(v); }
  // A new vector with a fresh identity.
  Vector MakeVector(std::function<void(Regs&)> fn);
  // Software interrupt: a check point, then the handler at vector n.
  void Int(uint8_t n, Regs& r);
  // Vectors that DOS had when the program started (the installer gives them back for exec).
  std::vector<Vector> SnapshotVectors() const { return vectors_; }
  void RestoreVectors(const std::vector<Vector>& v) { vectors_ = v; }

  // ---- ports --------------------------------------------------------------------------
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  void MapPorts(uint16_t first, uint16_t last, PortDevice* dev);
  PortDevice* DeviceAt(uint16_t port) const;
  bool log_ports = false;
  std::vector<PortAccess> port_log;

  // ---- low memory: interrupt table area, BIOS data area (40h:0), 50h:04h ----------------
  // Addresses are linear (segment * 16 + offset) below 600h.
  uint8_t Peek8(uint32_t linear) const;
  uint16_t Peek16(uint32_t linear) const;
  uint32_t Peek32(uint32_t linear) const;
  void Poke8(uint32_t linear, uint8_t v);
  void Poke16(uint32_t linear, uint16_t v);
  void Poke32(uint32_t linear, uint32_t v);
  static constexpr uint32_t Bda(uint16_t offset) { return 0x400 + offset; }

  // ---- parts owned by the machine -------------------------------------------------------
  // Devices and services attach themselves here; each part is created by its module's
  // Attach function (see pc/pc.h) and found again by type.
  template <class T>
  T* Part() const {
    // Parts are looked up often (every text cell written finds the video part); remember the
    // last answer per thread, for this machine only (parts are never removed).
    static thread_local struct {
      uint64_t serial = 0;
      T* part = nullptr;
    } cache;
    if (cache.serial == serial_) return cache.part;
    for (auto& p : parts_) {
      if (auto* t = dynamic_cast<T*>(p.get())) {
        cache = {serial_, t};
        return t;
      }
    }
    return nullptr;
  }
  uint64_t serial() const { return serial_; }
  struct PartBase {
    virtual ~PartBase() = default;
  };
  template <class T, class... A>
  T& AddPart(A&&... a) {
    parts_.push_back(std::make_unique<T>(std::forward<A>(a)...));
    return static_cast<T&>(*parts_.back());
  }
  // Hooks run at each service pass (devices with queued input or timed events).
  void AddServiceHook(std::function<void()> fn) { service_hooks_.push_back(std::move(fn)); }
  // Earliest time any hook wants to run again (hooks call ScheduleAt).

 private:
  void Service();
  void DeliverInterrupts();

  std::unique_ptr<Clock> clock_;
  uint64_t serial_;  // unique for each machine of the process
  VirtualClock* vclock_ = nullptr;
  bool virt_ = false;
  VirtualCosts costs_;
  std::atomic<int> pending_{0};
  int64_t next_event_ = INT64_MAX;  // virtual clock: earliest scheduled event
  std::mutex sched_mu_;             // real clock: the timer thread reads next_event_
  int idle_polls_ = 0;
  int64_t waited_ns_ = 0;    // time the idle waits blocked, in total
  uint64_t idle_waits_ = 0;  // calls of IdleWait
  HostLink* host_ = nullptr;
  // Real clock: an idle wait sleeps in RealTimer::Halt; RaisePending wakes it while sleeping_.
  bool WaitForPending(int64_t max_ns);
  std::atomic<bool> sleeping_{false};
  bool in_service_ = false;

  Pic pic_;
  bool if_ = true;
  std::vector<Vector> vectors_;
  uint32_t next_vector_id_ = 1;

  struct PortRange {
    uint16_t first, last;
    PortDevice* dev;
  };
  std::vector<PortRange> ranges_;
  std::vector<PortDevice*> port_map_;  // 65536 entries

  uint8_t low_[0x600] = {};

  std::vector<std::unique_ptr<PartBase>> parts_;
  std::vector<std::function<void()>> service_hooks_;

  struct RealTimer;
  std::unique_ptr<RealTimer> real_timer_;
};

// The machine the current program runs on (one program per process at a time).
Machine& M();
void SetCurrentMachine(Machine* m);
bool HasMachine();

}  // namespace pc
