// What one decoder run costs and keeps: RunDecoders over the same UART capture ("Hello" at
// 9600 baud, 10 us a sample) again and again in one process, as the screen does at every
// change of the capture. Counters: kept_bytes_per_run, the growth of the resident memory per
// run over the benchmark's runs (after 200 runs that fill Python's caches).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/traffic.h"

namespace {

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void BM_RunDecoders(benchmark::State& state) {
  const std::vector<uint8_t> hello = decodetest::Uart("Hello", 9600, 10.0);
  decode::DecoderChoice uart;
  std::string error;
  decode::ParseDecoderChoice("uart:rx=CH1:baudrate=9600", uart, error);
  std::vector<decode::Annotation> anns;
  for (int i = 0; i < 200; ++i) decode::RunDecoders({uart}, hello, 10.0, anns, error);
  const long before = ResidentBytes();
  int64_t runs = 0;
  for (auto _ : state) {
    if (!decode::RunDecoders({uart}, hello, 10.0, anns, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    ++runs;
  }
  state.counters["kept_bytes_per_run"] =
      runs ? static_cast<double>(ResidentBytes() - before) / static_cast<double>(runs) : 0;
}
BENCHMARK(BM_RunDecoders)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
