/*
 * Carries the bytes a program sends through interrupt 17h to one sink per printer port and turns
 * each sink's answer into a status byte. Int17 picks the operation from AH, and the port number in
 * DX selects an entry of state_.ports. Failures reported by a sink are gathered by TakeFailures,
 * which marks the port failed; it then refuses characters until Initialise or Reset clears the
 * mark. Faults set through SetFault are checked before the sink, so they work on a port without
 * one.
 */
#include "pc/printer.h"

#include <algorithm>
#include <chrono>

namespace pc {

Printer::Printer(Machine&, const Config& cfg)
    : settings_(cfg.printers), make_sink_(cfg.printer_sinks) {
  Reset();
}

Printer::~Printer() {
  Close();
}

// The old sinks are closed and awaited before the factory makes new ones. Replacing the whole
// State also drops faults, captured bytes and collected failure messages.
void Printer::Reset() {
  Close();
  State s;
  if (make_sink_)
    for (int n = 0; n < kPorts; ++n) s.ports[n].sink = make_sink_(settings_[n], n);
  state_ = std::move(s);
}

void Printer::Flush() {
  for (auto& p : state_.ports)
    if (p.sink) p.sink->Flush();
}

// Every sink is closed before the first wait, so all jobs can finish during the same period. A
// port gets only what earlier ones left of kEndWaitMs, and 0 once the deadline has passed.
void Printer::Close() {
  for (auto& p : state_.ports)
    if (p.sink) p.sink->Close();
  // One bound for all printers together, so that the end never waits longer than that.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kEndWaitMs);
  state_.still_running.clear();
  for (int n = 0; n < kPorts; ++n) {
    Port& p = state_.ports[n];
    if (!p.sink) continue;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    for (std::string& s : p.sink->AwaitJobs(static_cast<int>(std::max<int64_t>(left, 0))))
      state_.still_running.push_back(std::move(s));
    TakeFailures(n);
  }
}

void Printer::EndJob(int n) {
  if (n < 0 || n >= kPorts || !state_.ports[n].sink) return;
  state_.ports[n].sink->Close();
  TakeFailures(n);
}

// Messages beyond kMaxFailures are only counted, but the port is marked failed either way.
void Printer::TakeFailures(int n) {
  Port& p = state_.ports[n];
  if (!p.sink) return;
  std::vector<std::string> failed = p.sink->TakeFailures();
  if (failed.empty()) return;
  p.failed = true;
  for (std::string& s : failed) {
    if (state_.failures.size() < kMaxFailures)
      state_.failures.push_back(std::move(s));
    else
      ++state_.more_failures;
  }
}

bool Printer::JobFailed(int n) {
  if (n < 0 || n >= kPorts) return false;
  TakeFailures(n);
  return state_.ports[n].failed;
}

void Printer::SetFault(int n, Fault f, int count) {
  Port& p = state_.ports[Index(n)];
  p.fault = f;
  p.fault_left = f == Fault::None ? kUntilCleared : count;
}

const std::vector<uint8_t>& Printer::Written(int n) const {
  return state_.ports[Index(n)].written;
}

std::string Printer::Problem(int n) const {
  const Port& p = state_.ports[Index(n)];
  return p.sink ? p.sink->problem() : std::string();
}

uint8_t Printer::Status(int n) {
  if (n < 0 || n >= kPorts) return kNotReady;
  Port& p = state_.ports[n];
  switch (p.fault) {
    case Fault::IoError:
      return kIoError;
    case Fault::NotReady:
      return kNotReady;
    // A TimeOut fault lands here too, so it shows up only when a character is printed.
    default:
      TakeFailures(n);
      if (p.failed) return kNotReady;
      return p.sink && p.sink->Ready() ? kReady : kNotReady;
  }
}

uint8_t Printer::Initialise(int n) {
  if (n >= 0 && n < kPorts) {
    Port& p = state_.ports[n];
    // Cleared before the flush, so that a failure collected just after it marks the port again.
    p.failed = false;
    if (p.sink) {
      p.sink->Flush();
      TakeFailures(n);
    }
  }
  return Status(n);
}

uint8_t Printer::PrintChar(int n, uint8_t ch) {
  if (n < 0 || n >= kPorts) return kNotReady;
  Port& p = state_.ports[n];
  if (p.fault != Fault::None) {
    // Copied because the countdown may clear the fault: with a count of 1, this call still fails
    // and the next one reaches the sink.
    const Fault f = p.fault;
    if (p.fault_left != kUntilCleared && --p.fault_left == 0) p.fault = Fault::None;
    switch (f) {
      case Fault::TimeOut:
        return kTimeOut;
      case Fault::IoError:
        return kIoError;
      default:
        return kNotReady;
    }
  }
  if (!p.sink || p.failed) return kNotReady;
  switch (p.sink->Put(ch)) {
    case PrinterSink::Result::Taken:
      if (state_.capture && p.written.size() < kCaptureLimit) p.written.push_back(ch);
      return kReady;
    case PrinterSink::Result::Busy:
      return kTimeOut;
    default:
      TakeFailures(n);
      return kNotReady;
  }
}

void Printer::Int17(Regs& r) {
  const int n = r.dx;
  switch (r.ah()) {
    case 0:
      r.set_ah(PrintChar(n, r.al()));
      break;
    case 1:
      r.set_ah(Initialise(n));
      break;
    case 2:
      r.set_ah(Status(n));
      break;
    default:
      break;
  }
}

Printer& AttachPrinter(Machine& m, const Config& cfg) {
  Printer& p = m.AddPart<Printer>(m, cfg);
  m.SetVector(0x17, m.MakeVector([&p](Regs& r) { p.Int17(r); }));
  return p;
}

}  // namespace pc
