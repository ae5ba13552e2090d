// The redraw after every view command: DrawTraces of a full 40001-sample capture at its last
// position at zoom 2 (the whole file is read up to the window, then 227 samples are drawn),
// and at zoom 64. Virtual clock; the virtual time of one redraw is reported as a counter.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "analyser/shared_state.h"
#include "display/traces.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "rtl/numbers.h"
#include "uilib/graphics_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSamples = 40001;

struct Setup {
  fs::path dir;
  std::unique_ptr<pc::Machine> m;
  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "bench_traces_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    std::ofstream f(dir / "log_data", std::ios::binary);
    f << "WVFM\r\n" << rtl::FormatReal(1.25, 3, 10) << "\r\n";
    for (int k = 0; k < kSamples; ++k) f << ((k * 37 / 11) & 120) << "\r\n";
    f.close();
    pc::Config cfg;
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    m = pc::CreateMachine(cfg);
    uilib::InitGraphics();
  }
  ~Setup() {
    uilib::ResetGraphicsScreen();
    m.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_DrawTracesAtLastPosition(benchmark::State& state) {
  Setup s;
  const uint8_t zoom = static_cast<uint8_t>(state.range(0));
  analyser::Analyser().view.ZoomFactor = zoom;
  const int position = kSamples - 445 / zoom + 1;
  const int64_t start = s.m->Now();
  int64_t draws = 0;
  for (auto _ : state) {
    display::DrawTraces("log_data", static_cast<uint16_t>(position), zoom);
    ++draws;
  }
  if (display::TraceView().samples_drawn != kSamples - position) state.SkipWithError("short");
  state.counters["virtual_ms_per_draw"] = double(s.m->Now() - start) / 1e6 / double(draws);
  benchmark::DoNotOptimize(display::TraceView().samples_drawn);
}
BENCHMARK(BM_DrawTracesAtLastPosition)->Arg(2)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
