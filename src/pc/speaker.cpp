/*
 * Keeps the tone as an on flag and a frequency; Sound and NoSound pass only real changes to
 * Record, which logs them with machine time and tells the host.
 */
#include "pc/speaker.h"

namespace pc {

void Speaker::Sound(unsigned hz) {
  if (hz == 0) {
    NoSound();
    return;
  }
  last_hz_ = hz;
  if (on() && this->hz() == hz) return;
  hz_.store(hz, std::memory_order_relaxed);
  on_.store(true, std::memory_order_release);
  Record(hz);
}

void Speaker::NoSound() {
  if (!on()) return;
  on_.store(false, std::memory_order_release);
  Record(0);
}

void Speaker::SetGate(uint8_t bits) {
  bits &= 3;
  if (bits == gate_) return;
  gate_ = bits;
  // After Sound(440) and gate 3, gate 1 silences the speaker and gate 3 sounds 440 again.
  if (bits == 3 && last_hz_ != 0) {
    Sound(last_hz_);
  } else {
    NoSound();
  }
}

void Speaker::Record(unsigned hz) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (log_.size() == kLogSize) log_.pop_front();
    log_.push_back({m_.Now(), hz});
  }
  // Called after the lock is released, so the callback may itself call log().
  if (on_change_) on_change_(hz);
}

std::vector<SpeakerEvent> Speaker::log() const {
  std::lock_guard<std::mutex> g(mu_);
  return {log_.begin(), log_.end()};
}

void Speaker::ClearLog() {
  std::lock_guard<std::mutex> g(mu_);
  log_.clear();
}

Speaker& AttachSpeaker(Machine& m, const Config&) {
  return m.AddPart<Speaker>(m);
}

}  // namespace pc
