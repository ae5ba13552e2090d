#include "pc/probe.h"

#include <algorithm>
#include <cmath>

#include "pc/port_byte.h"

namespace pc {

namespace {

// A share of a period from a setting: NaN counts as `fallback`, the rest is clamped to 0..1.
double Share(double v, double fallback) {
  if (std::isnan(v)) return fallback;
  return v < 0 ? 0 : v > 1 ? 1 : v;
}
}  // namespace

SimProbe::SimProbe(Machine& m, const Config& cfg)
    : m_(m),
      port_(cfg.input_port),
      sig_(cfg.channels),
      other_(cfg.probe_other_bits & ~kChannelBits),
      bus_time_ns_(cfg.probe_bus_ns > 0 ? cfg.probe_bus_ns : 1000) {
  Prepare();
}

void SimProbe::Prepare() {
  constexpr long double kTwo64 = 18446744073709551616.0L;
  constexpr long double kMax = 18446744073709551615.0L;
  fixed_ = other_;
  square_count_ = 0;
  for (int i = 0; i < 4; ++i) {
    const ChannelSignal& s = sig_[i];
    const uint8_t bit = ChannelBit(i + 1);
    const double duty = Share(s.duty, 0.5);
    if (s.kind == ChannelSignal::Kind::High) continue;
    if (s.kind == ChannelSignal::Kind::Low || duty <= 0) {
      fixed_ |= bit;
      continue;
    }
    if (duty >= 1) continue;  // high all the time
    Square& q = squares_[square_count_++];
    q.bit = bit;
    // A frequency that is not a positive number stops the wave at the start of a period.
    long double step = 0;
    if (s.hz > 0) step = std::min(kMax, std::ceil(static_cast<long double>(s.hz) * kTwo64 / 1e9L));
    q.step = static_cast<uint64_t>(step);
    q.high = static_cast<uint64_t>(std::min(kMax, static_cast<long double>(duty) * kTwo64));
    const double phase = std::isfinite(s.phase) ? s.phase - std::floor(s.phase) : 0.0;
    q.offset =
        static_cast<uint64_t>(std::min(kMax, std::floor(static_cast<long double>(phase) * kTwo64)));
  }
}

uint8_t SimProbe::SampleAt(int64_t ns) const {
  uint8_t v = fixed_;
  for (int i = 0; i < square_count_; ++i) {
    const Square& q = squares_[i];
    const uint64_t pos = static_cast<uint64_t>(ns) * q.step - q.offset;  // wraps by design
    if (pos >= q.high) v |= q.bit;  // past the high share: low level, bit set
  }
  return v;
}

int64_t SimProbe::NextChange(int64_t ns, uint8_t mask) const {
  int64_t next = INT64_MAX;
  for (int i = 0; i < square_count_; ++i) {
    const Square& q = squares_[i];
    if ((q.bit & mask) == 0 || q.step == 0) continue;
    const uint64_t pos = static_cast<uint64_t>(ns) * q.step - q.offset;  // as in SampleAt
    // The distance to the end of the high share, or to the end of the period (2^64 - pos).
    const uint64_t dist = pos < q.high ? q.high - pos : 0 - pos;
    const uint64_t d = dist / q.step + (dist % q.step != 0 ? 1 : 0);
    if (d < static_cast<uint64_t>(next - ns)) next = ns + static_cast<int64_t>(d);
  }
  return next;
}

uint8_t SimProbe::In(uint16_t port) {
  if (port == port_) return SampleAt(m_.Now());
  return output_;
}

void SimProbe::Out(uint16_t port, uint8_t value) {
  if (port != port_) output_ = value;  // the input port itself is read-only
}

void SimProbe::SetChannel(int channel, const ChannelSignal& s) {
  if (channel < 1 || channel > 4) return;
  sig_[channel - 1] = s;
  Prepare();
}

ChannelSignal SimProbe::channel(int channel) const {
  if (channel < 1 || channel > 4) return {};
  return sig_[channel - 1];
}

void SimProbe::SetOtherBits(uint8_t v) {
  other_ = v & ~kChannelBits;
  Prepare();
}

SimProbe* AttachProbe(Machine& m, const Config& cfg) {
  if (cfg.probe != "sim") {
    if (cfg.probe != "none" && cfg.attach_probe) cfg.attach_probe(m, cfg);
    return nullptr;
  }
  SimProbe& p = m.AddPart<SimProbe>(m, cfg);
  m.MapPorts(cfg.input_port, cfg.input_port, &p);
  const uint16_t out = static_cast<uint16_t>(cfg.input_port - 1);
  m.MapPorts(out, out, &p);
  return &p;
}

}  // namespace pc
