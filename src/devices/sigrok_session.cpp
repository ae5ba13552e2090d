/*
 * Converts between the analyser's port bytes and sigrok session files, one byte per sample in
 * memory, with all work done inside libsigrok under its lock. Writing pushes a header, the rate,
 * blocks of samples and an end packet through the output module, then commits the finished
 * temporary file. Reading loads a session and runs it; a packet callback fills a state object on
 * the reader's stack, and the reader turns that state into a result once the run is over.
 * Whole-file and streaming reads share this path and differ only in the sample limit and the sink.
 */
#include "devices/sigrok_session.h"

#include <libsigrok/libsigrok.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "devices/sigrok_lib.h"
#include "devices/sigrok_port_byte.h"
#include "pc/port_byte.h"
#include "rtl/temp_file.h"
#include "rtl/text.h"

namespace devices {
namespace {

namespace fs = std::filesystem;

// The device the output module writes for: four logic channels, renamed for each file. It is
// made once and kept (libsigrok gives no call to free a device made this way).
sr_dev_inst* OutputDevice() {
  static sr_dev_inst* sdi = nullptr;
  if (!sdi) {
    // The caller must hold the library lock, which also protects this first-time creation.
    sdi = sr_dev_inst_user_new("wavecap", "capture", nullptr);
    for (int i = 0; i < 4; i++)
      sr_dev_inst_channel_add(sdi, i, SR_CHANNEL_LOGIC, ("CH" + std::to_string(i + 1)).c_str());
  }
  return sdi;
}

// The library's last error or warning since `mark`, as the reason of a message; "" when it
// gave none (what it said by the way, such as the rate a file sets, is no reason).
std::string LastWord(uint64_t mark) {
  const std::vector<std::string> log = sigrok_lib::LogSince(mark, true);
  // Newest first, so the entry closest to the failure becomes the reason. Trailing dots and line
  // ends go because the text lands in brackets: "bad file.\n" gives " (bad file)".
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (!it->empty()) {
      std::string s = *it;
      while (!s.empty() && (s.back() == '.' || s.back() == '\n')) s.pop_back();
      return " (" + s + ")";
    }
  return "";
}

// What the packet callback and ReadSession share during one run. The pointers are borrowed from
// ReadSession's arguments and locals, so the state must outlive the session that calls back with
// it.
struct ReadState {
  const std::vector<std::string>* signals = nullptr;
  size_t max_samples = 0;
  SigrokRecording* out = nullptr;
  std::string error;
  // Set by the first logic packet, even when choosing the channels then fails; still false after
  // the run means that no logic packet came.
  bool lanes_ready = false;
  SigrokLanes lanes;
  sr_session* session = nullptr;
  // Makes the callback ignore packets that still arrive after a stop was requested.
  bool stopped = false;
  size_t chunk = 0;  // with on_chunk: hand the samples on this many at a time
  const ChunkSink* on_chunk = nullptr;
  bool sink_stopped = false;
};

// CH1..CH4 from the device's logic channels, by name or the first four.
bool ChooseLanes(const sr_dev_inst* sdi, ReadState& st) {
  std::vector<sr_channel*> logic;
  std::string names;
  for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next) {
    auto* ch = static_cast<sr_channel*>(l->data);
    if (ch->type != SR_CHANNEL_LOGIC) continue;
    logic.push_back(ch);
    if (!names.empty()) names += ' ';
    names += ch->name;
  }
  if (logic.empty()) {
    st.error = "it holds no logic channels";
    return false;
  }
  std::vector<sr_channel*> chosen;
  if (st.signals->empty()) {
    for (size_t i = 0; i < logic.size() && i < 4; i++) chosen.push_back(logic[i]);
  } else {
    for (const auto& want : *st.signals) {
      sr_channel* found = nullptr;
      // The scan goes on after a match, so of two channels with the same name the later one is
      // taken.
      for (sr_channel* ch : logic)
        if (want == ch->name) found = ch;
      if (!found) {
        st.error = "it has no logic channel " + want + " (its channels: " + names + ")";
        return false;
      }
      chosen.push_back(found);
    }
  }
  for (size_t i = 0; i < chosen.size() && i < 4; i++) {
    // The lane takes the channel's index, not its place in the list: analog channels are skipped
    // above, so the two can differ.
    st.lanes.Set(static_cast<int>(i), chosen[i]->index);
    st.out->channels.push_back(chosen[i]->name);
  }
  return true;
}

// Handles rate and logic packets and ignores other types. It cannot return a failure to libsigrok,
// so it records one in the state and asks the session to stop.
void OnReadPacket(const sr_dev_inst* sdi, const sr_datafeed_packet* packet, void* p) {
  auto& st = *static_cast<ReadState*>(p);
  if (st.stopped || !st.error.empty()) return;
  if (packet->type == SR_DF_META) {
    const auto* meta = static_cast<const sr_datafeed_meta*>(packet->payload);
    for (GSList* l = meta->config; l; l = l->next) {
      auto* c = static_cast<sr_config*>(l->data);
      if (c->key == SR_CONF_SAMPLERATE) st.out->rate_hz = g_variant_get_uint64(c->data);
    }
    return;
  }
  if (packet->type != SR_DF_LOGIC) return;
  if (!st.lanes_ready) {
    st.lanes_ready = true;
    if (!ChooseLanes(sdi, st)) {
      sr_session_stop(st.session);
      return;
    }
  }
  const auto* logic = static_cast<const sr_datafeed_logic*>(packet->payload);
  if (logic->unitsize == 0) return;
  const auto* data = static_cast<const uint8_t*>(logic->data);
  // Whole samples only: 9 bytes at a unit size of 2 give 4 samples.
  const uint64_t n = logic->length / logic->unitsize;
  std::vector<uint8_t>& out = st.out->samples;
  for (uint64_t i = 0; i < n; i++) {
    // Tested before the push, so a file with exactly max_samples samples is not marked truncated;
    // one more sample is what sets the flag.
    if (out.size() >= st.max_samples) {
      st.out->truncated = true;
      st.stopped = true;
      sr_session_stop(st.session);
      return;
    }
    out.push_back(st.lanes.PortByte(data + i * logic->unitsize, logic->unitsize));
    if (st.on_chunk && out.size() >= st.chunk) {
      const bool more = (*st.on_chunk)(out, st.out->rate_hz);
      // The sink has had these samples; clearing keeps the vector's storage for the next chunk and
      // its size below the limit.
      out.clear();
      if (!more) {
        st.stopped = st.sink_stopped = true;
        sr_session_stop(st.session);
        return;
      }
    }
  }
}

}  // namespace

bool WriteSigrokSession(const std::string& path, uint64_t rate_hz,
                        const std::vector<std::string>& names, const uint8_t* samples, size_t count,
                        std::string& error) {
  // Held to the end, because the output device is shared and its channels are renamed below.
  std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
  if (!sigrok_lib::Context(&error)) return false;
  if (rate_hz == 0) {
    error = "a session file needs a sample rate";
    return false;
  }
  const sr_output_module* omod = sr_output_find(const_cast<char*>("srzip"));
  if (!omod) {
    error = "libsigrok has no session-file output (srzip)";
    return false;
  }
  sr_dev_inst* sdi = OutputDevice();
  int i = 0;
  // Every channel is named on each call, since the kept device still carries the names of the
  // previous file.
  for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next, i++) {
    std::string name = i < static_cast<int>(names.size()) && !names[i].empty()
                           ? names[i]
                           : "CH" + std::to_string(i + 1);
    sr_dev_channel_name_set(static_cast<sr_channel*>(l->data), name.c_str());
  }
  // The output module writes a file by name: a temporary one of our own, put in place (or
  // copied through to a device) when complete.
  rtl::HostOutput file;
  if (!file.Open(path, error, true)) return false;
  uint64_t mark = sigrok_lib::LogMark();
  const sr_output* o = sr_output_new(omod, nullptr, sdi, file.name().c_str());
  if (!o) {
    error = "cannot write " + rtl::Printable(path) + LastWord(mark);
    return false;
  }
  bool ok = true;
  auto send = [&](uint16_t type, const void* payload) {
    sr_datafeed_packet p{type, payload};
    GString* out = nullptr;
    if (sr_output_send(o, &p, &out) != SR_OK) ok = false;
    if (out) g_string_free(out, TRUE);
  };
  sr_datafeed_header header{};
  header.feed_version = 1;
  send(SR_DF_HEADER, &header);
  sr_config rate{SR_CONF_SAMPLERATE, g_variant_new_uint64(rate_hz)};
  // A new GVariant has a floating reference; sinking it makes it ours, so the unref below is the
  // matching release.
  g_variant_ref_sink(rate.data);
  GSList* config = g_slist_append(nullptr, &rate);
  sr_datafeed_meta meta{config};
  send(SR_DF_META, &meta);
  // Frees the list node only; the rate it points to is a local.
  g_slist_free(config);
  g_variant_unref(rate.data);
  // In the file a high level is a 1, CH1..CH4 on bits 0..3.
  std::vector<uint8_t> bits(4096);
  // Blocks of up to 4096: 10000 samples go out as 4096, 4096 and 1808. A failed send ends the
  // loop.
  for (size_t at = 0; at < count && ok; at += bits.size()) {
    size_t n = std::min(bits.size(), count - at);
    for (size_t k = 0; k < n; k++) {
      bits[k] = static_cast<uint8_t>(pc::HighLevels(samples[at + k]));
    }
    sr_datafeed_logic logic{n, 1, bits.data()};
    send(SR_DF_LOGIC, &logic);
  }
  send(SR_DF_END, nullptr);
  // The module is released before the commit, and a failure here counts too, so only a finished
  // file is put in place.
  if (sr_output_free(o) != SR_OK) ok = false;
  if (!ok) {
    error = "cannot write " + rtl::Printable(path) + LastWord(mark);
    return false;
  }
  return file.Commit(error);
}

namespace {

bool ReadSession(const std::string& path, const std::vector<std::string>& signals,
                 size_t max_samples, SigrokRecording& out, std::string& error, size_t chunk,
                 const ChunkSink* on_chunk) {
  out = SigrokRecording{};
  if (signals.size() > 4) {
    error = "at most four signals become CH1..CH4";
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
  sr_context* ctx = sigrok_lib::Context(&error);
  if (!ctx) return false;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": no such file";
    return false;
  }
  uint64_t mark = sigrok_lib::LogMark();
  sr_session* session = nullptr;
  if (sr_session_load(ctx, path.c_str(), &session) != SR_OK || !session) {
    error = rtl::Printable(path) + " is not a sigrok session file" + LastWord(mark);
    return false;
  }
  ReadState st;
  st.signals = &signals;
  st.max_samples = max_samples;
  st.chunk = chunk;
  st.on_chunk = on_chunk;
  st.out = &out;
  st.session = session;
  // The rate as the file's metadata gives it, in case no packet repeats it.
  GSList* devs = nullptr;
  // Only the first device is asked. The list is ours to free, the devices in it are not.
  if (sr_session_dev_list(session, &devs) == SR_OK && devs) {
    auto* sdi = static_cast<sr_dev_inst*>(devs->data);
    GVariant* gv = nullptr;
    if (sr_config_get(sr_dev_inst_driver_get(sdi), sdi, nullptr, SR_CONF_SAMPLERATE, &gv) ==
            SR_OK &&
        gv) {
      out.rate_hz = g_variant_get_uint64(gv);
      g_variant_unref(gv);
    }
  }
  g_slist_free(devs);
  sr_session_datafeed_callback_add(session, OnReadPacket, &st);
  // The run blocks until the file ends or the callback stops it.
  bool ok = sr_session_start(session) == SR_OK && sr_session_run(session) == SR_OK;
  sr_session_destroy(session);
  // The callback's own reason comes first, as it is more exact than a failed run.
  if (!st.error.empty()) {
    error = path + ": " + st.error;
    return false;
  }
  if (!ok) {
    error = "cannot read " + rtl::Printable(path) + LastWord(mark);
    return false;
  }
  if (!st.lanes_ready) {
    error = path + " holds no logic samples";
    return false;
  }
  if (st.sink_stopped) return false;  // the sink said why
  if (out.rate_hz == 0) {
    error = path + " does not give its sample rate";
    return false;
  }
  // The rest below a full chunk: 2500 samples with a chunk of 1000 give two calls during the run
  // and one of 500 here.
  if (on_chunk && !out.samples.empty()) {
    const bool more = (*on_chunk)(out.samples, out.rate_hz);
    out.samples.clear();
    if (!more) return false;
  }
  return true;
}

}  // namespace

bool ReadSigrokSession(const std::string& path, const std::vector<std::string>& signals,
                       size_t max_samples, SigrokRecording& out, std::string& error) {
  return ReadSession(path, signals, max_samples, out, error, 0, nullptr);
}

bool StreamSigrokSession(const std::string& path, const std::vector<std::string>& signals,
                         size_t chunk, const ChunkSink& on_chunk, SigrokRecording& out,
                         std::string& error) {
  // The sample limit is out of reach, so a streamed file is never marked truncated.
  return ReadSession(path, signals, SIZE_MAX, out, error, chunk, &on_chunk);
}

}  // namespace devices
