// What wavecap costs while it waits for a command under the real clock: the main screen is
// drawn and ReadCommand waits (polling the mouse and the keyboard, refreshing the level
// indicators every 2000 polls) for N seconds (first argument, default 5), then Esc and Enter
// end it. Prints the process CPU time during the wait as a share of one core (aim: under 1 %).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/read_command.h"
#include "hosts/host_common.h"
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "uilib/graphics_screen.h"
#include "uilib/mouse.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Press(hosts::HostSession& s, uint8_t make) {
  pc::Keyboard* kb = s.machine().Part<pc::Keyboard>();
  kb->PostScan(make);
  kb->PostScan(static_cast<uint8_t>(make | 0x80));
  s.link().Wake();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  if (!(seconds > 0 && seconds <= 3600)) {
    std::fprintf(stderr, "usage: bench_readcommand [SECONDS]  (0 < SECONDS <= 3600)\n");
    return 2;
  }
  pc::Config cfg;
  cfg.virtual_clock = false;
  cfg.printers = {"none", "none", "none"};
  std::atomic<bool> waiting{false};
  std::atomic<int> code{0};
  double cpu = 0, wall = 0;

  hosts::HostHooks hooks;
  hooks.loop = [&](hosts::HostSession& s) {
    while (!waiting.load() && !s.finished())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ReadCommand is in its wait
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    cpu = CpuSeconds() - cpu0;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    Press(s, 0x01);  // Esc: the highlight to Quit
    Press(s, 0x1C);  // Enter: fire it
    s.WaitFinished(5000);
  };
  const int exit_code = hosts::RunHosted(
      cfg,
      [&] {
        uilib::MouseInit();
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
        display::DrawMainScreen();
        display::DrawTitleLine();
        waiting = true;
        code = display::ReadCommand();
        uilib::CloseGraphics();
      },
      nullptr, hooks);

  std::printf("ReadCommand waiting: %.2f s, returned command %d (exit code %d)\n", wall,
              code.load(), exit_code);
  std::printf("CPU: %.2f %% of one core (aim: under 1 %%)\n", wall > 0 ? 100.0 * cpu / wall : 0.0);
  return code == 14 ? 0 : 1;
}
