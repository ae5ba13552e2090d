// The PC speaker: on/off and frequency, readable from a host thread, plus a log for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

struct SpeakerEvent {
  int64_t ns;   // machine time of the change
  unsigned hz;  // 0: sound off
  bool operator==(const SpeakerEvent&) const = default;
};

class Speaker : public Machine::PartBase {
 public:
  explicit Speaker(Machine& m) : m_(m) {}
  // Tone on at hz (0 turns it off); repeated calls with the same state log nothing.
  void Sound(unsigned hz);
  void NoSound();
  bool on() const { return on_.load(std::memory_order_relaxed); }
  unsigned hz() const { return hz_.load(std::memory_order_relaxed); }
  // Port 61h bits 0 (timer 2 gate) and 1 (speaker data): both set sounds the frequency set
  // last (timer 2 is not modelled), anything else is silence.
  void SetGate(uint8_t bits);
  // The last changes, oldest first (at most kLogSize).
  std::vector<SpeakerEvent> log() const;
  void ClearLog();
  static constexpr size_t kLogSize = 10000;
  // Called on the program's thread after each change of the tone, with its frequency (0: off),
  // so that a host can keep its sound output stopped while the speaker is silent. Set before
  // the program starts.
  void SetOnChange(std::function<void(unsigned hz)> fn) { on_change_ = std::move(fn); }

 private:
  void Record(unsigned hz);

  Machine& m_;
  std::atomic<bool> on_{false};
  std::atomic<unsigned> hz_{0};
  unsigned last_hz_ = 0;  // the frequency set last, kept while the gate is closed
  uint8_t gate_ = 0;      // port 61h bits 0..1 as last written
  mutable std::mutex mu_;
  std::deque<SpeakerEvent> log_;
  std::function<void(unsigned)> on_change_;
};

Speaker& AttachSpeaker(Machine& m, const Config& cfg);

}  // namespace pc
