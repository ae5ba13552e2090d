// The window host is the loadable module wavecap-window.so (hosts/window/, linked with SDL2),
// which window_module.cpp opens when a program is to be shown in a window, so that a program
// shown anywhere else loads neither SDL2 nor the display and sound libraries it brings. The
// module takes the program's own pc and hosts code from the executable, which exports it, so
// the machine and its hosts keep one state; its one exported function gives this table.
#pragma once

#include <functional>

#include "hosts/sdl_host.h"
#include "pc/pc.h"

namespace hosts {

// Changes whenever the table or a type it passes changes.
constexpr int kWindowModuleVersion = 1;

struct WindowModule {
  int version;
  int (*run)(const pc::Config& cfg, std::function<void()> main, WindowOptions opt);
};

constexpr const char* kWindowModuleFile = "wavecap-window.so";
constexpr const char* kWindowModuleEntry = "wavecap_window_host";

}  // namespace hosts

extern "C" const hosts::WindowModule* wavecap_window_host();
