/*
 * Samples the signals of a Value Change Dump at a fixed period into port bytes, and lists the
 * signals it declares. ReadVcd and StreamVcd share one path: read the header, resolve each name to
 * an identifier and a bit, settle the period in whole nanoseconds, then walk the body with one
 * callback for time stamps and one for value changes. The callbacks share the channel levels: a
 * change only sets a level, and a later time stamp emits the samples that were due before it.
 * ReadVcd collects samples up to a limit, while StreamVcd hands them on in chunks without one.
 */
#include "formats/vcd_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "analyser/capture_file.h"
#include "formats/vcd_reader.h"
#include "pc/port_byte.h"
#include "rtl/numbers.h"
#include "rtl/text.h"

namespace formats {

namespace {

using vcd::Header;
using vcd::Int128;
using vcd::Reader;
using vcd::Var;

constexpr long long kFsPerNs = 1000000;
constexpr long long kMaxPeriodNs = 1000000000000LL;  // 1e9 microseconds
constexpr size_t kNamesShown = 8;                    // signals listed in a "no such signal" message

// One channel's source: a bit of an identifier's value (0 = the rightmost).
struct Target {
  // Counted from 1, as it indexes the array of levels directly.
  int channel = 0;
  long long bit = 0;
};

// A dump may leave out leading bits, so a position beyond the text is filled in from the leftmost
// character: x and z repeat, anything else gives 0. Position 0 of "10" is '0', position 5 of "101"
// is '0' and position 3 of "x1" is 'x'.
char BitOf(const std::string& bits, long long pos) {
  const long long n = static_cast<long long>(bits.size());
  if (pos < n) return bits[static_cast<size_t>(n - 1 - pos)];
  const char lead = bits.empty() ? '0' : bits[0];
  return std::strchr("xXzZ", lead) ? lead : '0';
}

std::string Available(const Header& h) {
  std::string s;
  size_t shown = 0;
  for (const Var& v : h.vars) {
    // With ten signals the text is eight names and " and 2 more".
    if (shown == kNamesShown) return s + " and " + std::to_string(h.vars.size() - shown) + " more";
    s += (s.empty() ? "" : ", ") + rtl::Printable(v.Path());
    ++shown;
  }
  return s.empty() ? "none" : s;
}

bool IsLevelType(const std::string& type) {
  return type != "real" && type != "realtime" && type != "event" && type != "string";
}

// Finds the chosen signal: its identifier, the bit and the full name.
bool Resolve(Reader& r, const Header& h, const std::string& name, std::string& id, long long& bit,
             std::string& full) {
  const Var* found = nullptr;
  bit = 0;
  vcd::NameMatch named_as(name);
  for (const Var& v : h.vars) {
    // A signal answers to its bare reference or to a path NameMatch accepts; a wide one also
    // without its bit range, so that the message about choosing one bit can be given below.
    const bool named = v.ref == name || named_as.Is(v.scope.get(), v.ref) ||
                       (v.width > 1 && (v.base() == name || named_as.Is(v.scope.get(), v.base())));
    if (!named) continue;
    // Repeated declarations of the same path count as one signal and the first is kept; a second
    // path makes the name ambiguous.
    if (found && !found->SamePath(v)) {
      r.error = rtl::Printable(r.path) + ": \"" + rtl::Printable(name) + "\" names both " +
                rtl::Printable(found->Path()) + " and " + rtl::Printable(v.Path()) +
                "; give the full name";
      return false;
    }
    if (!found) found = &v;
  }
  if (!found) {
    std::string base;
    long long k = 0, unused = 0;
    // Nothing bears the name as it stands, so it is tried as one bit of a vector. Equal ends are
    // required: "data[3]" passes, "data[3:0]" does not.
    if (vcd::SplitRange(name, base, k, unused) && k == unused) {
      vcd::NameMatch base_named_as(base);
      for (const Var& v : h.vars) {
        if (v.width < 2 || (v.base() != base && !base_named_as.Is(v.scope.get(), v.base())))
          continue;
        if (k < std::min(v.msb, v.lsb) || k > std::max(v.msb, v.lsb)) {
          r.error = rtl::Printable(r.path) + ": " + rtl::Printable(v.BasePath()) + " has no bit " +
                    std::to_string(k);
          return false;
        }
        found = &v;
        // The distance from the declared lsb is the position from the right, whichever way the
        // range runs: bit 3 is at 3 in [7:0] and at 4 in [0:7].
        bit = std::llabs(k - v.lsb);
        full = v.BasePath() + "[" + std::to_string(k) + "]";
        break;
      }
    }
    if (!found) {
      r.error = rtl::Printable(r.path) + " has no signal \"" + rtl::Printable(name) +
                "\" (it has " + Available(h) + ")";
      return false;
    }
  } else {
    full = found->Path();
    if (found->width > 1) {
      r.error = rtl::Printable(r.path) + ": " + rtl::Printable(found->BasePath()) + " is " +
                std::to_string(found->width) + " bits wide; choose one bit, e.g. " +
                rtl::Printable(found->base()) + "[" + std::to_string(found->lsb) + "]";
      return false;
    }
  }
  if (!IsLevelType(found->type)) {
    r.error = rtl::Printable(r.path) + ": " + rtl::Printable(found->Path()) + " is a " +
              rtl::Printable(found->type) + ", not a digital signal";
    return false;
  }
  id = found->id;
  return true;
}

// Gcd(0, b) is b, so a step that starts at 0 simply takes on the first difference.
Int128 Gcd(Int128 a, Int128 b) {
  while (b != 0) {
    const Int128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The period of "period 0": noted by an export, else the greatest common time step.
bool AutoPeriod(const std::string& path, const Header& header, long long& period_ns,
                std::string& error) {
  // A period noted in the header wins, and the body need not be scanned.
  if (header.noted_period_us > 0) {
    period_ns = rtl::RoundHalfAway(header.noted_period_us * 1000);
    return true;
  }
  // The scan uses a reader of its own, as the caller's has read just the header and still needs
  // the body for the samples.
  Reader r(path);
  Header h;
  if (!vcd::ReadHeader(r, h)) {
    error = r.error;
    return false;
  }
  bool started = false;
  uint64_t t0 = 0;
  Int128 step = 0;
  const bool ok = vcd::ReadBody(
      r, h,
      [&](uint64_t t) {
        if (!started) t0 = t;
        started = true;
        // Distances from the first stamp are enough: stamps 10, 14 and 20 give 4 and 10, hence a
        // step of 2. The test also keeps the unsigned difference from wrapping.
        if (t > t0) step = Gcd(step, static_cast<Int128>(t - t0));
        return true;
      },
      [](const std::string&, const std::string&) {});
  if (!ok) {
    error = r.error;
    return false;
  }
  const Int128 step_fs = step * h.unit_fs;
  // The step is still 0 when no stamp was later than the first.
  if (step_fs == 0 || step_fs > static_cast<Int128>(kMaxPeriodNs) * kFsPerNs) {
    error = rtl::Printable(path) + ": its time stamps give no period; choose one";
    return false;
  }
  // Rounded to the nearest nanosecond: 1500000 fs become 2 ns, while 499999 fs become 0 and are
  // refused below.
  period_ns = static_cast<long long>((step_fs + kFsPerNs / 2) / kFsPerNs);
  if (period_ns == 0) {
    error = rtl::Printable(path) +
            ": its times step by less than 1 ns, the finest period of a capture file;"
            " choose a period";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Reads the samples of a VCD into out.samples, at most `limit`; with `flush`, hands them on
// every `chunk` samples (out.samples is cleared after each) and at the end.
bool ReadVcdSamples(const std::string& vcd_host_path, const ImportRequest& request,
                    CaptureContent& out, ImportReport& report, std::string& error, size_t limit,
                    size_t chunk, const ChunkSink* flush) {
  const std::vector<std::string>& signals = request.signals;
  const double period_us = request.period_us;
  Reader r(vcd_host_path);
  Header h;
  if (!vcd::ReadHeader(r, h)) {
    error = r.error;
    return false;
  }
  if (signals.size() > kMaxImportSignals) {
    error =
        "at most four signals become channels (" + std::to_string(signals.size()) + " were chosen)";
    return false;
  }
  std::vector<std::string> names = signals;
  if (names.empty()) {
    // The defaults are stored as full paths and then go through Resolve like names that were asked
    // for.
    for (const Var& v : h.vars)
      if (v.width == 1 && IsLevelType(v.type) && names.size() < kMaxImportSignals)
        names.push_back(v.Path());
    if (names.empty()) {
      error = rtl::Printable(vcd_host_path) + " declares no 1-bit signal";
      return false;
    }
  }
  // One identifier can feed several channels, for instance two bits of the same vector, so each
  // keeps a list of targets.
  std::map<std::string, std::vector<Target>> targets;
  for (size_t c = 0; c < names.size(); ++c) {
    std::string id, full;
    long long bit = 0;
    if (!Resolve(r, h, names[c], id, bit, full)) {
      error = r.error;
      return false;
    }
    targets[id].push_back({static_cast<int>(c) + 1, bit});
    report.signals.push_back(full);
  }

  long long period_ns = 0;
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // as well.
  if (!(period_us >= 0) || !std::isfinite(period_us)) {
    error = "the period must be a number of microseconds above 0 (0 chooses it from the file)";
    return false;
  }
  if (period_us == 0) {
    if (!AutoPeriod(vcd_host_path, h, period_ns, error)) return false;
  } else {
    // Compared as a double before rounding, so that a huge value never reaches the integer
    // conversion; one above the maximum then fails the range check that follows.
    period_ns = period_us * 1000 > static_cast<double>(kMaxPeriodNs)
                    ? kMaxPeriodNs + 1
                    : rtl::RoundHalfAway(period_us * 1000);
  }
  if (period_ns < 1 || period_ns > kMaxPeriodNs) {
    error = "the period must be 0.001 .. 1000000000 microseconds (a capture file holds whole ns)";
    return false;
  }
  // Sample times and time stamps are compared as whole femtoseconds in 128 bits, so a long
  // recording does not drift.
  const Int128 period_fs = static_cast<Int128>(period_ns) * kFsPerNs;
  report.period_us = static_cast<double>(period_ns) / 1000;

  out.period_us = report.period_us;
  // Every channel starts low and stays so until a value sets it; channels without a signal remain
  // low.
  std::array<bool, kMaxImportSignals + 1> high{};  // channels 1..4
  size_t count = 0;
  bool started = false, stopped = false;
  uint64_t t0 = 0, now = 0;
  auto emit = [&] {
    // Channel 1 goes into bit 0 and channel 4 into bit 3 of the levels. When streaming, a full
    // chunk goes to the sink at once, and a refusal by the sink sets stopped, which ends the walk.
    unsigned levels = 0;
    for (int c = 1; c <= static_cast<int>(kMaxImportSignals); ++c)
      if (high[static_cast<size_t>(c)]) levels |= 1u << (c - 1);
    out.samples.push_back(pc::PortByte(levels));
    ++count;
    if (flush && out.samples.size() >= chunk) {
      if (!(*flush)(out.samples, out.period_us)) stopped = true;
      out.samples.clear();
    }
  };
  std::string backwards;
  const bool ok = vcd::ReadBody(
      r, h,
      [&](uint64_t t) {
        if (!started) {
          started = true;
          t0 = now = t;
          return true;
        }
        if (t < now) {
          backwards = "time goes back from #" + std::to_string(now) + " to #" + std::to_string(t);
          return false;
        }
        // Samples strictly before this stamp get the levels held so far. With a 10 ns period,
        // stamps at 0 and 25 ns give samples at 0, 10 and 20 ns. A sample due exactly at the stamp
        // waits for the next one, so it shows the changes made at its own time.
        const Int128 span = static_cast<Int128>(t - t0) * h.unit_fs;
        while (!stopped && count < limit && static_cast<Int128>(count) * period_fs < span) emit();
        now = t;
        if (stopped) return false;
        // Truncated only if another sample is still due before this stamp: a recording that fills
        // the limit exactly is complete.
        if (count == limit && static_cast<Int128>(count) * period_fs < span) {
          report.truncated = true;
          return false;
        }
        return true;
      },
      [&](const std::string& id, const std::string& bits) {
        const auto it = targets.find(id);
        if (it == targets.end()) return;
        for (const Target& tg : it->second) {
          const char b = BitOf(bits, tg.bit);
          // Other values, such as x and z, match neither test and leave the channel at its last
          // level.
          if (std::strchr("1hH", b)) high[static_cast<size_t>(tg.channel)] = true;
          if (std::strchr("0lL", b)) high[static_cast<size_t>(tg.channel)] = false;
        }
      });
  // These outcomes are tested before ok because the callbacks themselves ended the walk, and each
  // has its own message.
  if (stopped) return false;  // the sink said why
  if (!backwards.empty()) {
    r.Fail(backwards);
    error = r.error;
    return false;
  }
  if (!ok) {
    error = r.error;
    return false;
  }
  if (!started) {
    error = rtl::Printable(vcd_host_path) + " holds no time stamps (\"#0\" ...)";
    return false;
  }
  // No stamp was later than the first, so the recording has no length; one sample still records
  // its levels.
  if (count == 0) emit();
  // The last samples rarely fill a chunk and would otherwise be lost.
  if (flush && !out.samples.empty()) {
    if (!(*flush)(out.samples, out.period_us)) return false;
    out.samples.clear();
  }
  return true;
}

}  // namespace

bool ReadVcd(const std::string& vcd_host_path, const ImportRequest& request, CaptureContent& out,
             ImportReport& report, std::string& error) {
  // Without a sink the chunk size is not used and the samples stay in out.
  return ReadVcdSamples(vcd_host_path, request, out, report, error, kMaxImportSamples, 0, nullptr);
}

// SIZE_MAX lifts the sample limit, and since the buffer is cleared after each chunk, memory does
// not grow with the length of the recording.
bool StreamVcd(const std::string& vcd_host_path, const ImportRequest& request, size_t chunk,
               const ChunkSink& sink, ImportReport& report, std::string& error) {
  CaptureContent out;
  out.samples.reserve(chunk);
  return ReadVcdSamples(vcd_host_path, request, out, report, error, SIZE_MAX, chunk, &sink);
}

bool ListVcdSignals(const std::string& vcd_host_path, std::vector<VcdSignal>& out,
                    std::string& error) {
  out.clear();
  Reader r(vcd_host_path);
  Header h;
  if (!vcd::ReadHeader(r, h)) {
    error = r.error;
    return false;
  }
  // A vector is listed without its range, the form to which a bit such as "[3]" can be added when
  // choosing a signal.
  for (const Var& v : h.vars)
    out.push_back({v.width > 1 ? v.BasePath() : v.Path(), static_cast<int>(v.width)});
  return true;
}

}  // namespace formats
