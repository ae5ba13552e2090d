// The VCD module's reader: a Value Change Dump (IEEE 1364, as sigrok-cli, PulseView, GTKWave
// or a simulator write it) made into a capture file that wavecap shows.
//
// Signals: up to four chosen ones become channels 1..4, in the order given. A name is the
// signal's reference as declared ("D0", "data[3]" for a declared bit) or its full name through
// the scopes ("top.cpu.data[3]"); a single bit of a vector is chosen as "bus[k]" (k within the
// declared range). A vector chosen without a bit, a real or an event signal is refused. With
// no names, the first four 1-bit signals in declaration order are taken. Channels left over
// show the low level. Signals not chosen, vectors among them, are read past.
//
// Levels: 1 (and h/H) is the high level, written as a clear channel bit; 0 (and l/L) the low
// level, a set bit. x, z, u, w and - keep the level the channel had before (low before the
// first known level). Bits 7 and 2..0 of every sample are 0, so samples are 0..120 and their
// lines are shorter than three digits; CaptureLength counts lines, so all of them show.
//
// Resampling: sample i is the level at time t0 + i * period, where t0 is the file's first time
// stamp and a change at exactly that time counts; the samples run up to (not including) the
// last time stamp, at least one. The period is rounded to 1 ns, the resolution of the capture
// file. Period 0 chooses it from the file: the period a wavecap export noted in its $comment,
// otherwise the greatest common step of the file's time stamps.
//
// Limits: at most 40001 samples are written; a longer recording is cut there and `truncated`
// tells so. Lines a VCD reader need not know (sigrok's "A0: 1.5 V" analog lines, unknown
// commands) are read past. Malformed input ends with a sentence in `error` and no file: no
// $timescale, no such signal, time going backwards, a value change that is broken ("q!") or
// names an identifier no $var declares ("1%"), a bit range wider than vcd::kWidthMax, a token or
// a declaration list beyond sane sizes; a sentence about a line of the file names that line and
// quotes the file's text with control bytes as \xNN.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/capture_format.h"

namespace formats {

// The module's read: VCD -> the content of a capture file. False with a sentence in `error`.
bool ReadVcd(const std::string& vcd_host_path, const ImportRequest& request, CaptureContent& out,
             ImportReport& report, std::string& error);

// Chunks of samples (capture-file bytes) as a reader hands them on, with the period; false
// stops the reading (the sink then says why).
using ChunkSink = std::function<bool(const std::vector<uint8_t>& samples, double period_us)>;

// The module's read without its limit: every sample of the file, handed to `sink` `chunk` at a
// time as they are read, so that memory stays that of one chunk whatever the file's length.
// The signals, period and sentences are those of ReadVcd.
bool StreamVcd(const std::string& vcd_host_path, const ImportRequest& request, size_t chunk,
               const ChunkSink& sink, ImportReport& report, std::string& error);

// VCD -> capture file. Gives the number of samples written, or -1 with a sentence in `error`
// (nothing written then; an older capture file stays as it was).
int ImportVcd(const std::string& vcd_host_path, const std::string& capture_host_path,
              const std::vector<std::string>& signals, double period_us, std::string& error,
              bool& truncated);
// The same with everything the import decided.
int ImportVcd(const std::string& vcd_host_path, const std::string& capture_host_path,
              const std::vector<std::string>& signals, double period_us, std::string& error,
              ImportReport& report);

// The full names of the signals a VCD declares with their widths ("top.clk" 1, "top.bus" 8),
// in declaration order. False with a sentence in `error` when its header cannot be read.
struct VcdSignal {
  std::string name;
  int width = 1;
};
bool ListVcdSignals(const std::string& vcd_host_path, std::vector<VcdSignal>& out,
                    std::string& error);

}  // namespace formats
