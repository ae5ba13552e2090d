#include "devices/sigrok_port.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace devices {

namespace {

constexpr double kLiveRateWanted = 1e6;  // Hz
constexpr double kLagSeconds = 0.25;     // real clock: how far the playback trails
// The longest wait for one sample (the bound of every wait for a device).
std::chrono::milliseconds SampleWait() {
  return std::chrono::milliseconds(Seam().sample_wait_ms);
}

}  // namespace

SigrokProbe::SigrokProbe(pc::Machine& m, uint16_t input_port)
    : m_(m), port_(input_port), ring_(size_t{1} << kRingBits, SigrokPortByte(0)) {}

SigrokProbe::~SigrokProbe() {
  if (dev_) dev_->Stop();
}

bool SigrokProbe::Open(const std::string& text) {
  dev_ = SigrokDevice::Open(text, error_, &text_refused_);
  if (!dev_) return false;
  live_rate_ = dev_->rates().NearestToPeriod(1e6 / kLiveRateWanted);
  return true;
}

bool SigrokProbe::StartLive() {
  if (live_) return true;
  if (!dev_ || live_failed_) return false;
  std::string error;
  total_.store(0, std::memory_order_relaxed);
  anchored_ = false;
  stalled_ = false;
  auto sink = [this](const uint8_t* b, size_t n) {
    uint64_t t = total_.load(std::memory_order_relaxed);
    const uint64_t mask = ring_.size() - 1;
    for (size_t i = 0; i < n; i++) ring_[(t + i) & mask] = b[i];
    total_.store(t + n, std::memory_order_release);
    return true;
  };
  if (!dev_->SetRate(live_rate_, error) || !dev_->Start(0, sink, error)) {
    live_failed_ = true;  // reads give the low levels; the error is kept for whoever asks
    live_error_ = error;
    return false;
  }
  live_ = true;
  ++stream_;
  live_error_.clear();
  return true;
}

void SigrokProbe::StopLive() {
  if (!live_) return;
  dev_->Stop();
  live_ = false;
}

uint8_t SigrokProbe::In(uint16_t port) {
  if (port != port_) return output_;
  if (!StartLive()) return dev_ ? dev_->latest() : SigrokPortByte(0);
  if (!dev_->running() && dev_->delivered() == total_.load()) {
    // The stream ended (unplugged): the last sample stays, the reason is kept.
    if (live_error_.empty()) live_error_ = dev_->run_error();
  }
  const bool virt = m_.IsVirtualClock();
  const double period_ns = 1e9 / static_cast<double>(live_rate_);
  const uint64_t size = ring_.size();
  uint64_t total = total_.load(std::memory_order_acquire);
  const double now = static_cast<double>(m_.Now());
  if (virt) {
    // Sample k is due at anchor + k periods; wait (bounded) until the device has sent it.
    if (!anchored_) {
      anchor_ns_ = now;
      anchored_ = true;
    }
    uint64_t k = static_cast<uint64_t>(std::max(0.0, (now - anchor_ns_) / period_ns));
    const auto give_up = std::chrono::steady_clock::now() + SampleWait();
    while (k >= total && dev_->running() && !stalled_ &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      total = total_.load(std::memory_order_acquire);
    }
    if (k >= total && dev_->running() && !stalled_) {
      // The device sends nothing: later reads give its last sample without waiting.
      stalled_ = true;
      live_error_ = dev_->name() + " sent no samples for " + SigrokWaitText(Seam().sample_wait_ms);
    }
    if (k >= total) return total ? ring_[(total - 1) & (size - 1)] : SigrokPortByte(0);
    if (k + size <= total) {
      // The reads fell more than the ring behind: start again at the oldest kept sample.
      anchor_ns_ = now - static_cast<double>(total - size / 2) * period_ns;
      k = total - size / 2;
    }
    return ring_[k & (size - 1)];
  }
  const double lag =
      std::min(kLagSeconds * static_cast<double>(live_rate_), static_cast<double>(size) / 4);
  if (!anchored_) {
    // The playback starts once the lag's worth of samples has come (a bounded wait, once).
    const auto give_up = std::chrono::steady_clock::now() + SampleWait();
    while (static_cast<double>(total) <= lag && dev_->running() && !stalled_ &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      total = total_.load(std::memory_order_acquire);
    }
    if (static_cast<double>(total) <= lag && dev_->running()) stalled_ = true;
    if (static_cast<double>(total) <= lag)
      return total ? ring_[(total - 1) & (size - 1)] : dev_->latest();
    // The newest sample is `lag` samples ahead of the one this read gives.
    const double at = static_cast<double>(m_.Now());
    anchor_ns_ = at - (static_cast<double>(total - 1) - lag) * period_ns;
    anchored_ = true;
    return ring_[static_cast<uint64_t>(static_cast<double>(total - 1) - lag) & (size - 1)];
  }
  double kd = (now - anchor_ns_) / period_ns;
  if (kd < 0 || kd + static_cast<double>(size) / 2 < static_cast<double>(total) ||
      kd > static_cast<double>(total) + lag) {
    // Out of step with the device (a pause of the host, a clock drift): anchor again.
    anchor_ns_ = now - (static_cast<double>(total - 1) - lag) * period_ns;
    kd = (now - anchor_ns_) / period_ns;
  }
  uint64_t k = static_cast<uint64_t>(std::max(0.0, kd));
  if (k >= total) k = total - 1;  // the device is a little late: hold the newest
  return ring_[k & (size - 1)];
}

const std::string& SigrokProbe::ProbeName() const {
  static const std::string none;
  return dev_ ? dev_->name() : none;
}

const pc::SampleRates& SigrokProbe::Rates() const {
  static const pc::SampleRates none;
  return dev_ ? dev_->rates() : none;
}

bool SigrokProbe::CountOn(uint8_t mask, double seconds, Counts& out) {
  const bool counted = CountLive(mask, seconds, out);
  // The count stood for its time, whether the device sent the samples or not.
  if (m_.IsVirtualClock()) m_.AdvanceVirtual(static_cast<int64_t>(seconds * 1e9));
  return counted;
}

bool SigrokProbe::CountLive(uint8_t mask, double seconds, Counts& out) {
  if (!StartLive()) return false;
  out.rate = static_cast<double>(live_rate_);
  const uint64_t n = static_cast<uint64_t>(std::max(0.0, seconds) * out.rate);
  const uint64_t size = ring_.size();
  uint64_t pos = out.next;
  if (out.stream != stream_ || out.samples == 0) {
    // From the sample a read now gives (the newest one under the virtual clock's wait).
    In(port_);
    pos = total_.load(std::memory_order_acquire);
    if (pos > 0) --pos;
    out.stream = stream_;
  }
  const uint64_t end = pos + n;
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)) +
                       SampleWait();
  bool counted = true;
  while (pos < end) {
    const uint64_t total = total_.load(std::memory_order_acquire);
    if (total + size / 2 < end && pos + size / 2 < total) pos = total - size / 2;  // fell behind
    for (; pos < total && pos < end; ++pos) out.Add((ring_[pos & (size - 1)] & mask) == 0);
    if (pos >= end) break;
    if (!dev_->running() || std::chrono::steady_clock::now() > give_up) {
      counted = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  out.next = pos;
  return counted;
}

void SigrokProbe::Out(uint16_t port, uint8_t value) {
  if (port == static_cast<uint16_t>(port_ - 1)) output_ = value;
}

bool SigrokProbe::StartCapture(uint64_t hz, Sink sink, std::string& error) {
  if (!dev_) {
    error = error_;
    return false;
  }
  const bool was_live = live_;
  StopLive();
  if (was_live && dev_->running()) {
    error = dev_->run_error();  // the live stream did not stop
    return false;
  }
  live_failed_ = false;
  if (!dev_->SetRate(hz, error)) return false;
  return dev_->Start(0, std::move(sink), error);
}

void SigrokProbe::EndCapture() {
  if (dev_) dev_->Stop();
}

void AttachSigrokProbe(pc::Machine& m, const pc::Config& cfg) {
  SigrokProbe& p = m.AddPart<SigrokProbe>(m, cfg.input_port);
  if (!p.Open(cfg.probe)) return;
  m.MapPorts(cfg.input_port, cfg.input_port, &p);
  const uint16_t out = static_cast<uint16_t>(cfg.input_port - 1);
  m.MapPorts(out, out, &p);
}

}  // namespace devices
