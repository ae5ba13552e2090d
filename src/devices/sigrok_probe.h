// USB logic analysers (and every other logic device libsigrok drives) as a probe. The text
// "sigrok:DRIVER[:KEY=VALUE]..." selects a device: the driver's scan options (conn=1.5, ...) go
// to the scan, other keys are set on the device once it is open, and channels=D0,D1,D2,D3 names
// the device channels that become CH1..CH4 (default: its first four logic channels).
//
// The device runs on its own clock at a sample rate of its own list. An acquisition delivers
// the samples in order, already turned into the analyser's port byte (channels on bits 6..3,
// a clear bit is the high level), either for a fixed number of samples or continuously until
// stopped; the latest byte is kept for reads of the input port (live levels).
//
// libsigrok runs its acquisition loop on a thread of this module; every wait is bounded, so a
// device that stops sending or goes away ends the acquisition with a message, never a hang.
//
// The device and its selection are in sigrok_probe.cpp, the acquisitions in
// sigrok_acquisition.cpp, the library and its messages (SigrokExplain) in sigrok_lib.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/sigrok_port_byte.h"
#include "pc/timed_probe.h"

struct sr_dev_inst;
struct sr_dev_driver;
struct sr_session;
struct sr_datafeed_packet;

namespace devices {

constexpr const char* kSigrokPrefix = "sigrok:";

// The parsed probe text.
struct SigrokSelection {
  std::string driver;
  std::vector<std::pair<std::string, std::string>> options;  // in order, channels= left out
  std::vector<std::string> channels;                         // channels=, empty: the default
};
// False with `error` telling what is wrong with the text.
bool ParseSigrokSelection(const std::string& text, SigrokSelection& sel, std::string& error);

// The device's rates (the analyser's own type) and their text.
using SigrokRates = pc::SampleRates;
inline std::string SigrokRateText(uint64_t hz) {
  return pc::RateText(hz);
}

// What libsigrok said while an operation failed, turned into the user's message. `what` is the
// operation ("Cannot open sigrok:fx2lafw"), `log` the library's messages of that operation.
// Known causes (permission, busy, firmware, unplugged) get their hint; otherwise the last
// line the library gave is quoted (unless quote_last is false).
std::string SigrokExplain(const std::string& what, const std::vector<std::string>& log,
                          bool quote_last = true);

// The faults of a device that the demo device cannot show, for the tests to bring about in
// the acquisitions that start after they set them, and the bounds of the program's waits for a
// device (the tests shorten them). Set them on the program's thread while no acquisition runs.
struct SigrokSeam {
  bool no_samples = false;  // an acquisition starts, but none of its samples arrives
  bool stop_hangs = false;  // an acquisition's end never comes back until ReleaseHungStops
  // How long a stop waits for the acquisition to end while the device sends nothing (one that
  // sends on after the stop is given six of these).
  int stop_wait_ms = 5000;
  // How long a running acquisition may send nothing (beyond 16 of its periods) before it
  // counts as stalled.
  int sample_wait_ms = 5000;
};
SigrokSeam& Seam();
// Lets the acquisitions that stop_hangs holds end (a test's clean-up).
void ReleaseHungStops();
// "5 s", "0.25 s": a wait's bound in the messages.
std::string SigrokWaitText(int ms);

struct SigrokDeviceInfo {
  std::string probe;        // the --probe text that selects the device
  std::string description;  // vendor, model and channels
};
// Scans every libsigrok driver with its default options, as a listing of connected devices
// does. `error` is set when libsigrok itself cannot start.
std::vector<SigrokDeviceInfo> ScanSigrokDevices(std::string* error = nullptr);

class SigrokDevice {
 public:
  // Called on the acquisition thread with each run of samples, in order, as port bytes.
  // Returning false stops the acquisition.
  using Sink = std::function<bool(const uint8_t* bytes, size_t count)>;

  // Finds and opens the device the probe text selects; null with `error` set otherwise, and
  // `refused_text` (when given) true when the text itself names what libsigrok or the device
  // lacks (a driver, an option or its value, a channel) rather than the device failing.
  static std::unique_ptr<SigrokDevice> Open(const std::string& text, std::string& error,
                                            bool* refused_text = nullptr);
  ~SigrokDevice();  // stops a running acquisition and closes the device
  SigrokDevice(const SigrokDevice&) = delete;
  SigrokDevice& operator=(const SigrokDevice&) = delete;

  const std::string& probe_text() const { return text_; }
  const std::string& name() const { return name_; }  // "Demo device", "Saleae Logic"
  // The device channels that are CH1..CH4; a CH without one stays low.
  const std::vector<std::string>& channel_names() const { return channel_names_; }
  const SigrokRates& rates() const { return rates_; }

  // The rate of the next acquisition; false with `error` when the device has no such rate.
  bool SetRate(uint64_t hz, std::string& error);
  uint64_t rate() const { return rate_; }

  // Starts an acquisition of `limit` samples (0: continuous, until Stop). The first sample
  // comes to `sink` after Start returned true; false with `error` when the device refused.
  bool Start(uint64_t limit, Sink sink, std::string& error);
  // Asks the acquisition to end and waits for it (bounded: as long as the device goes on
  // sending, within limits); nothing when none runs.
  void Stop();
  // Waits until the acquisition ended, at most timeout_ms; true when it has ended.
  bool Wait(int timeout_ms);
  bool running() const;
  // Samples delivered by the current (or last) acquisition.
  uint64_t delivered() const;
  // Why the last acquisition ended before its limit or before Stop, or why Stop gave up on it
  // ("" when neither happened).
  std::string run_error() const;
  // False once a running acquisition has sent no sample for the seam's sample_wait_ms plus 16
  // of its periods: its run_error() then tells so, and the caller stops it.
  bool Flowing() const;
  // The latest port byte the device sent; all channels low before the first sample.
  uint8_t latest() const;

  // Acquires exactly `count` samples at the current rate into `out` (port bytes). Gives up
  // after timeout_ms (0: the capture's own time plus 5 s) with `error` set.
  bool Capture(uint64_t count, std::vector<uint8_t>& out, std::string& error, int timeout_ms = 0);

 private:
  SigrokDevice() = default;
  static void OnPacket(const sr_dev_inst* sdi, const sr_datafeed_packet* packet, void* run);
  void Join();

  std::string text_;
  std::string name_;
  std::vector<std::string> channel_names_;
  SigrokRates rates_;
  uint64_t rate_ = 0;
  sr_dev_inst* sdi_ = nullptr;
  bool open_ = false;
  // The device options of the probe text, set again at every start so that they hold over
  // the acquisition's own settings (a limit the user gave ends the run there).
  std::vector<std::pair<uint32_t, void*>> options_;  // key, GVariant
  uint64_t user_samples_ = 0;  // the limit_samples of the probe text (0: none)
  uint64_t user_msec_ = 0;     // its limit_time
  // False with the option it refused in `failed` ("the option conn", "the value \"x\" for
  // pattern") and, for a value, the values the device lists (". Its values for pattern: ...").
  bool ApplyOptions(std::string& failed, std::string& values);
  std::string AbandonedText() const;
  SigrokLanes lanes_;  // CH1..CH4 in a logic sample

  // The acquisition: its state lives as long as its thread, which may outlive a Stop that
  // timed out (and this object); the thread holds it, and so does this object.
  struct Run;
  std::shared_ptr<Run> run_;
  std::thread thread_;
  bool abandoned_ = false;  // a run did not stop: its thread still uses the device
};

}  // namespace devices
