// The window host: one SDL window that shows the text screen (80x25 cells of 8x16, 640x400)
// or the graphics screen (640x480), scaled to fit the desktop, with the mouse pointer drawn
// over it. Keys become set-1 make and break scan codes, the mouse reports position and
// buttons, the speaker plays its tone through SDL audio (no sound device: no tone, and no
// word about it), and closing the window ends the program through its exit procedures (exit
// code 0). A SIGINT from the launching terminal ends it the same way with exit code 130;
// SIGTERM ends it like a closed window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/host_common.h"
#include "pc/pc.h"

namespace hosts {

// One presented picture, for tests and measurements.
struct WindowFrame {
  uint64_t number = 0;           // pictures presented so far, this one included
  int width = 0, height = 0;     // the window's drawable size
  std::vector<uint32_t> pixels;  // read back from the window (0xAARRGGBB, row by row)
  int dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;  // where the picture sits in the window
  bool graphics = false;                           // 640x480 graphics, else the 640x400 text screen
  uint64_t video_changes = 0;                      // the change counters the picture was made from
  uint64_t graphics_changes = 0;
  uint64_t graphics_generation = 0;  // the framebuffer's generation the picture shows
  int framebuffer_rows = 0;          // framebuffer rows copied for this picture
  int uploaded_rows = 0;             // picture rows converted and sent to the window
};

struct WindowOptions {
  std::string title = "wavecap";
  int scale = 0;                // whole-number scale; 0: the largest that fits the desktop
  MachineFactory make_machine;  // empty: pc::CreateMachine
  // Called on the window's thread after each picture is drawn, before it is presented.
  std::function<void(const WindowFrame&)> on_frame;
  bool read_pixels = false;  // fill WindowFrame::pixels (slow; tests)
  // Called on the window's thread each time the host opens, starts, stops or closes its sound
  // device, with whether it is open and whether it plays (as SDL reports it).
  std::function<void(bool open, bool playing)> on_audio;
  int audio_hold_ms = 2000;  // how long a silent sound device stays open
};

// Runs main on a real-clock machine shown in a window; returns the program's exit code.
// When no window can be opened it writes a message to stderr and returns 1 without running.
int RunInWindow(const pc::Config& cfg, std::function<void()> main, WindowOptions opt = {});

// False in a build without SDL2, which has no window host (RunInWindow then runs nothing).
bool HasWindowHost();

// Opens the window host's module (SDL2 and the libraries it brings); false with a sentence that
// names the package when it cannot be loaded. RunInWindow opens it too.
bool LoadWindowHost(std::string& error);

}  // namespace hosts
