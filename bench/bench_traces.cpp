// The redraw after every view command: DrawTraces of a full 40001-sample capture at its last
// position at zoom 2 (the whole file is read up to the window, then 227 samples are drawn),
// and at zoom 64. Virtual clock; the virtual time of one redraw is reported as a counter.
// And the zoomed-out view of the whole capture, a UART stream on channel 1 with its decoder's
// band: the CPU time of a redraw, its median over 20 repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "analyser/shared_state.h"
#include "display/decoder_view.h"
#include "display/overview.h"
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

// 9600 baud at 1 µs a sample: a byte every 1300 samples on channel 1 (a set bit is the low
// level), the other channels idle.
void WriteUartCapture(const fs::path& file) {
  std::ofstream f(file, std::ios::binary);
  f << "WVFM\r\n" << rtl::FormatReal(1.0, 3, 10) << "\r\n";
  for (int k = 0; k < kSamples; ++k) {
    const int in_frame = k % 1300, bit = in_frame / 104;
    const int byte = 'A' + (k / 1300) % 26;
    const bool low = bit == 0 || (bit >= 1 && bit <= 8 && ((byte >> (bit - 1)) & 1) == 0);
    f << (low ? 64 : 0) << "\r\n";
  }
}

void BM_DrawWholeCaptureWithDecoderBand(benchmark::State& state) {
  Setup s;
  WriteUartCapture(s.dir / "uart");
  display::DecoderView().stack = {
      decode::DecoderChoice{"uart", {{"rx", "CH1"}, {"baudrate", "9600"}}}};
  display::Overview().level = display::WholeCaptureLevel(kSamples);
  display::DrawOverview("uart", 0);  // reads the capture and decodes it once
  if (display::DecoderView().annotations.empty()) state.SkipWithError("nothing decoded");
  for (auto _ : state) display::DrawOverview("uart", 0);
  if (display::TraceView().samples_drawn != kSamples) state.SkipWithError("short");
}
BENCHMARK(BM_DrawWholeCaptureWithDecoderBand)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
