// Drawing speed of the graphics layer for what wavecap draws most: trace redraws (many short
// horizontal and vertical lines over a cleared area), full-screen bars and small-font labels.
#include <benchmark/benchmark.h>

#include <string>

#include "pc/graphics.h"
#include "pc/machine.h"

namespace {

// Each benchmark builds its own Screen ahead of its timed loop, so setting up the machine and
// opening graphics stay out of the measured time. Members initialise in declaration order, so m
// must stay above g, which is attached to it.
struct Screen {
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  pc::Graphics& g = pc::AttachGraphics(m, pc::Config{});
  Screen() { g.Open(); }
};

void BM_TraceRedraw(benchmark::State& state) {
  Screen s;
  const int zoom = int(state.range(0));
  for (auto _ : state) {
    s.g.SetFill(pc::kFillSolid, 8);
    s.g.Bar(11, 151, 479, 474);
    s.g.SetColour(11);
    // At zoom 2 this runs to i = 227, at zoom 16 to i = 28, so a larger zoom means fewer, longer
    // lines.
    for (int i = 1; zoom * i < 455; ++i) {
      for (int c = 1; c <= 4; ++c) {
        // The level flips every 3c steps: channel 1 stays at y = 220 for i = 1 and 2, then at 200
        // for 3 to 5.
        const int y = (i / (c * 3)) % 2 ? 30 * c + 170 : 30 * c + 190;
        if (i % (c * 3) == 0)
          s.g.Line(zoom * (i - 1) + 20, 30 * c + 170, zoom * (i - 1) + 20, 30 * c + 190);
        s.g.Line(zoom * (i - 1) + 20, y, zoom * i + 20, y);
      }
    }
  }
  benchmark::DoNotOptimize(s.g.GetPixel(20, 200));
}
BENCHMARK(BM_TraceRedraw)->Arg(2)->Arg(16);

void BM_FullScreenBar(benchmark::State& state) {
  Screen s;
  s.g.SetFill(int(state.range(0)), 7);
  for (auto _ : state) s.g.Bar(0, 0, 639, 479);
  benchmark::DoNotOptimize(s.g.GetPixel(0, 0));
}
BENCHMARK(BM_FullScreenBar)->Arg(pc::kFillSolid)->Arg(pc::kFillCloseDot);

void BM_SmallFontLabel(benchmark::State& state) {
  Screen s;
  s.g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
  // The escape ends at E6 because s is no hex digit.
  for (auto _ : state) s.g.DrawText(15, 112, "Timebase = 1.000 \xE6s");
  benchmark::DoNotOptimize(s.g.GetPixel(15, 112));
}
BENCHMARK(BM_SmallFontLabel);

// A readout that changes each time (a measurement's value in the bitmap font), over its bar.
void BM_BitmapReadout(benchmark::State& state) {
  Screen s;
  int value = 0;
  for (auto _ : state) {
    s.g.SetFill(pc::kFillSolid, 8);
    s.g.Bar(230, 230, 330, 245);
    s.g.DrawText(230, 235, std::to_string(value++ % 100000) + " Hz");
  }
  benchmark::DoNotOptimize(s.g.GetPixel(230, 235));
}
BENCHMARK(BM_BitmapReadout);

void BM_SaveRestoreWindow(benchmark::State& state) {
  Screen s;
  std::vector<uint8_t> buf(s.g.ImageSize(200, 200, 450, 290));
  for (auto _ : state) {
    s.g.GetImage(200, 200, 450, 290, buf.data());
    s.g.PutImage(200, 200, buf.data(), 0);
  }
}
BENCHMARK(BM_SaveRestoreWindow);

}  // namespace

BENCHMARK_MAIN();
