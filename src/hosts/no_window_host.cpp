// The window host of a build without SDL2: there is none, and the programs say so.
#ifdef WC_NO_WINDOW_HOST

#include <cstdio>
#include <string>

#include "hosts/sdl_host.h"

namespace hosts {

bool HasWindowHost() {
  return false;
}

bool LoadWindowHost(std::string& error) {
  error = "this build has no window host (it was built without SDL2)";
  return false;
}

int RunInWindow(const pc::Config&, std::function<void()>, WindowOptions) {
  std::fprintf(stderr, "this build has no window host (it was built without SDL2)\n");
  return 1;
}

}  // namespace hosts

#endif
