/*
 * Starts a host program and waits for it. RunHostProgram checks the file, has SplitCommandTail
 * make the argument vector, spawns the child in its own working directory and turns the way it
 * ended into an exit code.
 */
#include "pc/dos/exec.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pc::dos {

std::vector<std::string> SplitCommandTail(const std::string& tail) {
  std::vector<std::string> out;
  std::string cur;
  bool in_part = false, quoted = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      in_part = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      // in_part, not the length of cur, decides whether there is a part: "" gives one empty
      // argument, a run of blanks gives none.
      if (in_part) out.push_back(cur);
      cur.clear();
      in_part = false;
    } else {
      cur += c;
      in_part = true;
    }
  }
  if (in_part) out.push_back(cur);
  return out;
}

int RunHostProgram(const std::string& host_program, const std::string& params,
                   const std::string& cwd, int& exit_code) {
  struct stat st;
  if (stat(host_program.c_str(), &st) != 0) return 2;
  if (!S_ISREG(st.st_mode) || !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return 5;

  std::vector<std::string> args = SplitCommandTail(params);
  args.insert(args.begin(), host_program);
  std::vector<char*> argv;
  // The pointers go into the strings of args, so args must stay unchanged until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, host_program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc == ENOENT ? 2 : 5;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so only other errors end it.
    if (errno != EINTR) return 5;
  }
  if (WIFEXITED(status)) {
    exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit_code = 128 + WTERMSIG(status);
  } else {
    exit_code = 255;
  }
  return 0;
}

}  // namespace pc::dos
