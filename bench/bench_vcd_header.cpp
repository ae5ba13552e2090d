// The heap a VCD header takes while it is read: nested scopes with long names and many
// declarations in the innermost one, the shapes whose memory once grew with scopes times
// declarations. Each case reports the file's size and the most heap the read held beyond what
// was held before (counted by this program's operator new), in MB, and their ratio.
//   build/bench/bench_vcd_header [--benchmark_filter=...]
// An allocation past WC_BENCH_HEAP_CAP_MB (default 4096) fails, and the case reports that
// instead of taking the machine's memory.
// Measured (3 runs each, the most): the 3.6 MB header (256 scopes of 4000 characters, 100000
// declarations) 28 MB, the 1 MB one (300 declarations) 1.1 MB, 2.8 MB of shallow scopes 27 MB.
// With each declaration's full name kept as a string they took more than the 3 GB cap (6 GB
// and bad_alloc without it), 1176 MB and 58 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "formats/vcd_reader.h"
#include "support/counting_heap.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// `depth` nested scopes with names of `name_length` characters, `vars` 1-bit declarations in
// the innermost one.
std::string DeepHeader(long depth, long name_length, long vars) {
  std::string s = "$timescale 1 us $end\n";
  for (long k = 0; k < depth; ++k)
    s += "$scope module " + std::string(static_cast<size_t>(name_length), 'a' + k % 26) + " $end\n";
  for (long k = 0; k < vars; ++k)
    s += "$var wire 1 " + std::to_string(k) + " v" + std::to_string(k) + " $end\n";
  return s + "$enddefinitions $end\n#0\n#1\n";
}

void BM_DeepHeader(benchmark::State& state) {
  const std::string text = DeepHeader(state.range(0), state.range(1), state.range(2));
  char path[] = "/tmp/bench_vcd_header_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot write a temporary file");
    return;
  }
  close(fd);
  std::ofstream(path, std::ios::binary) << text;
  const char* cap = std::getenv("WC_BENCH_HEAP_CAP_MB");
  const long long cap_bytes = static_cast<long long>((cap ? std::atof(cap) : 4096) * kMB);
  long long most = 0;
  size_t vars = 0;
  for (auto _ : state) {
    std::string error;
    const long long peak = counting_heap::PeakOf(
        [&] {
          formats::vcd::Reader r(path);
          formats::vcd::Header h;
          if (!formats::vcd::ReadHeader(r, h)) error = r.error.substr(0, 200);
          vars = h.vars.size();
        },
        cap_bytes);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    if (peak < 0) {
      state.SkipWithError(("more than the cap of " + std::to_string(cap_bytes / (1 << 20)) +
                           " MB of heap (WC_BENCH_HEAP_CAP_MB)")
                              .c_str());
      break;
    }
    most = std::max(most, peak);
  }
  std::remove(path);
  state.counters["file_MB"] = static_cast<double>(text.size()) / kMB;
  state.counters["peak_heap_MB"] = static_cast<double>(most) / kMB;
  state.counters["heap_per_file_byte"] =
      static_cast<double>(most) / static_cast<double>(text.size());
  state.counters["vars"] = static_cast<double>(vars);
}

}  // namespace

// depth, name length, declarations: the 3.6 MB and the 1 MB header, and a shallow one.
BENCHMARK(BM_DeepHeader)
    ->Args({256, 4000, 100000})
    ->Args({256, 4000, 300})
    ->Args({4, 16, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
