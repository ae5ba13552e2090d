/*
 * Serves interrupt 17h by passing characters to one sink per port and turning the outcome into a
 * status byte. Int17 picks a service by AH, and a fault set for tests is looked at before the
 * sink. Ports and the capture flag live together in state_, so Reset replaces them in one move.
 */
#include "pc/printer.h"

namespace pc {

Printer::Printer(Machine&, const Config& cfg)
    : settings_(cfg.printers), make_sink_(cfg.printer_sinks) {
  Reset();
}

Printer::~Printer() {
  Close();
}

void Printer::Reset() {
  // The old sinks end their jobs before the factory makes new ones from the same settings.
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

void Printer::Close() {
  for (auto& p : state_.ports)
    if (p.sink) p.sink->Close();
}

void Printer::EndJob(int n) {
  if (n >= 0 && n < kPorts && state_.ports[n].sink) state_.ports[n].sink->Close();
}

void Printer::SetFault(int n, Fault f, int count) {
  // A number outside 0..2 falls back to printer 0 here, whereas the three services answer it with
  // not ready.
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
    // A TimeOut fault also lands here, so the status still comes from the sink while characters
    // time out.
    default:
      return p.sink && p.sink->Ready() ? kReady : kNotReady;
  }
}

uint8_t Printer::Initialise(int n) {
  if (n >= 0 && n < kPorts && state_.ports[n].sink) state_.ports[n].sink->Flush();
  return Status(n);
}

uint8_t Printer::PrintChar(int n, uint8_t ch) {
  if (n < 0 || n >= kPorts) return kNotReady;
  Port& p = state_.ports[n];
  if (p.fault != Fault::None) {
    const Fault f = p.fault;
    // The fault was copied first because the last counted attempt clears it yet must still report
    // it. With a count of 2, two characters fail and the third reaches the sink.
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
  if (!p.sink) return kNotReady;
  switch (p.sink->Put(ch)) {
    case PrinterSink::Result::Taken:
      // Past the limit characters still print; they just aren't kept.
      if (state_.capture && p.written.size() < kCaptureLimit) p.written.push_back(ch);
      return kReady;
    case PrinterSink::Result::Busy:
      return kTimeOut;
    default:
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
