// The acquisitions of a device: a libsigrok session on a thread of its own, the stream of its
// logic packets turned into port bytes for the sink, the demo driver's pacing, and the bounded
// waits of a stop; and the seam through which the tests bring about a device's faults.
#include <libsigrok/libsigrok.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

#include "devices/sigrok_lib.h"
#include "devices/sigrok_probe.h"

namespace devices {

// ---- The seam ----

namespace {
SigrokSeam g_seam;
std::mutex g_hung_mu;
std::condition_variable g_hung_cv;
uint64_t g_releases = 0;  // ReleaseHungStops calls so far
}  // namespace

SigrokSeam& Seam() {
  return g_seam;
}

void ReleaseHungStops() {
  std::lock_guard<std::mutex> l(g_hung_mu);
  ++g_releases;
  g_hung_cv.notify_all();
}

std::string SigrokWaitText(int ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", ms / 1000.0);
  return buf;
}

namespace {
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// How many stop waits a device that goes on sending after a stop is given.
constexpr int kStopSendingRounds = 6;
}  // namespace

struct SigrokDevice::Run {
  std::string name;
  SigrokLanes lanes;
  Sink sink;
  uint64_t limit = 0;
  sr_session* session = nullptr;
  std::vector<uint8_t> chunk;
  std::atomic<bool> running{true};
  std::atomic<bool> stop_wanted{false};
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint8_t> latest{SigrokPortByte(0)};
  uint64_t rate = 0;
  // The steady clock at the start and at each sample that came since (Flowing).
  std::atomic<int64_t> last_sample_ns{0};
  // The steady clock at the device's latest packet, stopping or not: a stop waits as long as
  // the device goes on working towards its end.
  std::atomic<int64_t> last_packet_ns{0};
  // The demo driver makes, in one round, every sample of the time since its last round. At a
  // rate the host cannot generate in real time each round is longer than the one before, and a
  // stop waits for the round under way to end: its sample limit, moved on ahead of the samples
  // received, keeps each round to about kRoundNs of the host's work (a loaded host may
  // take several times that).
  sr_dev_inst* sdi = nullptr;
  bool paced = false;
  uint64_t user_limit = 0;  // a limit_samples the probe text gave (0: none)
  uint64_t received = 0;    // logic samples the driver sent
  uint64_t limit_set = 0;   // the sample limit the driver has now
  int64_t burst_start_ns = 0, burst_last_ns = 0;
  uint64_t burst_samples = 0;
  double per_ns = 0;          // samples the host made per ns in the latest round (0: not known yet)
  bool drop_samples = false;  // the seam's faults, as they were at the start
  bool stop_hangs = false;
  uint64_t releases = 0;  // ReleaseHungStops calls before the start
  std::mutex sink_mu;     // held while the sink runs: after Stop it is never called again
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool stopped_by_us = false;
  bool abandoned = false;  // its device gave up waiting for it: the thread cleans up
  std::string error;

  void Deliver(const uint8_t* data, uint64_t count, unsigned width) {
    std::lock_guard<std::mutex> hold(sink_mu);
    if (stop_wanted.load(std::memory_order_relaxed) || drop_samples) return;
    last_sample_ns.store(SteadyNs(), std::memory_order_relaxed);
    const uint64_t done = delivered.load(std::memory_order_relaxed);
    if (limit != 0) count = std::min<uint64_t>(count, limit - done);
    if (count == 0) return;
    chunk.resize(count);
    for (uint64_t i = 0; i < count; i++) {
      chunk[i] = lanes.PortByte(data + i * width, width);
    }
    latest.store(chunk[count - 1], std::memory_order_relaxed);
    delivered.store(done + count, std::memory_order_release);
    const bool more = sink ? sink(chunk.data(), count) : true;
    if (!more || (limit != 0 && done + count >= limit)) {
      {
        std::lock_guard<std::mutex> l(mu);
        stopped_by_us = true;
      }
      stop_wanted.store(true);
      sr_session_stop(session);
    }
  }

  static constexpr int64_t kRoundNs = 25'000'000;
  static constexpr uint64_t kLeastWindow = uint64_t{1} << 16;
  static constexpr uint64_t kFirstWindow = uint64_t{1} << 18;

  // The samples one round may make: what the host made in kRoundNs, at most a quarter second of
  // the rate (more than the driver's rounds need to keep up where the host can).
  uint64_t Window() const {
    const uint64_t most = std::max(kLeastWindow, rate / 4);
    if (per_ns <= 0) return std::min(kFirstWindow, most);
    const double w = per_ns * static_cast<double>(kRoundNs);
    return std::clamp(static_cast<uint64_t>(std::min(w, 1e18)), kLeastWindow, most);
  }

  // The driver's sample limit for a run that has received `received` samples.
  uint64_t NextLimit() const {
    const uint64_t next = received + Window();
    return user_limit != 0 ? std::min(next, user_limit) : next;
  }

  // Called on the acquisition thread with each logic packet of `count` samples.
  void Pace(uint64_t count) {
    const int64_t now = SteadyNs();
    last_packet_ns.store(now, std::memory_order_relaxed);
    received += count;
    if (!paced) return;
    // A round's packets follow each other closely; a gap starts the next round.
    if (now - burst_last_ns > 2'000'000) {
      burst_start_ns = now;
      burst_samples = 0;
    } else {
      burst_samples += count;
      if (now - burst_start_ns > 1'000'000)
        per_ns = static_cast<double>(burst_samples) / static_cast<double>(now - burst_start_ns);
    }
    burst_last_ns = now;
    if (limit_set > received && limit_set - received >= Window() / 2) return;
    const uint64_t next = NextLimit();
    if (next == limit_set) return;
    limit_set = next;
    sr_config_set(sdi, nullptr, SR_CONF_LIMIT_SAMPLES, g_variant_new_uint64(next));
  }

  void Finish(const std::string& why) {
    std::lock_guard<std::mutex> l(mu);
    if (!why.empty() && error.empty()) error = why;
    ended = true;
    running.store(false, std::memory_order_release);
    cv.notify_all();
  }

  // Leaves a run that has not ended to its thread, with `why` as its error; false when it has
  // ended after all.
  bool Abandon(const std::string& why) {
    std::lock_guard<std::mutex> l(mu);
    if (ended) return false;
    abandoned = true;
    if (error.empty()) error = why;
    return true;
  }
  bool Abandoned() {
    std::lock_guard<std::mutex> l(mu);
    return abandoned;
  }

  bool Wait(int timeout_ms) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [this] { return ended; });
  }
};

bool SigrokDevice::Start(uint64_t limit, Sink sink, std::string& error) {
  Join();  // a finished acquisition's thread
  if (abandoned_) {
    error = AbandonedText();
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
  uint64_t mark = sigrok_lib::LogMark();
  // The limit goes to the device where it takes one; the count below holds it in any case.
  GVariant* lim = g_variant_new_uint64(limit);
  g_variant_ref_sink(lim);
  if (sr_dev_has_option(sdi_, SR_CONF_LIMIT_SAMPLES))
    sr_config_set(sdi_, nullptr, SR_CONF_LIMIT_SAMPLES, lim);
  g_variant_unref(lim);
  if (sr_dev_has_option(sdi_, SR_CONF_CONTINUOUS)) {
    GVariant* on = g_variant_new_boolean(limit == 0 ? TRUE : FALSE);
    g_variant_ref_sink(on);
    sr_config_set(sdi_, nullptr, SR_CONF_CONTINUOUS, on);
    g_variant_unref(on);
  }
  std::string failed, values;
  if (!ApplyOptions(failed, values)) {
    error = name_ + " does not take " + failed + values;
    return false;
  }
  auto run = std::make_shared<Run>();
  run->name = name_;
  run->rate = rate_;
  run->sdi = sdi_;
  // The demo driver is paced (Run::Pace) unless the probe text gave it a time limit, which a
  // sample limit would replace.
  run->paced = std::string(sr_dev_inst_driver_get(sdi_)->name) == "demo" && user_msec_ == 0;
  if (run->paced) {
    run->user_limit = user_samples_;
    if (limit != 0 && (run->user_limit == 0 || limit < run->user_limit)) run->user_limit = limit;
    run->limit_set = run->NextLimit();
    GVariant* first = g_variant_new_uint64(run->limit_set);
    g_variant_ref_sink(first);
    sr_config_set(sdi_, nullptr, SR_CONF_LIMIT_SAMPLES, first);
    g_variant_unref(first);
  }
  run->lanes = lanes_;
  run->sink = std::move(sink);
  run->limit = limit;
  run->last_sample_ns.store(SteadyNs());
  run->last_packet_ns.store(SteadyNs());
  run->drop_samples = g_seam.no_samples;
  run->stop_hangs = g_seam.stop_hangs;
  {
    std::lock_guard<std::mutex> l(g_hung_mu);
    run->releases = g_releases;
  }
  if (sr_session_new(sigrok_lib::Context(nullptr), &run->session) != SR_OK) {
    error = "libsigrok cannot make a session";
    return false;
  }
  sr_session_dev_add(run->session, sdi_);
  sr_session_datafeed_callback_add(run->session, &SigrokDevice::OnPacket, run.get());
  run_ = run;

  auto started = std::make_shared<std::promise<int>>();
  std::future<int> started_f = started->get_future();
  thread_ = std::thread([run, started, mark]() {
    int r = sr_session_start(run->session);
    started->set_value(r);
    if (r == SR_OK) sr_session_run(run->session);
    if (run->stop_hangs) {
      // The seam's driver whose end does not come back.
      std::unique_lock<std::mutex> l(g_hung_mu);
      g_hung_cv.wait(l, [&run] { return g_releases != run->releases; });
    }
    std::string why;
    {
      std::lock_guard<std::mutex> l(run->mu);
      const uint64_t got = run->delivered.load();
      const bool short_run = !run->stopped_by_us && run->limit != 0 && got < run->limit;
      const bool continuous_ended = !run->stopped_by_us && run->limit == 0;
      if (r == SR_OK && (short_run || continuous_ended)) {
        std::string what = run->name + " stopped sending after " + std::to_string(got) +
                           (run->limit ? " of " + std::to_string(run->limit) : std::string()) +
                           " samples";
        why = SigrokExplain(what, sigrok_lib::LogSince(mark), false);
        if (why == what) why += ": was it unplugged, or did it end its run by itself?";
      }
    }
    run->Finish(why);
    // A run that its device gave up on ends its session itself.
    if (run->Abandoned()) {
      std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
      sr_session_destroy(run->session);
      run->session = nullptr;
    }
  });
  if (started_f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The library did not even start: the thread is left to end on its own.
    error =
        SigrokExplain(name_ + " did not start sampling within 10 s", sigrok_lib::LogSince(mark));
    if (run->Abandon("")) {
      thread_.detach();
      abandoned_ = true;
    } else {
      Join();
    }
    return false;
  }
  int r = started_f.get();
  if (r != SR_OK) {
    thread_.join();
    sr_session_destroy(run->session);
    run->session = nullptr;
    error = SigrokExplain(name_ + " cannot start sampling", sigrok_lib::LogSince(mark));
    return false;
  }
  return true;
}

void SigrokDevice::OnPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* p) {
  auto* run = static_cast<Run*>(p);
  if (packet->type != SR_DF_LOGIC) {
    run->last_packet_ns.store(SteadyNs(), std::memory_order_relaxed);
  } else {
    const auto* logic = static_cast<const sr_datafeed_logic*>(packet->payload);
    run->Pace(logic->unitsize > 0 ? logic->length / logic->unitsize : 0);
    if (logic->unitsize > 0)
      run->Deliver(static_cast<const uint8_t*>(logic->data), logic->length / logic->unitsize,
                   logic->unitsize);
  }
}

bool SigrokDevice::running() const {
  return run_ && run_->running.load(std::memory_order_acquire);
}

uint64_t SigrokDevice::delivered() const {
  return run_ ? run_->delivered.load(std::memory_order_acquire) : 0;
}

uint8_t SigrokDevice::latest() const {
  return run_ ? run_->latest.load(std::memory_order_relaxed) : SigrokPortByte(0);
}

bool SigrokDevice::Wait(int timeout_ms) {
  return !run_ || run_->Wait(timeout_ms);
}

void SigrokDevice::Stop() {
  if (!thread_.joinable() || !run_) return;
  {
    std::lock_guard<std::mutex> l(run_->mu);
    if (!run_->ended) run_->stopped_by_us = true;
  }
  run_->stop_wanted.store(true);
  // From here on the sink is not called: a call under way ends first.
  { std::lock_guard<std::mutex> hold(run_->sink_mu); }
  if (run_->session) sr_session_stop(run_->session);
  // The device is given as long as it goes on sending (it works towards its end, however
  // slowly a loaded host lets it): it does not stop when neither its end nor any packet comes
  // for the stop wait, or when it sends on for kStopSendingRounds of them.
  const int64_t asked = SteadyNs();
  const int64_t quiet_most = int64_t{g_seam.stop_wait_ms} * 1'000'000;
  const int slice_ms = std::clamp(g_seam.stop_wait_ms / 10, 1, 50);
  std::string why;
  while (!run_->Wait(slice_ms)) {
    const int64_t now = SteadyNs();
    const int64_t heard = std::max(asked, run_->last_packet_ns.load(std::memory_order_relaxed));
    if (now - heard > quiet_most) {
      why = name_ + " did not stop within " + SigrokWaitText(g_seam.stop_wait_ms) +
            "; unplug it and start wavecap again";
    } else if (now - asked > quiet_most * kStopSendingRounds) {
      why = name_ + " went on sending for " +
            SigrokWaitText(g_seam.stop_wait_ms * kStopSendingRounds) +
            " after it was asked to stop; unplug it and start wavecap again";
    } else {
      continue;
    }
    if (!run_->Abandon(why)) break;  // it ended after all
    // The driver did not come back: its thread keeps the run (and the device) for itself.
    thread_.detach();
    abandoned_ = true;
    return;
  }
  Join();
}

void SigrokDevice::Join() {
  if (thread_.joinable()) thread_.join();
  if (run_ && run_->session && !abandoned_) {
    std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
    sr_session_destroy(run_->session);
    run_->session = nullptr;
  }
}

std::string SigrokDevice::AbandonedText() const {
  return name_ + " did not stop its last run; unplug it and start wavecap again";
}

bool SigrokDevice::Flowing() const {
  if (!running()) return true;
  Run& run = *run_;
  const double periods_ms = run.rate ? 16e3 / static_cast<double>(run.rate) : 0;
  const double quiet_ms =
      static_cast<double>(SteadyNs() - run.last_sample_ns.load(std::memory_order_relaxed)) / 1e6;
  if (quiet_ms <= g_seam.sample_wait_ms + periods_ms) return true;
  std::lock_guard<std::mutex> l(run.mu);
  if (run.error.empty())
    run.error = name_ + " sent no samples for " + SigrokWaitText(g_seam.sample_wait_ms) +
                "; was it unplugged?";
  return false;
}

std::string SigrokDevice::run_error() const {
  if (!run_) return "";
  std::lock_guard<std::mutex> l(run_->mu);
  return run_->error;
}

bool SigrokDevice::Capture(uint64_t count, std::vector<uint8_t>& out, std::string& error,
                           int timeout_ms) {
  out.clear();
  if (count == 0) return true;
  out.reserve(count);
  if (timeout_ms <= 0) {
    double secs = static_cast<double>(count) / static_cast<double>(rate_ ? rate_ : 1);
    timeout_ms = static_cast<int>(std::min(secs * 1000.0, 3.6e6)) + 5000;
  }
  auto sink = [&out](const uint8_t* b, size_t n) {
    out.insert(out.end(), b, b + n);
    return true;
  };
  if (!Start(count, sink, error)) return false;
  bool ended = Wait(timeout_ms);
  if (!ended) {
    Stop();
    error = name_ + " sent " + std::to_string(out.size()) + " of " + std::to_string(count) +
            " samples in " + std::to_string(timeout_ms / 1000) + " s; the capture was given up";
    return false;
  }
  Join();
  if (out.size() < count) {
    error = run_error();
    if (error.empty())
      error = name_ + " stopped sending after " + std::to_string(out.size()) + " of " +
              std::to_string(count) + " samples";
    return false;
  }
  return true;
}

}  // namespace devices
