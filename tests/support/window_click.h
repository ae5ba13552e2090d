// Where a click lands on the program's 640x480 screen in a real window: the host scales the
// picture by whole steps and centres it, so a screen point maps to one window point.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>

namespace wc_test {

struct WindowGeometry {
  int width = 0, height = 0;
};

// The size from xdotool's `getwindowgeometry --shell` output.
inline WindowGeometry ParseGeometry(const std::string& shell) {
  WindowGeometry g;
  std::istringstream in(shell);
  for (std::string field; in >> field;) {
    if (field.rfind("WIDTH=", 0) == 0) g.width = std::stoi(field.substr(6));
    if (field.rfind("HEIGHT=", 0) == 0) g.height = std::stoi(field.substr(7));
  }
  return g;
}

// The xdotool arguments that click the screen point (x, y) in `window`.
inline std::string ClickArgs(const std::string& window, const WindowGeometry& g, int x, int y) {
  const int scale = std::max(1, std::min(g.width / 640, g.height / 480));
  const int wx = (g.width - 640 * scale) / 2 + x * scale;
  const int wy = (g.height - 480 * scale) / 2 + y * scale;
  return "mousemove --window " + window + " " + std::to_string(wx) + " " + std::to_string(wy) +
         " click 1";
}

}  // namespace wc_test
