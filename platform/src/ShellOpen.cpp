#include "platform/ShellOpen.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

bool ShellOpen(const std::string& path) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // A shell starts the opener in the background and ends at once, so the caller reaps it right
  // here and the opener (reparented) never becomes a zombie of this process. The path is an
  // argument of the shell, never part of its command text.
  char shell[] = "/bin/sh", c[] = "-c", cmd[] = "xdg-open \"$1\" >/dev/null 2>&1 &", name[] = "sh";
  std::string arg = path;
  char* argv[] = {shell, c, cmd, name, arg.data(), nullptr};
  pid_t pid = -1;
  const int r = posix_spawn(&pid, shell, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
