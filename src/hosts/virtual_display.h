// An X server of our own (Xvfb) for the window host's tests and benchmarks: started on a free
// display number, made the DISPLAY of this process, with SDL's sound on its dummy driver.
#pragma once

#include <sys/types.h>

#include <string>

namespace hosts {

struct VirtualDisplay {
  pid_t pid = -1;
  std::string display;  // ":N"
  std::string error;    // why it could not start
};

// Starts Xvfb with a screen of the given size ("1280x1024x24"); false (with error) when Xvfb is
// missing or does not start.
bool StartVirtualDisplay(VirtualDisplay& vd, const std::string& screen = "1600x1200x24");
void StopVirtualDisplay(VirtualDisplay& vd);

}  // namespace hosts
