// A libsigrok device as the machine's probe (--probe sigrok:...): a port device at the input
// port and the port below it, like the other probes.
//
// Reads of the input port come from a continuous acquisition at the live rate (the device's
// rate nearest to 1 MHz) and are played back on the machine's clock: a read at machine time t
// gives the device sample taken at t minus a fixed lag, so that polling loops (the level
// indicators, the frequency, pulse and duty measurements) see the device's own timed samples
// in order and at their true spacing, although the device hands them over in bursts. Under the
// virtual clock the read waits (bounded) for its sample instead, so results do not depend on
// the host's speed. A capture (StartCapture) pauses the live stream and takes the device's
// samples in order through its sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/sigrok_probe.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/timed_probe.h"

namespace devices {

class SigrokProbe : public pc::PortDevice, public pc::Machine::PartBase, public pc::TimedProbe {
 public:
  SigrokProbe(pc::Machine& m, uint16_t input_port);
  ~SigrokProbe() override;
  SigrokProbe(const SigrokProbe&) = delete;
  SigrokProbe& operator=(const SigrokProbe&) = delete;

  // Opens the device; false with error() telling why.
  bool Open(const std::string& text);
  // Why the device could not be opened, or "".
  const std::string& error() const { return error_; }
  // Whether that was the probe text's fault (a driver, option or channel the text names and
  // libsigrok or the device lacks) rather than the device's.
  bool text_refused() const { return text_refused_; }
  SigrokDevice* device() { return dev_.get(); }
  const SigrokDevice* device() const { return dev_.get(); }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  int64_t BusTimeNs() const override { return 1000; }
  uint8_t output() const { return output_; }
  uint16_t input_port() const { return port_; }

  // The device's timed samples of one channel from the live stream (the measurements use this
  // instead of polling, which a busy host would make miss edges).
  bool CountOn(uint8_t mask, double seconds, Counts& counts) override;

  uint64_t live_rate() const { return live_rate_; }
  // The live streams started so far (the first read of the input port starts one).
  uint64_t live_streams() const { return stream_; }
  // Why the live stream stopped or could not start ("" while it runs or never ran).
  std::string live_error() const { return live_error_; }
  void StopLive();

  // A capture at `hz`: the live stream pauses and `sink` gets the samples in order until it
  // returns false or EndCapture. False with `error` when the device refuses.
  bool StartCapture(uint64_t hz, Sink sink, std::string& error) override;
  void EndCapture() override;

  const std::string& OpenError() const override { return error_; }
  const std::string& ProbeName() const override;
  const pc::SampleRates& Rates() const override;
  // A run that sends nothing for too long is over (its reason says so).
  bool Sampling() const override { return dev_ && dev_->running() && dev_->Flowing(); }
  std::string StopReason() const override { return dev_ ? dev_->run_error() : error_; }

 private:
  bool StartLive();
  bool CountLive(uint8_t mask, double seconds, Counts& counts);

  pc::Machine& m_;
  uint16_t port_;
  std::unique_ptr<SigrokDevice> dev_;
  std::string error_;
  bool text_refused_ = false;
  uint8_t output_ = 0;

  // The live stream: a ring of the latest samples, written by the acquisition thread.
  static constexpr size_t kRingBits = 21;  // 2 Mi samples: 2 s at 1 MHz
  std::vector<uint8_t> ring_;
  std::atomic<uint64_t> total_{0};
  bool live_ = false;
  bool live_failed_ = false;
  std::string live_error_;
  uint64_t live_rate_ = 0;
  uint64_t stream_ = 0;  // the live streams started so far
  bool anchored_ = false;
  bool stalled_ = false;  // a wait for samples timed out: reads no longer wait
  double anchor_ns_ = 0;  // machine time of live sample 0
};

// For cfg.probe "sigrok:...": adds the probe, opens the device and, when that worked, maps the
// input port and the port below it. The caller reads error() of the probe and decides.
void AttachSigrokProbe(pc::Machine& m, const pc::Config& cfg);

}  // namespace devices
