/*
 * Forks an Xvfb child, learns its display number through a pipe and points this process's
 * environment at it; the pid kept in the struct is what the stop routine later ends and reaps.
 */
#include "hosts/virtual_display.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hosts {

bool StartVirtualDisplay(VirtualDisplay& vd, const std::string& screen) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) {
    vd.error = "Xvfb is not installed";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    vd.error = "no pipe for Xvfb";
    return false;
  }
  vd.pid = fork();
  if (vd.pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // -displayfd: Xvfb picks a free display number and writes it to the pipe when ready.
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
          "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without this close the read loop would never see end of file when the child exits, or the fork
  // failed, before a number was written.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (vd.pid < 0 || number.empty()) {
    vd.error = "Xvfb did not start";
    StopVirtualDisplay(vd);
    return false;
  }
  vd.display = ":" + number;
  setenv("DISPLAY", vd.display.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}

void StopVirtualDisplay(VirtualDisplay& vd) {
  // A pid of 0 or -1 given to kill would signal many processes, so a stop without a child skips
  // it.
  if (vd.pid > 0) {
    kill(vd.pid, SIGTERM);
    waitpid(vd.pid, nullptr, 0);
  }
  vd.pid = -1;
}

}  // namespace hosts
