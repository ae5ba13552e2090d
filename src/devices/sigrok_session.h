// sigrok's session files (".sr", the format PulseView and sigrok-cli keep captures in), written
// and read through libsigrok itself: its "srzip" output module and its session loader. The
// samples are the analyser's port bytes (CH1..CH4 on bits 6..3, a clear bit is high); in the
// file a high level is a 1, CH1 the first logic channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace devices {

// Writes `count` samples taken at `rate_hz` with the channel names CH1..CH4 are given (four
// names; "CH1".."CH4" when `names` is empty). The file is written under a temporary name and
// renamed into place, so a failure leaves an older file as it was. False with `error` set.
bool WriteSigrokSession(const std::string& path, uint64_t rate_hz,
                        const std::vector<std::string>& names, const uint8_t* samples, size_t count,
                        std::string& error);

struct SigrokRecording {
  uint64_t rate_hz = 0;
  std::vector<std::string> channels;  // the file's channels that became CH1..CH4
  std::vector<uint8_t> samples;       // port bytes
  bool truncated = false;             // the file held more than max_samples samples
};
// Reads a session file: the logic channels named in `signals` (up to four, in that order;
// empty: the first four logic channels) as CH1..CH4, at most `max_samples` samples. False with
// `error` set (not a session file, no logic channels, a name it does not have, no rate).
bool ReadSigrokSession(const std::string& path, const std::vector<std::string>& signals,
                       size_t max_samples, SigrokRecording& out, std::string& error);

// Samples as a reader hands them on, with the file's rate (0 when the file has not given it
// yet); false stops the reading (the sink then says why).
using ChunkSink = std::function<bool(const std::vector<uint8_t>& samples, uint64_t rate_hz)>;
// Reads every sample of a session file, handing them to `on_chunk` `chunk` at a time as they
// are read (out.samples stays empty), so that memory stays that of one chunk. The channels and
// sentences are those of ReadSigrokSession; false without a sentence when the sink stopped.
bool StreamSigrokSession(const std::string& path, const std::vector<std::string>& signals,
                         size_t chunk, const ChunkSink& on_chunk, SigrokRecording& out,
                         std::string& error);

}  // namespace devices
