// wavecap's main screen in a window under Xvfb while ReadCommand waits, the simulated probe's
// channels changing all the time: how often the level indicators change on the screen (window
// pictures whose indicator squares differ from the picture before; aim: at least 5 a second),
// and, in a second run without reading pictures back, the pictures presented per second and
// the process CPU share. Arguments: the seconds of each run (default 5).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "display/main_screen.h"
#include "display/read_command.h"
#include "hosts/sdl_host.h"
#include "hosts/virtual_display.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "uilib/graphics_screen.h"
#include "uilib/mouse.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  double seconds = 0, cpu = 0;
  int pictures = 0, level_changes = 0;
};

// One run: the main screen waits `seconds`, then Esc and Enter quit.
Result Run(double seconds, bool read_pixels) {
  Result res;
  std::atomic<bool> waiting{false};
  std::atomic<pc::Machine*> machine{nullptr};
  std::mutex mu;
  std::vector<uint32_t> last;  // the indicator squares of the last picture
  bool counting = false;
  hosts::WindowOptions opt;
  opt.scale = 1;
  opt.read_pixels = read_pixels;
  opt.on_frame = [&](const hosts::WindowFrame& f) {
    std::lock_guard<std::mutex> g(mu);
    if (!counting) return;
    ++res.pictures;
    if (f.pixels.empty() || !f.graphics) return;
    std::vector<uint32_t> squares;
    for (int i = 1; i <= 4; ++i)
      for (int y = 25; y <= 45; ++y)
        for (int x = 30 * i + 45; x <= 30 * i + 65; ++x)
          squares.push_back(f.pixels[static_cast<size_t>(f.dst_y + y) * f.width + f.dst_x + x]);
    if (!last.empty() && squares != last) ++res.level_changes;
    last = std::move(squares);
  };
  std::thread driver([&] {
    while (!waiting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double c0 = CpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> g(mu);
      counting = true;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    {
      std::lock_guard<std::mutex> g(mu);
      counting = false;
      res.cpu = CpuSeconds() - c0;
      res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    pc::Keyboard* kb = machine.load()->Part<pc::Keyboard>();
    for (uint8_t c : {0x01, 0x81, 0x1C, 0x9C}) kb->PostScan(c);
  });
  hosts::RunInWindow(
      pc::Config{},
      [&] {
        machine = &pc::M();
        uilib::MouseInit();
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
        display::DrawMainScreen();
        display::DrawTitleLine();
        waiting = true;
        display::ReadCommand();
        uilib::CloseGraphics();
      },
      opt);
  driver.join();
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  if (!(seconds > 0 && seconds <= 600)) {
    std::fprintf(stderr, "usage: bench_levels [SECONDS]  (0 < SECONDS <= 600)\n");
    return 2;
  }
  hosts::VirtualDisplay xvfb;
  if (!hosts::StartVirtualDisplay(xvfb, "1280x1024x24")) {
    std::fprintf(stderr, "bench_levels: %s\n", xvfb.error.c_str());
    return 1;
  }
  const Result seen = Run(seconds, true);
  const Result cost = Run(seconds, false);
  hosts::StopVirtualDisplay(xvfb);
  std::printf("level indicators: %.1f changes per second on the screen (aim: at least 5)\n",
              seen.level_changes / seen.seconds);
  std::printf("window: %.1f pictures per second, CPU %.2f %% of one core while waiting\n",
              cost.pictures / cost.seconds, 100.0 * cost.cpu / cost.seconds);
  return seen.level_changes / seen.seconds >= 5 ? 0 : 1;
}
